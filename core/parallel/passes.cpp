/*
 * passes.cpp - the two passes over a run's input: the chunks side by side
 * first where they pay (parallel_passes.cpp), then the serial reader
 * (ReadLines) for the rest, or for the whole pass when the chunks hand it
 * over; the comparison of the two passes' readings; and the release of
 * what a run's reader holds, the chunks' work with it.
 */
#include "passes.h"

#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "records_internal.h"

void InitRunReader(RunReader *reader, MessageStreams *messages, const ConversionSettings *settings,
                   ConversionState *state)
{
    memset(reader, 0, sizeof *reader);
    InitRecordReaderState(reader, messages, settings, state);
    /* Below 20 MiB the threads cost as much as they save: timed against
       the serial reader on 15 processors, 12 and 16 MiB of text took 6%
       longer in chunks, 20 MiB broke even, 32 MiB took 0.8 times as long. */
    reader->Split.Threads = UsableProcessors();
    if (reader->Split.Threads > PARALLEL_CHUNKS_MAX)
        reader->Split.Threads = PARALLEL_CHUNKS_MAX;
    reader->Split.Min_Input = (size_t)20 << 20;
    reader->Split.Min_Chunk = (size_t)1 << 20;
    reader->Split.Tail = (size_t)64 << 10;
    reader->Split.Window = (size_t)256 << 10;
    reader->Split.Early_Piece = (size_t)1 << 20;
}

static void ReadAllLines(RunReader *reader, RecordPass pass)
{
    BeginRecordPass(reader, pass);
    /* PlaceRecords is handed an image of pad bytes; a merge's later input
       one with earlier inputs' bytes. */
    if (pass == PASS_PLACE)
        reader->Pad_Known_From = reader->Image_Holds_Data ? 0xFFFFFFFF : 0;
    uint64_t resume = 0;
    bool chunked = pass == PASS_SCAN ? ScanInParallel(reader, &resume)
                                     : PlaceInParallel(reader, &resume);
    if (chunked)
        ResumeInputAt(reader, resume);
    else
        ResetInput(reader);
    /* Pass 1's serial rest after chunks: where its data lie, so that pass
       2's early writes stay below it; a merge's input read serially: where
       all of them lie, for the image's fill. */
    if (pass == PASS_SCAN && (chunked || reader->Notes_Spans))
        reader->Spans = &reader->Plan.Rest_Spans;
    ReadLines(reader, pass);
    reader->Spans = nullptr;
    /* What the pass read, joined (a pass handed over began it again):
       pass 2 must have read what pass 1 did, whichever way each cut it. */
    JoinReading(&reader->Reading, &reader->Input.Digest);
    FinishReading(&reader->Reading);
    reader->Readings[pass - 1] = reader->Reading;
    if (pass == PASS_PLACE && !SameReading(&reader->Readings[0], &reader->Readings[1]))
        ReportChangedInput(reader);
}

void WordRangeInBytes(const ConversionSettings *settings, ConversionState *state)
{
    /* Word addresses: the image holds two bytes per word from the lowest
       word address on. */
    if (settings->Address_Alignment_Word)
        state->Highest_Address = 2 * state->Highest_Address - state->Lowest_Address + 1;
}

void ScanRecords(RunReader *reader)
{
    ReadAllLines(reader, PASS_SCAN);
    WordRangeInBytes(reader->Settings, reader->State);
}

void ScanMergedInput(RunReader *reader) { ReadAllLines(reader, PASS_SCAN); }

uint64_t *NewWrittenBits(MessageStreams *messages, const ConversionState *state, bool cleared)
{
    if (state->Max_Length == 0)
        return nullptr;
    size_t size = ((size_t)state->Max_Length + 63) / 64 * 8;
    uint64_t *bits = (uint64_t *)malloc(size);
    if (!bits)
        FatalError(messages, VORLAXE_E_OUT_OF_MEMORY, "Can't allocate memory.\n");
    /* Cleared here at once, in large pages where there are: its pages
       first touched by the chunks' threads, a fault each, took longer
       than the whole pass. */
    AdviseLargePages(bits, size);
    if (cleared)
        memset(bits, 0, size);
    return bits;
}

/* --strict: the map of offsets written, for pass 2. */
static void MakeWrittenBits(RunReader *reader)
{
    reader->Strict_Overlap = false;
    if (reader->Settings->Strict)
        reader->Written_Bits = NewWrittenBits(reader->Messages, reader->State,
                                              !reader->Image_Unfilled);
}

void PlaceMergedInput(RunReader *reader)
{
    reader->Strict_Overlap = false;
    ReadAllLines(reader, PASS_PLACE);
}

void PlaceRecords(RunReader *reader)
{
    MakeWrittenBits(reader);
    try {
        ReadAllLines(reader, PASS_PLACE);
        if (reader->Strict_Overlap)
            ReportStrictOverlaps(reader);
    } catch (...) {
        free(reader->Written_Bits);
        reader->Written_Bits = nullptr;
        throw;
    }
    free(reader->Written_Bits);
    reader->Written_Bits = nullptr;
}

void MoveChunkMemory(RunReader *into, RunReader *from)
{
    free(into->Chunk_Scratch);
    FreeChunkWork(into);
    into->Chunk_Scratch = from->Chunk_Scratch;
    into->Chunk_Scratch_Size = from->Chunk_Scratch_Size;
    into->Chunk_Work = from->Chunk_Work;
    into->Chunk_Work_Count = from->Chunk_Work_Count;
    from->Chunk_Scratch = nullptr;
    from->Chunk_Scratch_Size = 0;
    from->Chunk_Work = nullptr;
    from->Chunk_Work_Count = 0;
}

void CloseRecordInput(RunReader *reader)
{
    free(reader->Block.Allocation);
    reader->Block.Allocation = nullptr;
    reader->Block.Bytes = nullptr;
    reader->Pending = false;
    free(reader->Chunk_Scratch);
    reader->Chunk_Scratch = nullptr;
    reader->Chunk_Scratch_Size = 0;
    FreeChunkWork(reader);
}
