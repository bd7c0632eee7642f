/*
 * run.cpp - one conversion run: ConverterMain and the steps around the two
 * record passes (file naming and opening, the image between the passes, the
 * output image with its block fill, the summary and the status).
 */
#include "run.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "check.h"
#include "console.h"
#include "options.h"
#include "platform.h"
#include "records.h"
#include "settings.h"

/* ------------------------------------------------------------------------
 * Resources of a run
 * ---------------------------------------------------------------------- */

void ReleaseRunResources(RunContext *run, bool remove_output)
{
    if (State.Input_File) {
        fclose(State.Input_File);
        State.Input_File = nullptr;
    }
    /* The stream is the output's own: DiscardOutputFile closes it. */
    State.Output_File = nullptr;
    if (remove_output && State.Output_Created)
        DiscardOutputFile(&run->Output);
    State.Output_Created = false;
    free(State.Memory_Block);
    State.Memory_Block = nullptr;
    CloseRecordInput(&run->Reader);
    free(run->Image);
    run->Image = nullptr;
    run->Image_Size = 0;
}

/* ------------------------------------------------------------------------
 * File names and opening
 * ---------------------------------------------------------------------- */

/* Reads a replacement name after a prompt. False when standard input gives
   no line (end of input, or no console at all, as in the window program):
   the caller then ends the run as in batch mode instead of asking forever. */
static bool ReadNewFilename(RunContext *run)
{
    char line[FILENAME_NAME_BYTES + 2];
    FlushMessages(&run->Messages);
    if (!fgets(line, sizeof line, stdin))
        return false;
    size_t length = strlen(line);
    bool whole = length && line[length - 1] == '\n';
    if (whole) {
        line[--length] = '\0';
        if (length && line[length - 1] == '\r')
            line[--length] = '\0';
    }
    if ((!whole && length == sizeof line - 1) || NameLength(line) >= FILENAME_LIMIT)
        FatalError(&run->Messages, "filename length exceeds %d characters.\n", FILENAME_LIMIT);
    /* An empty line names no file: it ends the prompt as the end of input
       does, instead of asking again. */
    if (length == 0)
        return false;
    memcpy(State.Filename, line, length + 1);
    return true;
}

void OpenInputFile(RunContext *run)
{
    for (;;) {
        /* Binary mode everywhere: the reader finds the line ends itself,
           so both platforms read a file the same way. Only a regular file:
           a directory, a device (/dev/zero never ends, CON waits for the
           keyboard) or a FIFO (which cannot be read twice, and blocks
           without a writer) is no input. */
        State.Input_File = OpenRegularInputFile(State.Filename);
        if (State.Input_File)
            return;
        if (Settings.Batch_Mode)
            FatalError(&run->Messages, "Input file %s cannot be opened.\n", State.Filename);
        ErrPrintf(&run->Messages,
                  "Input file %s cannot be opened. Enter new filename: ", State.Filename);
        if (!ReadNewFilename(run))
            FatalError(&run->Messages, "Input file %s cannot be opened.\n", State.Filename);
    }
}

static bool SameExtension(const char *a, const char *b)
{
    if (!FileNamesIgnoreCase())
        return strcmp(a, b) == 0;
    for (; *a && *b; a++, b++) {
        char ca = (*a >= 'A' && *a <= 'Z') ? (char)(*a - 'A' + 'a') : *a;
        char cb = (*b >= 'A' && *b <= 'Z') ? (char)(*b - 'A' + 'a') : *b;
        if (ca != cb)
            return false;
    }
    return *a == *b;
}

void MakeOutputFilename(RunContext *run, const char *extension)
{
    /* Only a dot in the last path component starts an extension: a dot in
       a folder name (v1.2/app) must not move the output out of the folder. */
    char *name = State.Filename;
    char *last_component = name;
    for (char *p = name; *p; p++)
        if (*p == '/' || *p == '\\')
            last_component = p + 1;
    /* Nor does a leading dot: .fw is a name, not an extension, and would
       otherwise give every dotfile of the folder the same output. */
    char *dot = strrchr(last_component, '.');
    if (dot == last_component)
        dot = nullptr;
    if (dot) {
        *dot = '\0';
        /* The library writes no file, so no name can clash. */
        if (!run->In_Memory && SameExtension(dot + 1, extension))
            FatalError(&run->Messages, "Input and output filenames (%s) are the same.\n", name);
    }
    strcat(name, ".");
    strcat(name, extension);
}

/* The output name without its appended extension, for the same-file message. */
[[noreturn]] static void RefuseSameFile(RunContext *run)
{
    size_t length = strlen(State.Filename);
    size_t ext_length = strlen(Settings.Extension);
    /* A name given with --output is shown as given. */
    if (!run->Output_Name && length > ext_length &&
        State.Filename[length - ext_length - 1] == '.' &&
        strcmp(State.Filename + length - ext_length, Settings.Extension) == 0)
        State.Filename[length - ext_length - 1] = '\0';
    FatalError(&run->Messages, "Input and output filenames (%s) are the same.\n", State.Filename);
}

void OpenOutputFile(RunContext *run)
{
    for (;;) {
        /* The image replaces the output: make sure this is not the input
           under another name (a link, or a spelling the names test misses). */
        if (PathIsOpenFile(State.Filename, State.Input_File))
            RefuseSameFile(run);
        /* Nothing existing is touched here: the image goes into a new
           temporary file that replaces the output once the run completes,
           so a run that fails leaves the previous output as it was. */
        if (PrepareOutputFile(&run->Output, State.Filename)) {
            State.Output_Created = true;
            return;
        }
        if (Settings.Batch_Mode)
            FatalError(&run->Messages, "Output file %s cannot be opened.\n", State.Filename);
        ErrPrintf(&run->Messages,
                  "Output file %s cannot be opened. Enter new file name: ", State.Filename);
        if (!ReadNewFilename(run))
            FatalError(&run->Messages, "Output file %s cannot be opened.\n", State.Filename);
    }
}

/* ------------------------------------------------------------------------
 * Between the passes
 * ---------------------------------------------------------------------- */

namespace {
struct ImageFill {
    uint8_t *Image;
    size_t Length;
    unsigned Parts;
    int Value;
};
} // namespace

static void FillImagePart(void *context, unsigned index)
{
    const ImageFill *fill = (const ImageFill *)context;
    size_t begin = fill->Length * index / fill->Parts;
    size_t end = fill->Length * (index + 1) / fill->Parts;
    memset(fill->Image + begin, fill->Value, end - begin);
}

/* The pad fill of a large image in parts side by side: the system clears
   each new page as the fill first touches it, and that clearing then runs
   on every processor at once. */
static void FillImage(uint8_t *image, size_t length, int value, unsigned *starts_left)
{
    const size_t part_min = (size_t)4 << 20;
    unsigned parts = UsableProcessors();
    if (length / part_min < parts)
        parts = (unsigned)(length / part_min);
    if (parts < 2) {
        memset(image, value, length);
        return;
    }
    ImageFill fill = {image, length, parts, value};
    RunWorkers(parts, FillImagePart, &fill, starts_left);
}

void Allocate_Memory_and_Rewind(RunContext *run)
{
    State.Records_Start = State.Lowest_Address;
    if (Settings.Starting_Address_Set)
        State.Lowest_Address = Settings.Starting_Address;
    else
        Settings.Starting_Address = State.Lowest_Address;

    if (Settings.Max_Length_Set) {
        /* An end past FFFFFFFF would wrap to a low address: the records
           would all be skipped, or land at the wrong offsets. */
        if (State.Max_Length && (uint64_t)State.Lowest_Address + State.Max_Length - 1 > 0xFFFFFFFFu)
            FatalError(&run->Messages,
                       "Image of length %08X from %08X would pass address FFFFFFFF.\n",
                       State.Max_Length, State.Lowest_Address);
        State.Highest_Address = State.Max_Length + State.Lowest_Address - 1;
    } else if (run->No_Data_Records) {
        State.Max_Length = 0;
        State.Highest_Address = State.Lowest_Address - 1;
    } else {
        /* A start more than one above the data would wrap the length to
           nearly 4 GiB of pad bytes: refuse it before allocating anything. */
        if (State.Lowest_Address > State.Highest_Address &&
            State.Lowest_Address - State.Highest_Address > 1)
            FatalError(&run->Messages, "Starting address %08X is above the highest address %08X.\n",
                       State.Lowest_Address, State.Highest_Address);
        State.Max_Length = State.Highest_Address - State.Lowest_Address + 1;
        /* 0 to FFFFFFFF is 2^32 bytes, one more than a length can hold. */
        if (State.Max_Length == 0 && State.Lowest_Address <= State.Highest_Address)
            FatalError(&run->Messages, "Can't allocate memory.\n");
    }

    OutPrintf(&run->Messages, "Allocate_Memory_and_Rewind:\n");
    OutPrintf(&run->Messages, "Lowest address:   %08X\n", State.Lowest_Address);
    OutPrintf(&run->Messages, "Highest address:  %08X\n", State.Highest_Address);
    OutPrintf(&run->Messages, "Starting address: %08X\n", Settings.Starting_Address);
    OutPrintf(&run->Messages, "Max Length:       %u\n\n", State.Max_Length);

    if (State.Max_Length) {
        State.Memory_Block = (uint8_t *)malloc(State.Max_Length);
        if (!State.Memory_Block)
            FatalError(&run->Messages, "Can't allocate memory.\n");
        AdviseLargePages(State.Memory_Block, State.Max_Length);
        FillImage(State.Memory_Block, State.Max_Length, (int)(Settings.Pad_Byte & 0xFF),
                  run->Reader.Split.Thread_Starts_Left);
    }
    if (State.Input_File)
        rewind(State.Input_File);
}

/* ------------------------------------------------------------------------
 * Output
 * ---------------------------------------------------------------------- */

[[noreturn]] static void OutputWriteFailed(RunContext *run)
{
    if (run->Output_To_Stdout)
        FatalError(&run->Messages, "Standard output cannot be written.\n");
    FatalError(&run->Messages, "Output file %s cannot be written.\n", State.Filename);
}

static void WriteBytes(RunContext *run, const void *bytes, size_t length)
{
    if (length && fwrite(bytes, 1, length, State.Output_File) != length)
        OutputWriteFailed(run);
}

/* The library's output: the image itself, grown by the block fill, handed
   to the caller instead of written. */
static void KeepImageInMemory(RunContext *run, uint32_t fill_length)
{
    size_t size = (size_t)State.Max_Length + fill_length;
    unsigned char *image = State.Memory_Block;
    State.Memory_Block = nullptr;
    if (!image || fill_length) {
        /* At least one byte: an empty output is an empty image, not none. */
        unsigned char *grown = (unsigned char *)realloc(image, size ? size : 1);
        if (!grown) {
            free(image);
            FatalError(&run->Messages, "Can't allocate memory.\n");
        }
        image = grown;
        memset(image + State.Max_Length, (int)(Settings.Pad_Byte & 0xFF), fill_length);
    }
    run->Image = image;
    run->Image_Size = size;
}

void WriteOutputImage(RunContext *run)
{
    /* A block size of 0 has no multiple to round up to: no block fill. */
    uint32_t fill_length = 0;
    if (Settings.Minimum_Block_Size_Set && Settings.Minimum_Block_Size != 0) {
        fill_length = State.Max_Length % Settings.Minimum_Block_Size;
        if (fill_length)
            fill_length = Settings.Minimum_Block_Size - fill_length;
    }

    if (run->In_Memory) {
        KeepImageInMemory(run, fill_length);
    } else {
        /* The temporary file; or, where the folder could take none, the
           output itself, truncated only now that the image is complete. */
        State.Output_File = run->Output_To_Stdout ? stdout : OutputStream(&run->Output);
        if (!State.Output_File)
            OutputWriteFailed(run);
        /* Pass 2 may have written the first part already: the rest goes
           after it (or, where the stream cannot move there, all of it). */
        uint64_t early = run->Image_Written_Early;
        if (early && !SeekFile(State.Output_File, early))
            early = 0;
        WriteBytes(run, State.Memory_Block + early, (size_t)(State.Max_Length - early));
        free(State.Memory_Block);
        State.Memory_Block = nullptr;
        /* The fill is written from one small block, however large it is,
           so a big block size costs no memory. */
        uint8_t fill[1 << 14];
        memset(fill, (int)(Settings.Pad_Byte & 0xFF), sizeof fill);
        for (uint32_t left = fill_length; left;) {
            uint32_t piece = left < sizeof fill ? left : (uint32_t)sizeof fill;
            WriteBytes(run, fill, piece);
            left -= piece;
        }
    }
    if (fill_length == 0)
        return;

    State.Block_Pad_Length = fill_length;
    if (Settings.Max_Length_Set)
        OutPrintf(&run->Messages, "Attention Max Length changed by Minimum Block Size\n");
    State.Max_Length += State.Block_Pad_Length;
    State.Highest_Address += State.Block_Pad_Length;
    OutPrintf(&run->Messages, "Extended\nHighest address:  %08X\n", State.Highest_Address);
    OutPrintf(&run->Messages, "Max Length:       %u\n\n", State.Max_Length);
}

/* ------------------------------------------------------------------------
 * The run
 * ---------------------------------------------------------------------- */

bool InitRunContext(RunContext *run, FILE *out_file, FILE *err_file)
{
    memset(run, 0, sizeof *run);
    bool ready = OpenMessageStreams(&run->Messages, out_file, err_file);
    InitRecordReaderState(&run->Reader, &run->Messages);
    return ready;
}

void FreeRunContext(RunContext *run)
{
    CloseRecordInput(&run->Reader);
    CloseMessageStreams(&run->Messages);
}

/* Banner, options, the file name and the files: the steps before pass 1.
   Gives the passes their input. */
static void BeginRun(RunContext *run, int argc, char **argv, RecordInput *input)
{
    OutPuts(&run->Messages, "Vorlaxe v2.5, Intel HEX to binary converter\n\n");

    strcpy(Settings.Extension, "bin");
    ParseOptions(&run->Messages, argc, argv);
    if (argc < 2) /* no file name: entry 0 is not one */
        Usage(&run->Messages);

    const char *name = argv[argc - 1];
    if (NameLength(name) >= FILENAME_LIMIT ||
        (run->Output_Name && NameLength(run->Output_Name) >= FILENAME_LIMIT))
        FatalError(&run->Messages, "filename length exceeds %d characters.\n", FILENAME_LIMIT);
    strcpy(State.Filename, name);

    *input = RecordInput{};
    if (run->In_Memory) {
        input->Bytes = run->Hex;
        input->Size = run->Hex_Size;
        MakeOutputFilename(run, Settings.Extension);
    } else {
        OpenInputFile(run);
        /* From here on State.Filename names the output, as the prompt and
           every message about the output take it. */
        if (run->Output_Name)
            strcpy(State.Filename, run->Output_Name);
        else if (!run->Output_To_Stdout)
            MakeOutputFilename(run, Settings.Extension);
        if (!run->Output_To_Stdout)
            OpenOutputFile(run);
        input->File = State.Input_File;
    }
}

/* The image may go into the temporary file while pass 2 still reads (the
   output written in place is only ever written once the image is
   complete), up to where a forced or check value will be stored after
   pass 2. */
static bool WritesImageEarly(const RunContext *run)
{
    return !run->In_Memory && run->Output.File && !run->Output.In_Place;
}

static uint64_t EarlyWriteLimit(void)
{
    if (!Settings.Force_Value_Set && !Settings.Check_Address_Set)
        return UINT64_MAX;
    if (Settings.Check_Address < State.Lowest_Address)
        return 0;
    return (uint64_t)Settings.Check_Address - State.Lowest_Address;
}

static bool WriteImageEarly(void *context, uint64_t offset, const void *bytes, size_t size)
{
    const RunContext *run = (const RunContext *)context;
    return WriteFileAt(run->Output.File, offset, bytes, size);
}

/* Pass 1, the image between the passes, pass 2. */
static void ReadRecords(RunContext *run, const RecordInput *input)
{
    State.Lowest_Address = 0xFFFFFFFF;
    State.Highest_Address = 0;
    State.Records_Start = 0;
    State.Line_Number = 0;
    RecordReaderState *reader = &run->Reader;
    InitRecordReaderState(reader, &run->Messages);
    if (run->Split)
        reader->Split = *run->Split;
    reader->Map = run->Map;
    if (!OpenRecordInput(reader, input))
        FatalError(&run->Messages, "Can't allocate memory.\n");

    if (Settings.Floor_Address_Set && Settings.Ceiling_Address_Set &&
        Settings.Floor_Address >= Settings.Ceiling_Address)
        FatalError(&run->Messages, "Floor address %08X higher than Ceiling address %08X\n",
                   Settings.Floor_Address, Settings.Ceiling_Address);

    ScanRecords(reader);
    int64_t scanned_lines = State.Line_Number;
    run->No_Data_Records = reader->Records_Kept == 0;
    if (run->No_Data_Records) {
        /* Nothing to place: rather than two stray pad bytes, an empty image
           at the -s address (0 without it). */
        ErrPrintf(&run->Messages, "No data records found in the input file.\n");
        State.Lowest_Address = Settings.Starting_Address;
        State.Highest_Address = State.Lowest_Address - 1;
    }

    Allocate_Memory_and_Rewind(run);
    if (WritesImageEarly(run))
        reader->Early_Writer = EarlyImageWriter{WriteImageEarly, run, EarlyWriteLimit()};
    PlaceRecords(reader);
    run->Image_Written_Early = reader->Plan.Placed ? reader->Plan.Written_Early : 0;
    /* Both passes read the same bytes, so they count the same lines. A file
       may shrink between the passes: an image without the data pass 1 saw
       must not pass for a conversion. */
    if (State.Line_Number != scanned_lines)
        FatalError(&run->Messages, "Error occurred while reading from file\n");
    CloseRecordInput(reader);
}

/* Everything from the banner to the status; a fatal error throws out of
   it. */
static int ConvertFile(RunContext *run, int argc, char **argv)
{
    RecordInput input;
    BeginRun(run, argc, argv, &input);
    ReadRecords(run, &input);

    OutPrintf(&run->Messages, "Binary file start = %08X\n", State.Lowest_Address);
    OutPrintf(&run->Messages, "Records start     = %08X\n", State.Records_Start);
    OutPrintf(&run->Messages, "Highest address   = %08X\n", State.Highest_Address);
    OutPrintf(&run->Messages, "Pad Byte          = %X\n", Settings.Pad_Byte);

    ApplyCheckOrForce(&run->Messages);
    WriteOutputImage(run);

    if (!run->In_Memory) {
        fclose(State.Input_File);
        State.Input_File = nullptr;
        /* Closed (a full disk often shows only there) and renamed over the
           output: from here on the new image is the output. */
        State.Output_File = nullptr;
        if (run->Output_To_Stdout ? fflush(stdout) != 0 || ferror(stdout)
                                  : !CommitOutputFile(&run->Output))
            OutputWriteFailed(run);
        State.Output_Created = false;
    }
    run->Image_Ready = true;

    if (State.Checksum_Error && Settings.Verify_Checksums) {
        ErrPrintf(&run->Messages, "Checksum error detected.\n");
        return 1;
    }
    /* Malformed lines, ignored address records, a value not stored: the
       image is written, but it is not what the file and options meant. */
    return run->Messages.Input_Errors ? 1 : 0;
}

int RunConversion(RunContext *run, int argc, char **argv, RunOutcome *outcome)
{
    int status;
    try {
        status = ConvertFile(run, argc, argv);
    } catch (const FatalRunError &) {
        status = 1;
    } catch (const std::bad_alloc &) {
        ErrPrintf(&run->Messages, "Can't allocate memory.\n");
        strcpy(run->Messages.Fatal_Message, "Can't allocate memory.\n");
        status = 1;
    }
    if (!run->Image_Ready)
        ReleaseRunResources(run, true);
    FlushMessages(&run->Messages);
    if (outcome) {
        outcome->Status = status;
        outcome->Image_Written = run->Image_Ready;
        const char *message = run->Image_Ready ? (status ? run->Messages.First_Input_Error : "")
                                               : run->Messages.Fatal_Message;
        strcpy(outcome->Message, message);
    }
    return status;
}

CoreLockHold::CoreLockHold() { LockCore(); }
CoreLockHold::~CoreLockHold() { UnlockCore(); }

int ConverterMainWithRequest(int argc, char **argv, const RunRequest *request, RunOutcome *outcome)
{
    CoreLockHold hold;
    RunContext run;
    bool ready = InitRunContext(&run, stdout, stderr);
    if (request) {
        run.Output_Name = request->Output_To_Stdout ? nullptr : request->Output_Name;
        run.Output_To_Stdout = request->Output_To_Stdout;
        /* Standard output holds the image then: the report has no place. */
        run.Messages.Out_Sink.Discard = request->Quiet || request->Output_To_Stdout;
    }
    if (!ready) {
        FreeRunContext(&run);
        fputs("Can't allocate memory.\n", stderr);
        if (outcome) {
            outcome->Status = 1;
            outcome->Image_Written = false;
            strcpy(outcome->Message, "Can't allocate memory.\n");
        }
        return 1;
    }
    int status = RunConversion(&run, argc, argv, outcome);
    FreeRunContext(&run);
    return status;
}

int ConverterMainWithOutcome(int argc, char **argv, RunOutcome *outcome)
{
    return ConverterMainWithRequest(argc, argv, nullptr, outcome);
}

int ConverterMain(int argc, char **argv) { return ConverterMainWithOutcome(argc, argv, nullptr); }
