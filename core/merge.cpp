/*
 * merge.cpp - a run of several inputs into one image (the console tool's
 * --merge, vorlaxe_convert_inputs): each input read as if it were alone,
 * by a reader of its own, onto the one state, image and map of the run.
 *
 * Every input is opened before pass 1. Pass 1 reads each in input order
 * (each large one in chunks, which never reach into the next input), its
 * range added to the run's; then the image is made once, as for one input,
 * and pass 2 reads each in input order into it. A reader's own state
 * (address mode, bases, word offset under -a, lines, offsets, the reading
 * of a file) starts afresh with its input, which is what makes each
 * input's bytes land where that input alone puts them.
 * Where every input's bytes land apart from every other's (a bootloader
 * and an application), the image is not filled with pad first: each
 * input's pass 2 fills a region of its own as one input's run fills the
 * whole image, part by part right before its bytes land there
 * (LeaveMergedImageUnfilled); else the run fills it at once.
 * Every offset written is noted in one bit map for all inputs (as under
 * --strict): an offset written twice, in one input or two, is named pair
 * by pair once every input has been placed, instead of byte by byte.
 * On an image filled up front only the last input's pass 2 writes the
 * image early: the bytes of the inputs before it are final by then. On
 * one left unfilled each input's pass 2 in chunks goes on where the one
 * before stopped, up to the region of the first input still to come.
 * The inputs take turns with one set of the chunks' memory (held by the
 * run's Reader, which a merge does not read with otherwise).
 */
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "options.h"
#include "platform.h"
#include "records.h"
#include "run.h"

void CheckMergedInputs(RunContext *run)
{
    if (run->Input_Count == 0 || !run->Inputs)
        Usage(&run->Messages, &run->Settings);
    for (size_t i = 0; i < run->Input_Count; i++) {
        if (!run->Inputs[i].Name)
            Usage(&run->Messages, &run->Settings);
        if (NameLength(run->Inputs[i].Name) >= FILENAME_LIMIT)
            FatalError(&run->Messages, VORLAXE_E_FILENAME_LENGTH,
                       "filename length exceeds %d characters.\n", FILENAME_LIMIT);
    }
}

void OpenMergedInputs(RunContext *run)
{
    for (size_t i = 0; i < run->Input_Count; i++) {
        RunInput *input = &run->Inputs[i];
        input->File = run->Files->Open_Input(input->Name);
        if (!input->File)
            FatalError(&run->Messages, VORLAXE_E_INPUT_UNOPENABLE,
                       "Input file %s cannot be opened.\n", input->Name);
    }
}

void BeginInputMessages(RunContext *run, size_t i)
{
    run->Messages.Prefix = run->Inputs[i].Name;
    run->Messages.File_Index = (int32_t)i;
    if (run->Map)
        run->Map->File = (uint32_t)i;
}

void EndInputMessages(RunContext *run)
{
    run->Messages.Prefix = nullptr;
    run->Messages.File_Index = -1;
}

void ReleaseMergedInputs(RunContext *run)
{
    for (size_t i = 0; run->Inputs && i < run->Input_Count; i++)
        if (run->Inputs[i].File) {
            fclose(run->Inputs[i].File);
            run->Inputs[i].File = nullptr;
        }
    for (size_t i = 0; run->Input_Readers && i < run->Input_Count; i++)
        CloseRecordInput(&run->Input_Readers[i]);
    free(run->Input_Readers);
    run->Input_Readers = nullptr;
    free(run->Written_Bits);
    run->Written_Bits = nullptr;
}

/* Input i as its reader's input, from its start: a file rewound, or the
   library's bytes. Only one input's block is held at a time. */
static void OpenMergedInput(RunContext *run, size_t i)
{
    const RunInput *given = &run->Inputs[i];
    RecordInput input = {};
    if (given->File) {
        rewind(given->File);
        input.File = given->File;
        input.Files = run->Files;
    } else {
        input.Bytes = given->Hex ? given->Hex : (const unsigned char *)"";
        input.Size = given->Hex ? given->Hex_Size : 0;
    }
    if (!OpenRecordInput(&run->Input_Readers[i], &input))
        FatalError(&run->Messages, VORLAXE_E_OUT_OF_MEMORY, "Can't allocate memory.\n");
}

/* Pass 1 over input i, onto the range of the inputs before it; true when
   it kept data records. */
static bool ScanInput(RunContext *run, size_t i)
{
    RunReader *reader = &run->Input_Readers[i];
    InitInputReader(run, reader, run->Inputs[i].Name);
    reader->Notes_Spans = true;
    MoveChunkMemory(reader, &run->Reader);
    OpenMergedInput(run, i);
    BeginInputMessages(run, i);
    ScanMergedInput(reader);
    /* The entry point: the last input's that has a start record. */
    if (reader->Start.Kind != START_NONE)
        run->Start = reader->Start;
    run->Inputs[i].Scanned_Lines = reader->Line_Number;
    bool data = reader->Records_Kept != 0;
    if (!data)
        ReportNoData(run);
    EndInputMessages(run);
    MoveChunkMemory(&run->Reader, reader);
    CloseRecordInput(reader);
    return data;
}

/* Whether the inputs' extents lie apart, each from every other's. */
static bool ExtentsApart(const RunContext *run)
{
    for (size_t i = 0; i < run->Input_Count; i++)
        for (size_t k = i + 1; k < run->Input_Count; k++) {
            const RunInput *a = &run->Inputs[i], *b = &run->Inputs[k];
            if (a->Extent_Begin < a->Extent_End && b->Extent_Begin < b->Extent_End &&
                a->Extent_Begin < b->Extent_End && b->Extent_Begin < a->Extent_End)
                return false;
        }
    return true;
}

/* Input i's region of the image: from where its bytes begin (the lowest
   input's: from 0) to where the next input's up begin (the highest's: to
   the image end). The regions cover the image, and each holds the bytes
   of its input only. */
static void InputRegion(const RunContext *run, size_t i, uint64_t *from, uint64_t *to)
{
    const RunInput *input = &run->Inputs[i];
    bool lowest = true;
    *to = run->State.Max_Length;
    for (size_t k = 0; k < run->Input_Count; k++) {
        const RunInput *other = &run->Inputs[k];
        if (k == i || other->Extent_Begin >= other->Extent_End)
            continue;
        if (other->Extent_Begin < input->Extent_Begin)
            lowest = false;
        else if (other->Extent_Begin < *to)
            *to = other->Extent_Begin;
    }
    *from = lowest ? 0 : input->Extent_Begin;
}

bool LeaveMergedImageUnfilled(RunContext *run)
{
    bool any = false;
    for (size_t i = 0; i < run->Input_Count; i++) {
        RunInput *input = &run->Inputs[i];
        if (!PlacedExtent(&run->Input_Readers[i], &input->Extent_Begin, &input->Extent_End)) {
            input->Extent_Begin = 0; /* anywhere */
            input->Extent_End = run->State.Max_Length;
        }
        any = any || input->Extent_Begin < input->Extent_End;
    }
    /* Inputs whose bytes meet: a fill of one's region could erase bytes
       another placed before it. */
    if (!any || !ExtentsApart(run))
        return false;
    for (size_t i = 0; i < run->Input_Count; i++) {
        uint64_t from = 0, to = 0; /* an input with no bytes in the image: none */
        if (run->Inputs[i].Extent_Begin < run->Inputs[i].Extent_End)
            InputRegion(run, i, &from, &to);
        LeaveImageUnfilled(&run->Input_Readers[i], from, to, true);
    }
    return true;
}

/* Input i's early writer: on an image filled up front the last input's
   alone; on one left unfilled every input's, from where the passes
   before stopped to where the region of the first input still to come
   begins. */
static EarlyImageWriter InputEarlyWriter(RunContext *run, size_t i)
{
    if (i + 1 < run->Input_Count && !run->Input_Readers[i].Image_Unfilled)
        return EarlyImageWriter{};
    EarlyImageWriter writer = RunEarlyWriter(run);
    run->Input_Readers[i].Early_From = run->Image_Written_Early;
    run->Input_Readers[i].Early_Goes_On = i + 1 < run->Input_Count;
    for (size_t k = i + 1; k < run->Input_Count; k++) {
        const RunReader *later = &run->Input_Readers[k];
        if (later->Fill_From < later->Fill_To && later->Fill_From < writer.Limit)
            writer.Limit = later->Fill_From;
    }
    return run->Image_Written_Early < writer.Limit ? writer : EarlyImageWriter{};
}

/* Pass 2 over input i, into the image the inputs before it left; true
   when an offset was written twice. */
static bool PlaceInput(RunContext *run, size_t i)
{
    RunReader *reader = &run->Input_Readers[i];
    OpenMergedInput(run, i);
    MoveChunkMemory(reader, &run->Reader);
    reader->Written_Bits = run->Written_Bits;
    reader->Image_Holds_Data = i > 0;
    reader->Early_Writer = InputEarlyWriter(run, i);
    BeginInputMessages(run, i);
    PlaceMergedInput(reader);
    CheckLinesCounted(run, run->Inputs[i].Scanned_Lines, reader->Line_Number);
    EndInputMessages(run);
    /* A pass handed over wrote nothing that counts. */
    if (reader->Early_Writer.Write && reader->Plan.Placed)
        run->Image_Written_Early = reader->Written_Early;
    reader->Written_Bits = nullptr;
    MoveChunkMemory(&run->Reader, reader);
    CloseRecordInput(reader);
    return reader->Strict_Overlap;
}

/* Every input read once more, in input order, to name the records that
   share offsets, one message a pair. */
static void NameOverlaps(RunContext *run)
{
    OverlapSearch *search = BeginOverlapSearch(&run->Messages, run->State.Lowest_Address,
                                               run->Settings.Strict);
    bool complete = true;
    for (size_t i = 0; i < run->Input_Count && complete; i++) {
        RunReader *reader = &run->Input_Readers[i];
        try {
            OpenMergedInput(run, i);
        } catch (const FatalRunError &) {
            EndOverlapSearch(search, false);
            throw;
        }
        complete = SearchMergedInput(search, reader);
        CloseRecordInput(reader);
    }
    EndOverlapSearch(search, complete);
}

void ReadMergedRecords(RunContext *run)
{
    CheckFloorAndCeiling(run);
    run->Input_Readers = (RunReader *)calloc(run->Input_Count, sizeof(RunReader));
    if (!run->Input_Readers)
        FatalError(&run->Messages, VORLAXE_E_OUT_OF_MEMORY, "Can't allocate memory.\n");
    bool data_found = false;
    for (size_t i = 0; i < run->Input_Count; i++)
        data_found = ScanInput(run, i) || data_found;
    /* Under -a once for the merged range: word W of any input lands at
       image offset 2 * (W - the lowest word of all), the byte address 2W
       it has alone, each input's word offset starting at 0. */
    WordRangeInBytes(&run->Settings, &run->State);
    KeepScannedRange(run, data_found);

    PrepareImage(run);
    /* An image left unfilled: each input's pass clears the bits where it
       fills the image. */
    bool unfilled = run->Input_Count && run->Input_Readers[0].Image_Unfilled;
    run->Written_Bits = NewWrittenBits(&run->Messages, &run->State, !unfilled);
    bool overlaps = false;
    for (size_t i = 0; i < run->Input_Count; i++)
        overlaps = PlaceInput(run, i) || overlaps;
    if (overlaps)
        NameOverlaps(run);
    free(run->Written_Bits);
    run->Written_Bits = nullptr;
}
