/*
 * parallel_passes.cpp - both passes over a large input, its chunks read
 * side by side by the one reader (ReadChunkLines: ReadLines compiled for
 * a chunk), and merged in input order.
 *
 * The input up to a line start near its end is cut at line ends into
 * chunks, several a thread, which the workers take in input order. Each
 * chunk has a reader of its own that reads exactly as the serial reader
 * does, keeps its messages (MessageRecord) and, in pass 2, its image map;
 * the merge writes the messages in input order and joins the maps, so the
 * streams, the diagnostics and the map are those of one reader.
 *
 * What a chunk's reader cannot know is the reader's state where the chunk
 * begins. Pass 1 learns the address in force only at the chunk's first
 * address record (its data records before it wait for the merge), and
 * counts its lines from 0; a chunk whose messages or whose address records
 * depend on what came before is read again at the merge, from the state
 * the chunks before it left. Pass 2 begins each chunk at what pass 1 found
 * there (lines, address values, word base) with the record fields unknown
 * until a line of the chunk sets them; an exact line before that stops the
 * chunk, which is then read again once the chunks before it are done, from
 * the state they left. A chunk whose data addresses meet an earlier
 * chunk's (a record written over earlier data) is read only once those
 * are done, so that bytes written over each other are written, and found,
 * in input order.
 *
 * The rules, which every change here must keep:
 *
 *  1. The workers take the chunks in input order (ParallelJob::Next); a
 *     chunk is read by one worker, and waits, if at all, only for chunks
 *     below it, which were taken before it (a worker that gets no thread
 *     runs once the workers below it are done: RunWorkers).
 *  2. Pass 1 reads every chunk once, alone, from a fresh reader. The merge
 *     (JoinScannedChunks, on the calling thread once every worker is done)
 *     takes a chunk as it was read when ScannedAlone says its messages and
 *     address records owe nothing to what came before; any other chunk it
 *     reads again (ScanChunkAgain) from the state the chunks before it
 *     left. No other chunk of pass 1 is read twice.
 *  3. Pass 2 begins each chunk at what pass 1 found there. Only two kinds
 *     of chunk wait: one whose spans meet an earlier chunk's
 *     (After_Earlier), and one that stopped with CHUNK_WAITS (an exact line
 *     before its record fields were set). Each waits until every chunk
 *     before it is Done, then reads from the state they left
 *     (PlaceAfterEarlier); it waits only for chunks below it.
 *  4. A chunk of pass 2 writes image bytes only inside its spans (the
 *     guard, GuardChunkPlacement) and fills only its own parts of an
 *     unfilled image (Fill_Begin, Fill_End; none where any chunk waits):
 *     chunks that do not wait never write the same byte, and bytes written
 *     over each other are written, and found, in input order.
 *  5. What the merge takes from each chunk, in input order: its messages
 *     (replayed), its digest (JoinReading), and the line state one reader
 *     would hold after it: the record fields its lines set (Fields_Set,
 *     Checksum_Set), its lines, its address values once it had an address
 *     record of its own; in pass 1 its range, kept records, start record
 *     and type-04 value, its data records held for the address before it
 *     (ApplyScannedChunk); in pass 2 its map, checksum error and --strict
 *     overlap (JoinPlacedChunks).
 *  6. A pass is handed to the serial reader, which then reads it from the
 *     start as if nothing had happened (pass 2 on an image of pad only),
 *     when a chunk stops with CHUNK_HANDS_OVER or CHUNK_INPUT_CHANGED, meets
 *     a fatal error (a read error among them), keeps too many messages, or
 *     fills its map, or when a chunk read again by pass 1's merge does any
 *     of that; pass 2 with a map does not read in chunks when one would
 *     wait. Pass 2 ends the run at once on CHUNK_INPUT_CHANGED, and when the
 *     serial rest stores below what was written early: no image made of
 *     two readings is written.
 *  7. The early writer hands the image's bytes to the run's sink only
 *     below the lowest span of every chunk not yet Done and of the serial
 *     rest, and below the sink's Limit: those bytes are final. In a merge
 *     on an image filled up front only the last input's pass 2 has an
 *     early writer; on one left unfilled (rule 9) every input's pass 2 in
 *     chunks has one, which goes on where the passes before it stopped
 *     (Early_From), with its Limit below every later input's region; a
 *     pass handed over leaves the run's count where it was.
 *  8. A merge's later input (Image_Holds_Data) on an image filled up
 *     front places in chunks only where no offset of its chunks' spans was
 *     written by an earlier input (SpansHoldOnlyPad, from the run's one
 *     Written_Bits); a hand-over then pads only its chunks' spans and
 *     clears their bits (FillWithPad); on an image left unfilled (rule 9)
 *     it pads its own region and clears its bits. Either way it cuts the
 *     map back to where this input's pass began (CutMapBack): the earlier
 *     inputs' bytes, bits and ranges are never touched.
 *  9. On an image left unfilled (Image_Unfilled) a reader's pass 2 fills
 *     only offsets [Fill_From, Fill_To) (one input's: the whole image):
 *     each chunk its parts right before it places (PlanImageFill: from a
 *     span part to the next part of any chunk, the highest to Data_End,
 *     where the input's data end), the run what lies below every part and
 *     from Data_End on before the chunks begin, and a pass read serially
 *     or handed over all of it before it reads. Where a chunk waits
 *     (After_Earlier: only a merge leaves such an input unfilled) the run
 *     fills all of it before the chunks begin, and no chunk fills: a
 *     waiting chunk's fill, made once the chunks below it are done, would
 *     erase their bytes, and clear their bits, where its parts meet
 *     theirs. A merge leaves the image unfilled only where every input's
 *     extent (pass 1's spans as pass 2 places them, PlacedExtent) lies
 *     apart from every other's; each input's region then runs from where
 *     its extent begins (the lowest's from 0) to where the next one up
 *     begins (the highest's to the image end), so that a fill only ever
 *     meets bytes its own input places after it.
 *
 * Each chunk's reader keeps a digest of what it read of a file, joined in
 * input order into the pass's reading, which pass 2 compares with pass
 * 1's (input_lines.cpp). A record outside the spans goes to the serial
 * reader, whose reading then shows a change: a line that ends the run can
 * also put one there.
 */
#include "passes.h"

#include <atomic>
#include <climits>
#include <cstdlib>

#include "hexscan.h"
#include "file_access.h"
#include "platform.h"
#include "records_internal.h"

namespace {

enum { CHUNKS_PER_THREAD = 4 };

/* One chunk's work. Begin, End and the map's file starts are set by
   ReadChunks before the workers start; everything else is written only by
   the worker that reads the chunk, and read, once the chunk is Done (its
   release, their acquire), by a later chunk's PlaceAfterEarlier and by the
   merge on the calling thread after RunWorkers returns. */
struct ChunkWork {
    uint64_t Begin, End; /* the chunk's bytes of the input */
    /* The chunk's reader, the kernel only; once read, the state it left. */
    RecordReaderState Reader;
    /* The run's state, copied: pass 1's range of the chunk alone, and a
       checksum error of its own, without a write to the run's. */
    ConversionState State;
    ChunkReading Reading;
    AddressSpans Spans; /* pass 1: what the chunk's data records cover */
    MessageStreams Streams;
    MessageRecord Log;
    ImageMap Map; /* pass 2, where the run collects a map */
};

/* What the workers of one pass share. Set by ReadChunks before they start
   and read only while they run: Reader (the run's, and its plan), Pass,
   Chunks, Writes_Early, Writer. */
struct ParallelJob {
    RunReader *Reader;
    RecordPass Pass;
    ChunkWork *Chunks;
    /* Taken and counted up by every worker. */
    std::atomic<unsigned> Next; /* the next chunk a worker takes */
    /* Set (never cleared) by any worker; read by the workers, the early
       writer and, after RunWorkers, by ReadChunks. */
    std::atomic<bool> Given_Up;      /* the pass is the serial reader's */
    std::atomic<bool> Input_Changed; /* pass 2: the file changed, the run ends */
    /* Stored (release) by the worker of chunk i once it is read and its
       bytes placed; loaded (acquire) by later chunks' PlaceAfterEarlier
       and by the early writer. */
    std::atomic<bool> Done[PARALLEL_CHUNKS_MAX];
    /* Pass 2: the last worker writes the image early. The last, so that
       where it gets no thread it runs once every chunk has been read, and
       not on the calling thread before the chunks, waiting for readers
       that were never started. */
    bool Writes_Early;
    unsigned Writer;
    /* Written by the early writer alone, read by ReadChunks after
       RunWorkers returns: what it wrote, from offset 0 on. */
    uint64_t Written;
};

} // namespace

/* ------------------------------------------------------------------------
 * Address spans
 * ---------------------------------------------------------------------- */

static bool PartsMeet(uint32_t low_a, uint32_t high_a, uint32_t low_b, uint32_t high_b)
{
    return low_a <= high_b && low_b <= high_a;
}

static bool SpansMeet(const AddressSpans *a, const AddressSpans *b)
{
    for (unsigned i = 0; i < a->Count; i++)
        for (unsigned k = 0; k < b->Count; k++)
            if (PartsMeet(a->Low[i], a->High[i], b->Low[k], b->High[k]))
                return true;
    return false;
}

/* The image offset of an address, held inside the image. */
static uint64_t ImageOffset(const ConversionState *state, uint32_t address)
{
    if (address < state->Lowest_Address)
        return 0;
    uint64_t offset = address - state->Lowest_Address;
    return offset < state->Max_Length ? offset : state->Max_Length;
}

/* Where part k of a span begins in the image; false when it lies wholly
   outside the image (its records are skipped, and write nothing). */
static bool PartInImage(const ConversionState *state, const AddressSpans *spans, unsigned k,
                        uint64_t *begin)
{
    uint64_t image_end = (uint64_t)state->Lowest_Address + state->Max_Length;
    if (spans->High[k] < state->Lowest_Address || spans->Low[k] >= image_end)
        return false;
    *begin = ImageOffset(state, spans->Low[k]);
    return true;
}

/* The lowest image offset a span reaches; the image length for none. */
static uint64_t SpanStart(const ConversionState *state, const AddressSpans *spans)
{
    uint64_t lowest = state->Max_Length, offset;
    for (unsigned k = 0; k < spans->Count; k++)
        if (PartInImage(state, spans, k, &offset) && offset < lowest)
            lowest = offset;
    return lowest;
}

/* Clears the bits of offsets [begin, end) of a map of offsets written:
   its words wholly inside at once, a word it shares with a neighbour's
   offsets bit by bit (atomic: a chunk beside it may be marking there). */
static void ClearWrittenBits(const RunReader *reader, uint64_t begin, uint64_t end,
                             bool side_by_side)
{
    uint64_t *bits = reader->Written_Bits;
    uint64_t first = (begin + 63) / 64, last = end / 64; /* the words wholly inside */
    if (first > last) {                                  /* within one word */
        __atomic_fetch_and(&bits[begin / 64], ~(((1ull << (end - begin)) - 1) << (begin & 63)),
                           __ATOMIC_RELAXED);
        return;
    }
    if (begin & 63)
        __atomic_fetch_and(&bits[begin / 64], (1ull << (begin & 63)) - 1, __ATOMIC_RELAXED);
    if (end & 63)
        __atomic_fetch_and(&bits[last], ~((1ull << (end & 63)) - 1), __ATOMIC_RELAXED);
    if (side_by_side)
        FillSideBySide(bits + first, (size_t)(last - first) * 8, 0,
                       reader->Split.Thread_Starts_Left);
    else
        memset(bits + first, 0, (size_t)(last - first) * 8);
}

/* Offsets [from, to) of an unfilled image filled with pad, and under a
   map of offsets written (--strict, a merge) their bits cleared: by the
   run side by side, by a chunk's worker at once. */
static void FillPad(const RunReader *reader, uint64_t from, uint64_t to, bool side_by_side = true)
{
    if (from >= to)
        return;
    uint8_t *image = reader->State->Memory_Block + from;
    int pad = (int)(reader->Settings->Pad_Byte & 0xFF);
    if (side_by_side)
        FillSideBySide(image, (size_t)(to - from), pad, reader->Split.Thread_Starts_Left);
    else
        memset(image, pad, (size_t)(to - from));
    if (reader->Written_Bits)
        ClearWrittenBits(reader, from, to, side_by_side);
}

/* ------------------------------------------------------------------------
 * A chunk's reader
 * ---------------------------------------------------------------------- */

/* Bytes of one worker's scratch: an input block for a file's chunk. */
static size_t ScratchStride(const RunReader *reader)
{
    return reader->Input.File ? (reader->Split.Window + LINE_BUFFER_SIZE + 63) & ~(size_t)63 : 0;
}

/* The scratch of up to Split.Threads workers, made on the first call of
   the run (or taken over from a merge's earlier input, and made anew when
   too small); false when it cannot be had. */
static bool MakeScratch(RunReader *reader)
{
    size_t size = ScratchStride(reader) * reader->Split.Threads + 64;
    if (reader->Chunk_Scratch && reader->Chunk_Scratch_Size < size) {
        free(reader->Chunk_Scratch);
        reader->Chunk_Scratch = nullptr;
    }
    if (!reader->Chunk_Scratch) {
        reader->Chunk_Scratch = malloc(size);
        reader->Chunk_Scratch_Size = reader->Chunk_Scratch ? size : 0;
    }
    return reader->Chunk_Scratch != nullptr;
}

static char *WorkerWindow(const RunReader *reader, unsigned worker)
{
    return reader->Input.File ? (char *)reader->Chunk_Scratch + ScratchStride(reader) * worker
                              : nullptr;
}

/* The chunk's bytes as its reader's input: bytes in memory are read where
   they are; a file through the worker's window, with positional reads. */
static void OpenChunkInput(const RunReader *run, ChunkWork *c, char *window)
{
    RecordReaderState *r = &c->Reader;
    if (!run->Input.File) { /* the input's bytes up to the chunk's end */
        r->Input = RecordInput{};
        r->Input.Bytes = run->Input.Bytes;
        r->Input.Size = (size_t)c->End;
        ResumeInputAt(r, c->Begin);
        return;
    }
    r->Input = {run->Input.File, nullptr, 0, 0, true, c->End, {}, run->Input.Files, false};
    ResetInput(r);
    r->Block_Offset = c->Begin;
    r->Input.Offset = (size_t)c->Begin;
    BeginDigest(&r->Input.Digest, c->Begin);
    r->Block.Bytes = window;
    r->Block.Read_Size = run->Split.Window;
}

/* A fresh reader for the chunk, reporting into its own record; its
   Fields_Set and Checksum_Set tell the merge what its lines set. */
static void BeginChunk(const RunReader *run, ChunkWork *c, char *window)
{
    RecordReaderState *r = &c->Reader;
    memset(r, 0, sizeof *r);
    r->Settings = run->Settings;
    r->Written_Bits = run->Written_Bits; /* pass 2 under --strict: the run's one map */
    c->State = *run->State;
    r->State = &c->State;
    r->Address_Mode = ADDRESS_NONE;
    r->Pad_Known_From = 0xFFFFFFFF;
    c->Log.Count = c->Log.Text_Used = 0;
    c->Log.Overflow = false;
    c->Log.Keep_Places = run->Messages && run->Messages->Diagnostics;
    memset(&c->Streams, 0, sizeof c->Streams);
    c->Streams.Record = &c->Log;
    c->Streams.Diagnostics = run->Messages ? run->Messages->Diagnostics : nullptr;
    r->Messages = &c->Streams;
    uint32_t *leading = c->Reading.Leading;
    memset(&c->Reading, 0, sizeof c->Reading);
    c->Reading.Leading = leading;
    r->Chunk = &c->Reading;
    OpenChunkInput(run, c, window);
}

/* The fields a record line sets (its header and data token, and what
   the line made of them), from one reader to another. */
static void CopyRecordFields(RecordReaderState *into, const RecordReaderState *from)
{
    into->Record_Length = from->Record_Length;
    into->Record_Address = from->Record_Address;
    into->Record_Type = from->Record_Type;
    into->Record_Checksum = from->Record_Checksum;
    memcpy(into->Data_Field, from->Data_Field, strlen(from->Data_Field) + 1);
    into->Line_Malformed = from->Line_Malformed;
}

/* The reader's state between two lines: the fields a line leaves for the
   next, from one reader to another. */
static void CopyLineState(RecordReaderState *into, const RecordReaderState *from)
{
    static_cast<LineState &>(*into) = *from;
    into->Line_Offset = from->Line_Offset;
}

/* The record fields a chunk's lines set, onto the state before it: what
   one reader would hold after the chunk. */
static void ApplyRecordFields(RecordReaderState *into, const RecordReaderState *chunk)
{
    if (chunk->Fields_Set)
        CopyRecordFields(into, chunk);
    if (chunk->Checksum_Set)
        into->Checksum_Byte = chunk->Checksum_Byte;
    into->Line_Offset = chunk->Line_Offset;
}

/* ------------------------------------------------------------------------
 * Workers
 * ---------------------------------------------------------------------- */

static ChunkStop ScanChunk(ParallelJob *job, ChunkWork *c, char *window)
{
    BeginChunk(job->Reader, c, window);
    c->State.Lowest_Address = 0xFFFFFFFF;
    c->State.Highest_Address = 0;
    c->Spans.Count = 0;
    c->Reader.Spans = &c->Spans;
    c->Reading.Base_Pending = true;
    return ReadChunkLines(&c->Reader, PASS_SCAN);
}

/* Pass 2's reader of chunk i where it begins, as pass 1 found it. */
static void BeginPlacing(ParallelJob *job, unsigned i, char *window)
{
    const RunReader *run = job->Reader;
    const ParallelPlan *plan = &run->Plan;
    ChunkWork *c = &job->Chunks[i];
    BeginChunk(job->Reader, c, window);
    RecordReaderState *r = &c->Reader;
    r->Line_Number = plan->Lines_Before[i];
    r->Address_Mode = run->Address_Mode;
    r->Segment_Address = plan->Segment_Value[i];
    r->Upper_Linear_Address = plan->Linear_Value[i];
    if (run->Settings->Address_Alignment_Word)
        SetWordBase(r, plan->Word_Value[i]);
    r->Pad_Known_From = 0; /* its span holds pad only: no earlier chunk writes there */
    r->Map = run->Map ? &c->Map : nullptr;
    EmptyMap(&c->Map);
    c->Reading.Guard = &plan->Spans[i];
    if (run->Image_Unfilled) /* the chunk's parts of the image, pad only */
        for (unsigned k = 0; k < SPAN_PARTS; k++)
            FillPad(run, plan->Fill_Begin[i][k], plan->Fill_End[i][k], false);
}

/* Pass 2's state after the chunk, onto the state before it. */
static void ApplyPlacedChunk(RecordReaderState *into, const ChunkWork *c)
{
    const RecordReaderState *r = &c->Reader;
    ApplyRecordFields(into, r);
    if (c->Reading.Placed_Data)
        into->Phys_Addr = r->Phys_Addr;
    into->Line_Number = r->Line_Number;
    into->Segment_Address = r->Segment_Address;
    into->Upper_Linear_Address = r->Upper_Linear_Address;
    into->Word_Offset = r->Word_Offset;
    NoteWrittenBelow(into, r->Pad_Known_From);
}

/* Pass 2, chunk i once every chunk before it is done: from the state they
   left, checking every byte it places against the image. */
static ChunkStop PlaceAfterEarlier(ParallelJob *job, unsigned i, char *window)
{
    unsigned waits = 0;
    for (unsigned k = 0; k < i; k++)
        while (!job->Done[k].load(std::memory_order_acquire)) {
            if (job->Given_Up) /* the pass is handed over: no use reading this one */
                return CHUNK_READ;
            if (waits++ < 256) /* most earlier chunks are nearly done */
                YieldBriefly();
            else
                PauseBriefly();
        }
    BeginPlacing(job, i, window);
    RecordReaderState before;
    memset(&before, 0, sizeof before);
    CopyLineState(&before, job->Reader); /* the pass's start */
    before.Pad_Known_From = 0;
    for (unsigned k = 0; k < i; k++)
        ApplyPlacedChunk(&before, &job->Chunks[k]);
    RecordReaderState *r = &job->Chunks[i].Reader;
    uint32_t written_below = before.Pad_Known_From;
    CopyLineState(r, &before);
    r->Fields_Set = r->Checksum_Set = true; /* the state before it is known */
    r->Pad_Known_From = written_below;
    return ReadChunkLines(r, PASS_PLACE);
}

static ChunkStop PlaceChunk(ParallelJob *job, unsigned i, char *window)
{
    if (job->Reader->Plan.After_Earlier[i])
        return PlaceAfterEarlier(job, i, window);
    BeginPlacing(job, i, window);
    ChunkStop stop = ReadChunkLines(&job->Chunks[i].Reader, PASS_PLACE);
    /* Nothing placed yet: a line before set no record fields. */
    return stop == CHUNK_WAITS ? PlaceAfterEarlier(job, i, window) : stop;
}

/* Pass 2's early writer: the image bytes below every chunk still to be
   read and below the serial rest are final (chunks whose spans meet are
   read one after the other, and the pad fill came first), so they go out
   in pieces as the chunks below them are done. */
static void WriteEarly(ParallelJob *job)
{
    const RunReader *reader = job->Reader;
    const ParallelPlan *plan = &reader->Plan;
    const EarlyImageWriter *writer = &reader->Early_Writer;
    const uint64_t piece_max = (uint64_t)4 << 20;
    uint64_t piece_min = reader->Split.Early_Piece ? reader->Split.Early_Piece : 1;
    uint64_t limit = SpanStart(reader->State, &plan->Rest_Spans);
    if (writer->Limit < limit)
        limit = writer->Limit;
    uint64_t written = reader->Early_From;
    while (!job->Given_Up) {
        uint64_t ready = limit;
        bool all_done = true;
        for (unsigned i = 0; i < plan->Chunks; i++) {
            if (job->Done[i].load(std::memory_order_acquire))
                continue;
            all_done = false;
            uint64_t start = SpanStart(reader->State, &plan->Spans[i]);
            if (start < ready)
                ready = start;
        }
        uint64_t left = ready > written ? ready - written : 0;
        if (all_done && reader->Early_Goes_On) /* the next input's writer takes the rest */
            break;
        if (left >= piece_min || (all_done && left)) {
            uint64_t piece = left < piece_max ? left : piece_max;
            if (!writer->Write(writer->Context, written, reader->State->Memory_Block + written,
                               (size_t)piece)) {
                written = 0; /* the run writes it all the usual way, and says what fails */
                break;
            }
            written += piece;
        } else if (all_done) {
            break;
        } else {
            PauseBriefly();
        }
    }
    job->Written = written;
}

static void WorkOnChunks(void *context, unsigned worker)
{
    ParallelJob *job = (ParallelJob *)context;
    if (job->Writes_Early && worker == job->Writer) {
        WriteEarly(job);
        return;
    }
    char *window = WorkerWindow(job->Reader, worker);
    for (;;) {
        unsigned i = job->Next.fetch_add(1);
        if (i >= job->Reader->Plan.Chunks)
            break;
        ChunkWork *c = &job->Chunks[i];
        /* Once one chunk hands the pass over, the others need not be read. */
        if (!job->Given_Up) {
            try {
                ChunkStop stop = job->Pass == PASS_SCAN ? ScanChunk(job, c, window)
                                                        : PlaceChunk(job, i, window);
                if (stop == CHUNK_INPUT_CHANGED && job->Pass == PASS_PLACE)
                    job->Input_Changed = true;
                if (stop != CHUNK_READ)
                    job->Given_Up = true;
            } catch (const FatalRunError &) { /* the serial reader meets it and ends the run */
                job->Given_Up = true;
            }
            if (c->Log.Overflow || (c->Reader.Map && c->Map.Truncated))
                job->Given_Up = true;
        }
        job->Done[i].store(true, std::memory_order_release);
    }
}

/* ------------------------------------------------------------------------
 * Chunks
 * ---------------------------------------------------------------------- */

/* The line start after the first LF at or after offset. */
static bool LineStartAfter(const RunReader *reader, uint64_t offset, uint64_t *start)
{
    char near[LINE_BUFFER_SIZE];
    const char *text;
    size_t got;
    const RecordInput *input = &reader->Input;
    if (input->File) {
        if (!input->Files->Read_At(input->File, offset, near, sizeof near, &got))
            return false;
        text = near;
    } else {
        got = input->Size - offset < sizeof near ? (size_t)(input->Size - offset) : sizeof near;
        text = (const char *)input->Bytes + offset;
    }
    const char *lf = (const char *)memchr(text, '\n', got);
    if (!lf)
        return false;
    *start = offset + (uint64_t)(lf - text) + 1;
    return true;
}

/* Cuts the input into the plan's chunks; false when it is not worth it
   (or the settings ask for what only the serial reader does). */
static bool CutIntoChunks(RunReader *reader)
{
    const ParallelSplit *split = &reader->Split;
    if (split->Threads < 2 || reader->Settings->Verbose)
        return false;
    uint64_t size;
    if (reader->Input.File) {
        /* Seeking back to a chunk end needs a long that holds the offset;
           the chunks read through the program's positional reads. */
        if (!reader->Input.Files || !reader->Input.Files->Regular_Size(reader->Input.File, &size) ||
            size > (uint64_t)LONG_MAX)
            return false;
    } else {
        size = reader->Input.Size;
    }
    /* The serial rest begins a line before the tail: the first line end
       found after the tail's start could be the input's last. */
    if (size < split->Min_Input || size <= split->Tail + LINE_BUFFER_SIZE)
        return false;
    uint64_t rest;
    if (!LineStartAfter(reader, size - split->Tail - LINE_BUFFER_SIZE, &rest) || rest >= size)
        return false;
    /* Several chunks a thread: the workers take them in input order, and
       pass 2 can write the image behind them. */
    uint64_t chunks = rest / (split->Min_Chunk ? split->Min_Chunk : 1);
    if (chunks > (uint64_t)CHUNKS_PER_THREAD * split->Threads)
        chunks = (uint64_t)CHUNKS_PER_THREAD * split->Threads;
    if (chunks > PARALLEL_CHUNKS_MAX)
        chunks = PARALLEL_CHUNKS_MAX;
    if (chunks < 2)
        return false;
    ParallelPlan *plan = &reader->Plan;
    plan->Start[0] = 0;
    unsigned n = 1;
    for (uint64_t i = 1; i < chunks; i++) {
        uint64_t start;
        if (!LineStartAfter(reader, rest * i / chunks, &start))
            return false;
        if (start > plan->Start[n - 1] && start < rest)
            plan->Start[n++] = start;
    }
    plan->Start[n] = rest;
    plan->Chunks = n;
    return n >= 2;
}

void FreeChunkWork(RunReader *reader)
{
    ChunkWork *chunks = (ChunkWork *)reader->Chunk_Work;
    for (unsigned i = 0; chunks && i < reader->Chunk_Work_Count; i++) {
        free(chunks[i].Map.Ranges);
        free(chunks[i].Reading.Leading);
        FreeMessageRecord(&chunks[i].Log);
    }
    free(chunks);
    reader->Chunk_Work = nullptr;
    reader->Chunk_Work_Count = 0;
}

/* The chunks' work records, made once a run: their messages, maps and
   waiting data records keep their memory from pass 1 to pass 2. */
static ChunkWork *MakeChunkWork(RunReader *reader)
{
    unsigned count = reader->Plan.Chunks;
    if (reader->Chunk_Work && reader->Chunk_Work_Count != count)
        FreeChunkWork(reader);
    if (!reader->Chunk_Work) {
        reader->Chunk_Work = calloc(count, sizeof(ChunkWork));
        reader->Chunk_Work_Count = reader->Chunk_Work ? count : 0;
    }
    return (ChunkWork *)reader->Chunk_Work;
}

/* Runs the pass's chunks on up to Split.Threads workers; null when a chunk
   hands the pass over or they could not even be set up. *written: what
   pass 2's early writer wrote of the image, 0 for none. */
static ChunkWork *ReadChunks(RunReader *reader, RecordPass pass, uint64_t *written)
{
    const ParallelPlan *plan = &reader->Plan;
    *written = 0;
    if (!MakeScratch(reader))
        return nullptr;
    ChunkWork *chunks = MakeChunkWork(reader);
    if (!chunks)
        return nullptr;
    for (unsigned i = 0; i < plan->Chunks; i++) {
        chunks[i].Begin = plan->Start[i];
        chunks[i].End = plan->Start[i + 1];
        if (reader->Map) {
            chunks[i].Map.File_Starts = reader->Map->File_Starts;
            chunks[i].Map.File_Start_Count = reader->Map->File_Start_Count;
            chunks[i].Map.File = reader->Map->File;
        }
    }
    ParallelJob job{};
    job.Reader = reader;
    job.Pass = pass;
    job.Chunks = chunks;
    job.Writes_Early = pass == PASS_PLACE && reader->Early_Writer.Write;
    unsigned workers = reader->Split.Threads < plan->Chunks ? reader->Split.Threads : plan->Chunks;
    job.Writer = workers;
    RunWorkers(workers + (job.Writes_Early ? 1 : 0), WorkOnChunks, &job,
               reader->Split.Thread_Starts_Left);
    if (job.Input_Changed) /* the serial reader would place the changed bytes */
        ReportChangedInput(reader);
    *written = job.Given_Up ? 0 : job.Written;
    return job.Given_Up ? nullptr : chunks;
}

/* ------------------------------------------------------------------------
 * Pass 1's merge
 * ---------------------------------------------------------------------- */

namespace {
/* What the chunks found so far, in input order: the reader as one reader
   would stand after them, the range, and pass 2's word value. */
struct ScanMerge {
    RunReader *Reader; /* the run's: its line state */
    uint32_t Lowest, Highest, Kept;
    uint32_t Word_Value;
};
} // namespace

/* Pass 1 of a chunk read by itself stands as one reader's would where its
   own messages and address records owe nothing to what came before. */
static bool ScannedAlone(const ChunkWork *c, const RecordReaderState *before)
{
    AddressMode kind = c->Reader.Address_Mode;
    return c->Log.Count == 0 && !c->Log.Overflow && !c->Reading.Leading_Overflow &&
           (kind == ADDRESS_NONE || before->Address_Mode == ADDRESS_NONE ||
            kind == before->Address_Mode);
}

static void ApplyRange(ScanMerge *m, const ChunkWork *c)
{
    if (c->State.Lowest_Address < m->Lowest)
        m->Lowest = c->State.Lowest_Address;
    if (c->State.Highest_Address > m->Highest)
        m->Highest = c->State.Highest_Address;
    m->Kept += c->Reader.Records_Kept;
    if (c->Reading.Has_Word_Value)
        m->Word_Value = c->Reading.Word_Value;
}

/* A chunk read by itself, onto the merge: its waiting data records get
   the address in force before it. */
static void ApplyScannedChunk(ScanMerge *m, ChunkWork *c)
{
    RecordReaderState *into = m->Reader;
    const RecordReaderState *r = &c->Reader;
    const ChunkReading *chunk = &c->Reading;
    bool last_waited = chunk->Leading_Count && c->Spans.Count == 0;
    for (uint32_t k = 0; k < chunk->Leading_Count; k++) {
        uint32_t address = DataRecordAddress(into, chunk->Leading[k] >> 8, false);
        CountScannedRecord(into->Settings, &m->Lowest, &m->Highest, &m->Kept, address,
                           chunk->Leading[k] & 0xFF);
        NoteSpan(&c->Spans, address, chunk->Leading[k] & 0xFF);
    }
    if (last_waited)
        into->Phys_Addr = DataRecordAddress(into, r->Phys_Addr, false);
    else if (c->Spans.Count)
        into->Phys_Addr = r->Phys_Addr;
    ApplyRange(m, c);
    ApplyRecordFields(into, r);
    if (r->Start.Kind != START_NONE) { /* the chunk's last start record, its line the input's */
        into->Start = r->Start;
        into->Start.Line += into->Line_Number;
    }
    into->Line_Number += r->Line_Number;
    if (!chunk->Base_Pending) { /* it had an address record of its own */
        if (into->Address_Mode == ADDRESS_NONE)
            into->Address_Mode = r->Address_Mode;
        into->Segment_Address = r->Segment_Address;
        into->Upper_Linear_Address = r->Upper_Linear_Address;
    }
}

/* A chunk read again from the state before it: exact, onto the merge. */
static ChunkStop ScanChunkAgain(ScanMerge *m, ChunkWork *c)
{
    BeginChunk(m->Reader, c, WorkerWindow(m->Reader, 0)); /* the workers are done */
    c->State.Lowest_Address = 0xFFFFFFFF;
    c->State.Highest_Address = 0;
    c->Spans.Count = 0;
    c->Reader.Spans = &c->Spans;
    CopyLineState(&c->Reader, m->Reader);
    c->Reader.Fields_Set = c->Reader.Checksum_Set = true; /* the state before it is known */
    ChunkStop stop = ReadChunkLines(&c->Reader, PASS_SCAN);
    if (stop != CHUNK_READ)
        return stop;
    ApplyRange(m, c);
    CopyLineState(m->Reader, &c->Reader);
    if (c->Reader.Start.Kind != START_NONE) /* read from the lines before it: its lines counted */
        m->Reader->Start = c->Reader.Start;
    return CHUNK_READ;
}

/* Joins pass 1's chunks in input order into the run's reader and the
   plan; false (the run's reader and state as they were but for its line
   state) when one read again hands the pass over. */
static bool JoinScannedChunks(ScanMerge *m, ChunkWork *chunks)
{
    ParallelPlan *plan = &m->Reader->Plan;
    for (unsigned i = 0; i < plan->Chunks; i++) {
        ChunkWork *c = &chunks[i];
        RecordReaderState *into = m->Reader;
        plan->Lines_Before[i] = into->Line_Number;
        plan->Segment_Value[i] = into->Segment_Address;
        plan->Linear_Value[i] = into->Upper_Linear_Address;
        plan->Word_Value[i] = m->Word_Value;
        if (ScannedAlone(c, into)) {
            ApplyScannedChunk(m, c);
        } else {
            try {
                if (ScanChunkAgain(m, c) != CHUNK_READ)
                    return false;
            } catch (const FatalRunError &) { /* not written: the serial reader says it */
                return false;
            }
            if (c->Log.Overflow)
                return false;
        }
        plan->Spans[i] = c->Spans;
    }
    return true;
}

bool ScanInParallel(RunReader *reader, uint64_t *resume)
{
    ParallelPlan *plan = &reader->Plan;
    plan->Ready = false;
    plan->Placed = false;
    plan->Spans_Moved = false;
    plan->Rest_Spans.Count = 0;
    if (!CutIntoChunks(reader))
        return false;
    uint64_t unused;
    ChunkWork *chunks = ReadChunks(reader, PASS_SCAN, &unused);
    if (!chunks)
        return false;
    const LineState saved = *reader;
    const StartRecord saved_start = reader->Start;
    ScanMerge merge = {reader, reader->State->Lowest_Address, reader->State->Highest_Address, 0, 0};
    bool joined = JoinScannedChunks(&merge, chunks);
    if (joined) {
        for (unsigned i = 0; i < plan->Chunks; i++) {
            ReplayMessages(reader->Messages, &chunks[i].Log);
            JoinReading(&reader->Reading, &chunks[i].Reader.Input.Digest);
        }
        reader->State->Lowest_Address = merge.Lowest;
        reader->State->Highest_Address = merge.Highest;
        reader->Records_Kept = merge.Kept;
        *resume = plan->Start[plan->Chunks];
        plan->Ready = true;
    } else {
        static_cast<LineState &>(*reader) = saved;
        reader->Start = saved_start;
    }
    return joined;
}

/* ------------------------------------------------------------------------
 * Pass 2
 * ---------------------------------------------------------------------- */

/* Pass 1's spans as pass 2 places them, once a run: under -a (outside
   segment mode) word address W goes to image offset 2 * (W -
   Lowest_Address), and under -w each byte to its offset's even or odd
   neighbour, so a span grows to whole pairs of offsets. Spans apart stay
   apart, and chunks that share a pair meet. False where a chunk's span
   leaves 32 bits: its records are skipped, or end the run, and say so.
   The serial rest's only ever holds early writes back: it is cut to 32
   bits. */
static bool MoveSpan(AddressSpans *spans, const ConversionSettings *settings,
                     const ConversionState *state, AddressMode mode, bool cut)
{
    const int64_t lowest = state->Lowest_Address, top = 0xFFFFFFFF;
    bool words = settings->Address_Alignment_Word && mode != ADDRESS_SEGMENT;
    bool pairs = settings->Swap_Wordwise;
    for (unsigned k = 0; k < spans->Count; k++) {
        int64_t low = spans->Low[k], high = spans->High[k];
        if (words) {
            low = 2 * low - lowest;
            high = 2 * high - lowest + 1;
        }
        if (pairs) {
            low -= (low - lowest) & 1;
            high += 1 - ((high - lowest) & 1);
        }
        if (!cut && (low < 0 || high > top))
            return false;
        spans->Low[k] = (uint32_t)(low < 0 ? 0 : low > top ? top : low);
        spans->High[k] = (uint32_t)(high < 0 ? 0 : high > top ? top : high);
    }
    return true;
}

static bool MoveSpans(ParallelPlan *plan, const ConversionSettings *settings,
                      const ConversionState *state, AddressMode mode)
{
    for (unsigned i = 0; i < plan->Chunks; i++)
        if (!MoveSpan(&plan->Spans[i], settings, state, mode, false))
            return false;
    return MoveSpan(&plan->Rest_Spans, settings, state, mode, true);
}

/* Which chunks wait for the earlier ones; false when none does. */
static bool MarkChunksAfterEarlier(ParallelPlan *plan)
{
    bool any = false;
    for (unsigned i = 0; i < plan->Chunks; i++) {
        plan->After_Earlier[i] = false;
        for (unsigned k = 0; k < i && !plan->After_Earlier[i]; k++)
            plan->After_Earlier[i] = SpansMeet(&plan->Spans[i], &plan->Spans[k]);
        any = any || plan->After_Earlier[i];
    }
    return any;
}

/* Pass 2 may read in chunks: pass 1 did, and its spans fit where pass 2
   places. */
static bool PlacesInChunks(RunReader *reader)
{
    ParallelPlan *plan = &reader->Plan;
    if (!plan->Ready || reader->State->Max_Length == 0)
        return false;
    if (!plan->Spans_Moved) {
        plan->Spans_Moved = true;
        plan->Spans_Fit = MoveSpans(plan, reader->Settings, reader->State, reader->Address_Mode);
    }
    return plan->Spans_Fit;
}

/* ... and every chunk's bytes lie apart from every other's, so each can
   fill its own parts of an unfilled image. */
bool PlacesInParallel(RunReader *reader)
{
    return PlacesInChunks(reader) && !MarkChunksAfterEarlier(&reader->Plan);
}

/* Where part p of chunk i's span fills an unfilled image: from where it
   starts in the image to where the next part up of any chunk starts (the
   highest: to where the data end); false for none (a tie goes to the
   first part that starts there). */
static bool PartFill(const RunReader *reader, unsigned i, unsigned p, uint64_t *begin,
                     uint64_t *end)
{
    const ParallelPlan *plan = &reader->Plan;
    const ConversionState *state = reader->State;
    uint64_t other;
    *end = reader->Data_End;
    if (p >= plan->Spans[i].Count || !PartInImage(state, &plan->Spans[i], p, begin))
        return false;
    for (unsigned k = 0; k < plan->Chunks; k++)
        for (unsigned q = 0; q < plan->Spans[k].Count; q++) {
            if (!PartInImage(state, &plan->Spans[k], q, &other))
                continue;
            if (other == *begin && (k < i || (k == i && q < p)))
                return false;
            if (other > *begin && other < *end)
                *end = other;
        }
    return true;
}

/* The parts of an unfilled image, so that every byte the early writer
   hands over lies in the part of a chunk that is done or was filled
   before the chunks began: each chunk's (PartFill), and the run's, which
   it fills here: what lies below every part, and from where the data end
   on (in a merge: to where the next input's region begins). Where chunks
   wait (their spans meet an earlier chunk's), the run fills it all: a
   waiting chunk's fill, made once the chunks below it are done, would
   erase the bytes they placed where its parts meet theirs. */
static void PlanImageFill(RunReader *reader, bool waits)
{
    ParallelPlan *plan = &reader->Plan;
    uint64_t lowest = reader->Data_End;
    for (unsigned i = 0; i < plan->Chunks; i++)
        for (unsigned p = 0; p < SPAN_PARTS; p++) {
            uint64_t begin, end;
            plan->Fill_Begin[i][p] = plan->Fill_End[i][p] = 0;
            if (waits || !PartFill(reader, i, p, &begin, &end))
                continue;
            plan->Fill_Begin[i][p] = begin;
            plan->Fill_End[i][p] = end;
            lowest = begin < lowest ? begin : lowest;
        }
    FillPad(reader, reader->Fill_From, waits ? reader->Fill_To : lowest);
    if (!waits)
        FillPad(reader, reader->Data_End, reader->Fill_To);
}

/* The chunks' maps, joined in input order into the run's, which pass 2
   began empty (a merge's later input: with the earlier inputs' ranges,
   mark); false (and the run's as it began) when it cannot hold them. */
static bool JoinPlacedMaps(RunReader *reader, const ChunkWork *chunks, const ImageMap *mark)
{
    if (!reader->Map)
        return true;
    for (unsigned i = 0; i < reader->Plan.Chunks; i++) {
        if (!AppendMap(reader->Map, &chunks[i].Map)) {
            CutMapBack(reader->Map, mark);
            return false;
        }
    }
    return true;
}

/* What pass 2 over the chunks leaves in the reader and the run's state,
   as the serial pass would have left it, and the messages it wrote. */
static void JoinPlacedChunks(RunReader *reader, const ChunkWork *chunks)
{
    for (unsigned i = 0; i < reader->Plan.Chunks; i++) {
        ApplyPlacedChunk(reader, &chunks[i]);
        if (chunks[i].State.Checksum_Error)
            reader->State->Checksum_Error = true;
        if (chunks[i].Reader.Strict_Overlap)
            reader->Strict_Overlap = true;
        JoinReading(&reader->Reading, &chunks[i].Reader.Input.Digest);
    }
    for (unsigned i = 0; i < reader->Plan.Chunks; i++)
        ReplayMessages(reader->Messages, &chunks[i].Log);
}

/* Image offsets [*begin, *end) of part k of a span (moved to where pass 2
   places); false when it lies wholly outside the image. */
static bool PartOffsets(const ConversionState *state, const AddressSpans *spans, unsigned k,
                        uint64_t *begin, uint64_t *end)
{
    if (!PartInImage(state, spans, k, begin))
        return false;
    *end = (uint64_t)spans->High[k] - state->Lowest_Address + 1;
    if (*end > state->Max_Length)
        *end = state->Max_Length;
    return true;
}

/* The bits of offsets [begin, end) of a map of offsets written, a word at
   a time: whether any is set, or (clear) all of them cleared. */
static bool WrittenBitsIn(uint64_t *bits, uint64_t begin, uint64_t end, bool clear)
{
    for (uint64_t at = begin; at < end;) {
        unsigned shift = (unsigned)(at & 63);
        uint64_t n = end - at < 64 - shift ? end - at : 64 - shift;
        uint64_t mask = (n == 64 ? ~0ull : (1ull << n) - 1) << shift;
        if (clear)
            bits[at >> 6] &= ~mask;
        else if (bits[at >> 6] & mask)
            return true;
        at += n;
    }
    return false;
}

/* A merge's later input: no offset its chunks may write was written by
   the inputs before it, so each chunk's span holds pad only as it begins
   (Pad_Known_From 0), and a hand-over can undo the chunks' bytes. Where
   the inputs meet, the input is read serially. */
static bool SpansHoldOnlyPad(const RunReader *reader)
{
    const ParallelPlan *plan = &reader->Plan;
    uint64_t begin, end;
    if (!reader->Written_Bits)
        return false;
    for (unsigned i = 0; i < plan->Chunks; i++)
        for (unsigned k = 0; k < plan->Spans[i].Count; k++)
            if (PartOffsets(reader->State, &plan->Spans[i], k, &begin, &end) &&
                WrittenBitsIn(reader->Written_Bits, begin, end, false))
                return false;
    return true;
}

/* The serial reader starts again on an image of pad bytes only, with no
   offset written yet: on an image the run left unfilled, this reader's
   region of it, its written bits cleared too (in a merge no other input
   writes there); a merge's later input on an image filled up front keeps
   what the inputs before it left: its chunks wrote only inside their
   spans, where those left pad alone (SpansHoldOnlyPad). */
static void FillWithPad(RunReader *reader)
{
    const ParallelPlan *plan = &reader->Plan;
    uint64_t begin, end;
    if (reader->Image_Unfilled) {
        FillPad(reader, reader->Fill_From, reader->Fill_To);
        return;
    }
    if (reader->Image_Holds_Data) {
        for (unsigned i = 0; i < plan->Chunks; i++)
            for (unsigned k = 0; k < plan->Spans[i].Count; k++)
                if (PartOffsets(reader->State, &plan->Spans[i], k, &begin, &end)) {
                    memset(reader->State->Memory_Block + begin,
                           (int)(reader->Settings->Pad_Byte & 0xFF), (size_t)(end - begin));
                    WrittenBitsIn(reader->Written_Bits, begin, end, true);
                }
        return;
    }
    memset(reader->State->Memory_Block, (int)(reader->Settings->Pad_Byte & 0xFF),
           reader->State->Max_Length);
    if (reader->Written_Bits)
        memset(reader->Written_Bits, 0, ((size_t)reader->State->Max_Length + 63) / 64 * 8);
}

bool PlaceInParallel(RunReader *reader, uint64_t *resume)
{
    ParallelPlan *plan = &reader->Plan;
    reader->Written_Early = 0;
    if (reader->Image_Unfilled && !reader->Fill_Range_Set) { /* the whole image */
        reader->Fill_From = 0;
        reader->Fill_To = reader->Data_End = reader->State->Max_Length;
    }
    /* A merge's later input on an image left unfilled writes only in its
       own region, apart from every other input's (LeaveMergedImageUnfilled). */
    bool parallel = PlacesInChunks(reader) && (!reader->Image_Holds_Data ||
                                               reader->Image_Unfilled || SpansHoldOnlyPad(reader));
    /* A chunk waiting for earlier ones would look for the data it writes
       over among ranges of the map that are not yet joined. */
    bool waits = parallel && MarkChunksAfterEarlier(plan);
    if (reader->Map &&
        (waits || reader->Map->Truncated || (reader->Map->Count && !reader->Image_Holds_Data)))
        parallel = false;
    ImageMap mark = {};
    if (reader->Map)
        mark = *reader->Map;
    plan->Ready = false;
    if (!parallel) {
        if (reader->Image_Unfilled)
            FillWithPad(reader);
        reader->Image_Unfilled = false;
        return false;
    }
    if (reader->Image_Unfilled)
        PlanImageFill(reader, waits);
    uint64_t written;
    ChunkWork *chunks = ReadChunks(reader, PASS_PLACE, &written);
    if (chunks && !JoinPlacedMaps(reader, chunks, &mark))
        chunks = nullptr;
    if (!chunks)
        FillWithPad(reader);
    reader->Image_Unfilled = false; /* the chunks filled it, or the hand-over did */
    if (!chunks)
        return false;
    JoinPlacedChunks(reader, chunks);
    *resume = plan->Start[plan->Chunks];
    plan->Placed = true;
    reader->Written_Early = written;
    return true;
}

bool LeaveImageUnfilled(RunReader *reader, uint64_t from, uint64_t to, bool force)
{
    if (!force && !PlacesInParallel(reader))
        return false;
    uint64_t begin, end;
    reader->Image_Unfilled = reader->Fill_Range_Set = true;
    reader->Fill_From = from;
    reader->Fill_To = to;
    reader->Data_End = to;
    if (PlacedExtent(reader, &begin, &end) && end < to)
        reader->Data_End = end > from ? end : from;
    return true;
}

static void WidenExtent(const ConversionState *state, const AddressSpans *spans, uint64_t *begin,
                        uint64_t *end)
{
    uint64_t low, high;
    for (unsigned k = 0; k < spans->Count; k++)
        if (PartOffsets(state, spans, k, &low, &high)) {
            *begin = low < *begin ? low : *begin;
            *end = high > *end ? high : *end;
        }
}

bool PlacedExtent(RunReader *reader, uint64_t *begin, uint64_t *end)
{
    ParallelPlan *plan = &reader->Plan;
    *begin = reader->State->Max_Length;
    *end = 0;
    if (plan->Ready) { /* the chunks' spans and the serial rest's */
        if (!PlacesInChunks(reader))
            return false;
        for (unsigned i = 0; i < plan->Chunks; i++)
            WidenExtent(reader->State, &plan->Spans[i], begin, end);
    } else if (!plan->Spans_Moved) { /* read serially: all of them in the rest's */
        plan->Spans_Moved = true;
        MoveSpan(&plan->Rest_Spans, reader->Settings, reader->State, reader->Address_Mode, true);
    }
    WidenExtent(reader->State, &plan->Rest_Spans, begin, end);
    return true;
}
