/*
 * run.cpp - one conversion run: its entry and the steps around the two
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
    if (run->State.Input_File) {
        fclose(run->State.Input_File);
        run->State.Input_File = nullptr;
    }
    /* The stream is the output's own: Discard closes it. */
    run->State.Output_File = nullptr;
    if (remove_output && run->State.Output_Created)
        run->Files->Discard(run->Output);
    run->State.Output_Created = false;
    free(run->State.Memory_Block);
    run->State.Memory_Block = nullptr;
    CloseRecordInput(&run->Reader);
    free(run->Image);
    run->Image = nullptr;
    run->Image_Size = 0;
    free(run->Stdin_Bytes);
    run->Stdin_Bytes = nullptr;
    ReleaseMergedInputs(run);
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
    if (!run->Files->Read_Line(line, (int)sizeof line))
        return false;
    size_t length = strlen(line);
    bool whole = length && line[length - 1] == '\n';
    if (whole) {
        line[--length] = '\0';
        if (length && line[length - 1] == '\r')
            line[--length] = '\0';
    }
    if ((!whole && length == sizeof line - 1) || NameLength(line) >= FILENAME_LIMIT)
        FatalError(&run->Messages, VORLAXE_E_FILENAME_LENGTH,
                   "filename length exceeds %d characters.\n", FILENAME_LIMIT);
    /* An empty line names no file: it ends the prompt as the end of input
       does, instead of asking again. */
    if (length == 0)
        return false;
    memcpy(run->State.Filename, line, length + 1);
    return true;
}

namespace {
/* What the prompt for a file that cannot be opened says, and its codes. */
struct FilenamePrompt {
    const char *File;     /* "Input", "Output" */
    const char *New_Name; /* the words the prompt asks for */
    int Prompt_Code, Fatal_Code;
};
} // namespace

static const FilenamePrompt Input_Prompt = {"Input", "filename", VORLAXE_W_INPUT_PROMPT,
                                            VORLAXE_E_INPUT_UNOPENABLE};
static const FilenamePrompt Output_Prompt = {"Output", "file name", VORLAXE_W_OUTPUT_PROMPT,
                                             VORLAXE_E_OUTPUT_UNOPENABLE};

/* The file named in State.Filename cannot be opened: in batch mode, or
   when no new name comes, the run ends; otherwise State.Filename holds the
   new name to try. */
static void AskForNewFilename(RunContext *run, const FilenamePrompt *prompt)
{
    /* Standard input as the input: no line of it is a file name; a merge
       prompts for nothing. */
    if (!run->Settings.Batch_Mode && !run->Input_From_Stdin && !run->Merge) {
        ErrPrintf(&run->Messages, prompt->Prompt_Code,
                  "%s file %s cannot be opened. Enter new %s: ", prompt->File, run->State.Filename,
                  prompt->New_Name);
        if (ReadNewFilename(run))
            return;
    }
    FatalError(&run->Messages, prompt->Fatal_Code, "%s file %s cannot be opened.\n", prompt->File,
               run->State.Filename);
}

void OpenInputFile(RunContext *run)
{
    for (;;) {
        /* Binary mode everywhere: the reader finds the line ends itself,
           so both platforms read a file the same way. Only a regular file:
           a directory, a device (/dev/zero never ends, CON waits for the
           keyboard) or a FIFO (which cannot be read twice, and blocks
           without a writer) is no input. */
        run->State.Input_File = run->Files->Open_Input(run->State.Filename);
        if (run->State.Input_File)
            return;
        AskForNewFilename(run, &Input_Prompt);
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
    char *name = run->State.Filename;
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
            FatalError(&run->Messages, VORLAXE_E_SAME_FILE,
                       "Input and output filenames (%s) are the same.\n", name);
    }
    strcat(name, ".");
    strcat(name, extension);
}

/* The output name without its appended extension, for the same-file message. */
[[noreturn]] static void RefuseSameFile(RunContext *run)
{
    size_t length = strlen(run->State.Filename);
    size_t ext_length = strlen(run->Settings.Extension);
    /* A name given with --output is shown as given. */
    if (!run->Output_Name && length > ext_length &&
        run->State.Filename[length - ext_length - 1] == '.' &&
        strcmp(run->State.Filename + length - ext_length, run->Settings.Extension) == 0)
        run->State.Filename[length - ext_length - 1] = '\0';
    FatalError(&run->Messages, VORLAXE_E_SAME_FILE,
               "Input and output filenames (%s) are the same.\n", run->State.Filename);
}

void OpenOutputFile(RunContext *run)
{
    const FileAccess *files = run->Files;
    if (!run->Output && !(run->Output = files->New_Output()))
        FatalError(&run->Messages, VORLAXE_E_OUT_OF_MEMORY, "Can't allocate memory.\n");
    for (;;) {
        /* The image replaces the output: make sure this is not the input
           under another name (a link, or a spelling the names test misses). */
        if (run->State.Input_File &&
            files->Is_Open_File(run->State.Filename, run->State.Input_File))
            RefuseSameFile(run);
        for (size_t i = 0; i < run->Input_Count; i++)
            if (run->Inputs[i].File &&
                files->Is_Open_File(run->State.Filename, run->Inputs[i].File))
                RefuseSameFile(run);
        /* --output names the null device: written to as it is, so a run
           can check its input and leave no image. */
        if (run->Output_Name && files->Prepare_Null_Device(run->Output, run->State.Filename)) {
            run->State.Output_Created = true;
            return;
        }
        /* Nothing existing is touched here: the image goes into a new
           temporary file that replaces the output once the run completes,
           so a run that fails leaves the previous output as it was. */
        if (files->Prepare(run->Output, run->State.Filename,
                           run->Umask_Known ? &run->Umask : nullptr)) {
            run->State.Output_Created = true;
            return;
        }
        AskForNewFilename(run, &Output_Prompt);
    }
}

/* ------------------------------------------------------------------------
 * Between the passes
 * ---------------------------------------------------------------------- */

/* --crc-at-end without -l: the value follows the last data byte, in
   bytes of its own, rather than over the data's last bytes. An image that
   would pass FFFFFFFF stays as it is; the check step then finds data in
   the value's place and says so. */
static void GrowForCheckAtEnd(RunContext *run)
{
    uint32_t size = CheckValueSize(run->Settings.Check_Method);
    if (!run->Settings.Check_At_End || (uint64_t)run->State.Highest_Address + size > 0xFFFFFFFFu)
        return;
    run->State.Max_Length += size;
    run->State.Highest_Address += size;
}

void Allocate_Memory_and_Rewind(RunContext *run)
{
    run->State.Records_Start = run->State.Lowest_Address;
    if (run->Settings.Starting_Address_Set)
        run->State.Lowest_Address = run->Settings.Starting_Address;
    run->State.Starting_Address = run->State.Lowest_Address;

    if (run->Settings.Max_Length_Set) {
        /* An end past FFFFFFFF would wrap to a low address: the records
           would all be skipped, or land at the wrong offsets. */
        if (run->State.Max_Length &&
            (uint64_t)run->State.Lowest_Address + run->State.Max_Length - 1 > 0xFFFFFFFFu)
            FatalError(&run->Messages, VORLAXE_E_IMAGE_PAST_TOP,
                       "Image of length %08X from %08X would pass address FFFFFFFF.\n",
                       run->State.Max_Length, run->State.Lowest_Address);
        run->State.Highest_Address = run->State.Max_Length + run->State.Lowest_Address - 1;
    } else if (run->No_Data_Records) {
        run->State.Max_Length = 0;
        run->State.Highest_Address = run->State.Lowest_Address - 1;
    } else {
        /* A start more than one above the data would wrap the length to
           nearly 4 GiB of pad bytes: refuse it before allocating anything. */
        if (run->State.Lowest_Address > run->State.Highest_Address &&
            run->State.Lowest_Address - run->State.Highest_Address > 1)
            FatalError(&run->Messages, VORLAXE_E_START_ABOVE_DATA,
                       "Starting address %08X is above the highest address %08X.\n",
                       run->State.Lowest_Address, run->State.Highest_Address);
        run->State.Max_Length = run->State.Highest_Address - run->State.Lowest_Address + 1;
        /* 0 to FFFFFFFF is 2^32 bytes, one more than a length can hold. */
        if (run->State.Max_Length == 0 && run->State.Lowest_Address <= run->State.Highest_Address)
            FatalError(&run->Messages, VORLAXE_E_OUT_OF_MEMORY, "Can't allocate memory.\n");
        GrowForCheckAtEnd(run);
    }

    OutPrintf(&run->Messages, "Allocate_Memory_and_Rewind:\n");
    OutPrintf(&run->Messages, "Lowest address:   %08X\n", run->State.Lowest_Address);
    OutPrintf(&run->Messages, "Highest address:  %08X\n", run->State.Highest_Address);
    OutPrintf(&run->Messages, "Starting address: %08X\n", run->State.Starting_Address);
    OutPrintf(&run->Messages, "Max Length:       %u\n\n", run->State.Max_Length);

    if (run->State.Max_Length) {
        run->State.Memory_Block = (uint8_t *)malloc(run->State.Max_Length);
        if (!run->State.Memory_Block)
            FatalError(&run->Messages, VORLAXE_E_OUT_OF_MEMORY, "Can't allocate memory.\n");
        AdviseLargePages(run->State.Memory_Block, run->State.Max_Length);
        /* Pass 2 fills the image itself, part by part, right before its
           data lands there: one input's in chunks, or a merge's inputs
           each its own region. */
        bool unfilled = run->Merge ? LeaveMergedImageUnfilled(run)
                                   : LeaveImageUnfilled(&run->Reader, 0, run->State.Max_Length);
        if (!unfilled)
            FillSideBySide(run->State.Memory_Block, run->State.Max_Length,
                           (int)(run->Settings.Pad_Byte & 0xFF),
                           run->Split ? run->Split->Thread_Starts_Left
                                      : run->Reader.Split.Thread_Starts_Left);
    }
    if (run->State.Input_File)
        rewind(run->State.Input_File);
}

/* ------------------------------------------------------------------------
 * Output
 * ---------------------------------------------------------------------- */

[[noreturn]] static void OutputWriteFailed(RunContext *run)
{
    if (run->Output_To_Stdout)
        FatalError(&run->Messages, VORLAXE_E_STDOUT_WRITE, "Standard output cannot be written.\n");
    FatalError(&run->Messages, VORLAXE_E_OUTPUT_WRITE, "Output file %s cannot be written.\n",
               run->State.Filename);
}

/* In pieces of at most 1 GiB: the Windows C runtimes count a write's bytes
   in an int, and one fwrite of an image of 2 GiB or more fails there. */
static void WriteBytes(RunContext *run, const void *bytes, size_t length)
{
    const size_t piece_max = (size_t)1 << 30;
    for (size_t done = 0; done < length;) {
        size_t piece = length - done < piece_max ? length - done : piece_max;
        if (fwrite((const uint8_t *)bytes + done, 1, piece, run->State.Output_File) != piece)
            OutputWriteFailed(run);
        done += piece;
    }
}

/* The block fill, written from one small block however large it is, so
   a big block size costs no memory. A function of its own: the block is
   on the stack only in a run that has a fill (the others' deeper calls
   would otherwise reach pages below it that are new to the process). */
static void WriteBlockFill(RunContext *run, uint32_t fill_length)
{
    uint8_t fill[1 << 14];
    memset(fill, (int)(run->Settings.Pad_Byte & 0xFF), sizeof fill);
    for (uint32_t left = fill_length; left;) {
        uint32_t piece = left < sizeof fill ? left : (uint32_t)sizeof fill;
        WriteBytes(run, fill, piece);
        left -= piece;
    }
}

/* The library's output: the image itself, grown by the block fill, handed
   to the caller instead of written. */
static void KeepImageInMemory(RunContext *run, uint32_t fill_length)
{
    size_t size = (size_t)run->State.Max_Length + fill_length;
    unsigned char *image = run->State.Memory_Block;
    run->State.Memory_Block = nullptr;
    if (!image || fill_length) {
        /* At least one byte: an empty output is an empty image, not none. */
        unsigned char *grown = (unsigned char *)realloc(image, size ? size : 1);
        if (!grown) {
            free(image);
            FatalError(&run->Messages, VORLAXE_E_OUT_OF_MEMORY, "Can't allocate memory.\n");
        }
        image = grown;
        memset(image + run->State.Max_Length, (int)(run->Settings.Pad_Byte & 0xFF), fill_length);
    }
    run->Image = image;
    run->Image_Size = size;
}

void WriteOutputImage(RunContext *run)
{
    /* A block size of 0 has no multiple to round up to: no block fill. */
    uint32_t fill_length = 0;
    if (run->Settings.Minimum_Block_Size_Set && run->Settings.Minimum_Block_Size != 0) {
        fill_length = run->State.Max_Length % run->Settings.Minimum_Block_Size;
        if (fill_length)
            fill_length = run->Settings.Minimum_Block_Size - fill_length;
    }
    run->Output_Size = (uint64_t)run->State.Max_Length + fill_length;

    if (run->In_Memory) {
        KeepImageInMemory(run, fill_length);
    } else {
        /* The temporary file; or, where the folder could take none, the
           output itself, truncated only now that the image is complete,
           and not at all when the file-size limit would cut it short. */
        if (!run->Output_To_Stdout && !run->Files->Fits(run->Output, run->Output_Size))
            OutputWriteFailed(run);
        run->State.Output_File = run->Output_To_Stdout ? stdout : run->Files->Stream(run->Output);
        if (!run->State.Output_File)
            OutputWriteFailed(run);
        /* Pass 2 may have written the first part already: the rest goes
           after it (or, where the stream cannot move there, all of it). */
        uint64_t early = run->Image_Written_Early;
        if (early && !run->Files->Seek(run->State.Output_File, early))
            early = 0;
        WriteBytes(run, run->State.Memory_Block + early, (size_t)(run->State.Max_Length - early));
        free(run->State.Memory_Block);
        run->State.Memory_Block = nullptr;
        if (fill_length)
            WriteBlockFill(run, fill_length);
    }
    if (fill_length == 0)
        return;

    run->State.Block_Pad_Length = fill_length;
    if (run->Settings.Max_Length_Set)
        OutPrintf(&run->Messages, "Attention Max Length changed by Minimum Block Size\n");
    run->State.Max_Length += run->State.Block_Pad_Length;
    run->State.Highest_Address += run->State.Block_Pad_Length;
    OutPrintf(&run->Messages, "Extended\nHighest address:  %08X\n", run->State.Highest_Address);
    OutPrintf(&run->Messages, "Max Length:       %u\n\n", run->State.Max_Length);
}

/* ------------------------------------------------------------------------
 * The run
 * ---------------------------------------------------------------------- */

bool InitRunContext(RunContext *run, FILE *out_file, FILE *err_file)
{
    memset(run, 0, sizeof *run);
    InitConversionSettings(&run->Settings);
    bool ready = OpenMessageStreams(&run->Messages, out_file, err_file);
    InitRunReader(&run->Reader, &run->Messages, &run->Settings, &run->State);
    return ready;
}

void FreeRunContext(RunContext *run)
{
    CloseRecordInput(&run->Reader);
    ReleaseMergedInputs(run);
    CloseMessageStreams(&run->Messages);
    if (run->Output)
        run->Files->Free_Output(run->Output);
    run->Output = nullptr;
}

/* --strict asks for what -b and -c give: no prompt, every checksum
   verified and the run failed by a wrong one. */
static void TakeStrictImplications(ConversionSettings *settings)
{
    if (!settings->Strict)
        return;
    settings->Batch_Mode = true;
    settings->Verify_Checksums = true;
}

/* The console tool's standard input, read whole: the input the passes
   read as the library's bytes. */
static void ReadStandardInput(RunContext *run)
{
    if (run->Stdin_Is_Terminal) /* an image is not typed in */
        Usage(&run->Messages, &run->Settings);
    size_t size = 0;
    StreamRead read = run->Files->Read_Standard_Input(&run->Stdin_Bytes, &size);
    if (read == STREAM_NO_MEMORY)
        FatalError(&run->Messages, VORLAXE_E_OUT_OF_MEMORY, "Can't allocate memory.\n");
    if (read == STREAM_FAILED)
        FatalError(&run->Messages, VORLAXE_E_READ_ERROR,
                   "Error occurred while reading from file\n");
    run->Hex = run->Stdin_Bytes;
    run->Hex_Size = size;
}

/* The command line's file name (a merge's first input stands in for it)
   and the output name, which a name too long refuses. */
static void TakeFileName(RunContext *run, const char *name)
{
    if (NameLength(name) >= FILENAME_LIMIT ||
        (run->Output_Name && NameLength(run->Output_Name) >= FILENAME_LIMIT))
        FatalError(&run->Messages, VORLAXE_E_FILENAME_LENGTH,
                   "filename length exceeds %d characters.\n", FILENAME_LIMIT);
    strcpy(run->State.Filename, name);
}

static const char Banner[] = "Vorlaxe v" CORE_VERSION_TEXT ", Intel HEX to binary converter\n\n";

/* Banner, options, the file name and the files: the steps before pass 1.
   Gives the passes their input. */
static void BeginRun(RunContext *run, int argc, char **argv, RecordInput *input)
{
    OutPuts(&run->Messages, Banner);

    strcpy(run->Settings.Extension, "bin");
    run->Settings.Strict = run->Strict;
    if (run->Given_Settings)
        TakeSettings(&run->Messages, &run->Settings, run->Given_Settings);
    else
        ParseOptions(&run->Messages, &run->Settings, argc, argv, run->Crc_Names);
    if (argc < 2) /* no file name: entry 0 is not one */
        Usage(&run->Messages, &run->Settings);
    TakeStrictImplications(&run->Settings);
    /* From here on the options are read only; the run's own values start
       from them. */
    run->Options_Parsed = true;
    run->State.Max_Length = run->Settings.Max_Length;
    run->State.Check_Range_Start = run->Settings.Check_Range_Start;
    run->State.Check_Range_End = run->Settings.Check_Range_End;

    if (run->Merge)
        CheckMergedInputs(run);
    TakeFileName(run, argv[argc - 1]);

    *input = RecordInput{};
    if (run->In_Memory) {
        input->Bytes = run->Hex;
        input->Size = run->Hex_Size;
        MakeOutputFilename(run, run->Settings.Extension);
    } else {
        /* A run on files without the program's table of them: no file can
           be opened. */
        if (!run->Files)
            FatalError(&run->Messages, VORLAXE_E_INPUT_UNOPENABLE,
                       "Input file %s cannot be opened.\n", run->State.Filename);
        if (run->Merge) {
            OpenMergedInputs(run);
        } else if (run->Input_From_Stdin) {
            ReadStandardInput(run);
        } else {
            OpenInputFile(run);
            strcpy(run->Input_Name, run->State.Filename);
        }
        /* From here on State.Filename names the output, as the prompt and
           every message about the output take it. */
        if (run->Output_Name)
            strcpy(run->State.Filename, run->Output_Name);
        else if (!run->Output_To_Stdout)
            MakeOutputFilename(run, run->Settings.Extension);
        if (!run->Output_To_Stdout)
            OpenOutputFile(run);
        input->File = run->State.Input_File;
        input->Files = run->Files;
        input->Bytes = run->Hex;
        input->Size = run->Hex_Size;
    }
}

/* The image may go into the temporary file while pass 2 still reads (the
   output written in place is only ever written once the image is
   complete), up to where a forced or check value will be stored after
   pass 2. */
static bool WritesImageEarly(const RunContext *run)
{
    return !run->In_Memory && run->Output && run->Files->Writes_Early(run->Output);
}

static uint64_t EarlyWriteLimit(const RunContext *run)
{
    /* The value at the end takes at most four bytes. */
    if (run->Settings.Check_At_End)
        return run->State.Max_Length > 4 ? run->State.Max_Length - 4 : 0;
    if (!run->Settings.Force_Value_Set && !run->Settings.Check_Address_Set)
        return UINT64_MAX;
    if (run->Settings.Check_Address < run->State.Lowest_Address)
        return 0;
    return (uint64_t)run->Settings.Check_Address - run->State.Lowest_Address;
}

static bool WriteImageEarly(void *context, uint64_t offset, const void *bytes, size_t size)
{
    const RunContext *run = (const RunContext *)context;
    return run->Files->Write_At(run->Output, offset, bytes, size);
}

EarlyImageWriter RunEarlyWriter(RunContext *run)
{
    if (!WritesImageEarly(run))
        return EarlyImageWriter{};
    return EarlyImageWriter{WriteImageEarly, run, EarlyWriteLimit(run)};
}

void CheckFloorAndCeiling(RunContext *run)
{
    if (run->Settings.Floor_Address_Set && run->Settings.Ceiling_Address_Set &&
        run->Settings.Floor_Address >= run->Settings.Ceiling_Address)
        FatalError(&run->Messages, VORLAXE_E_FLOOR_CEILING,
                   "Floor address %08X higher than Ceiling address %08X\n",
                   run->Settings.Floor_Address, run->Settings.Ceiling_Address);
}

void ReportNoData(RunContext *run)
{
    /* Under --strict an image that holds nothing of the input is no
       conversion: pass 2 still runs for what it finds. */
    if (run->Settings.Strict)
        InputErrorPrintf(&run->Messages, VORLAXE_E_NO_DATA, NO_PLACE,
                         "No data records found in the input file.\n");
    else
        ErrPrintf(&run->Messages, VORLAXE_W_NO_DATA, "No data records found in the input file.\n");
}

void KeepScannedRange(RunContext *run, bool data_found)
{
    run->No_Data_Records = !data_found;
    run->Data_Found = data_found;
    run->Data_Lowest = run->State.Lowest_Address;
    run->Data_Highest = run->State.Highest_Address;
    if (!data_found) {
        /* Nothing to place: rather than two stray pad bytes, an empty image
           at the -s address (0 without it). */
        run->State.Lowest_Address = run->Settings.Starting_Address;
        run->State.Highest_Address = run->State.Lowest_Address - 1;
    }
}

void InitInputReader(RunContext *run, RunReader *reader, const char *name)
{
    InitRunReader(reader, &run->Messages, &run->Settings, &run->State);
    if (run->Split)
        reader->Split = *run->Split;
    reader->Map = run->Map;
    reader->Input_Name = name;
}

void PrepareImage(RunContext *run)
{
    Allocate_Memory_and_Rewind(run);
    run->Image_Placed = true;
    run->Base_Address = run->State.Lowest_Address;
    if (run->Between_Passes)
        run->Between_Passes(run->Between_Passes_Context);
}

/* Both passes read the same bytes, so they count the same lines: kept
   beside the comparison of the readings as a check that needs no digest
   (and that covers the library's bytes in memory too). */
void CheckLinesCounted(RunContext *run, int64_t scanned, int64_t placed)
{
    if (placed != scanned)
        FatalError(&run->Messages, VORLAXE_E_READ_ERROR,
                   "Error occurred while reading from file\n");
}

/* Pass 1, the image between the passes, pass 2. */
static void ReadRecords(RunContext *run, const RecordInput *input)
{
    run->State.Lowest_Address = 0xFFFFFFFF;
    run->State.Highest_Address = 0;
    run->State.Records_Start = 0;
    if (run->Merge) {
        ReadMergedRecords(run);
        return;
    }
    RunReader *reader = &run->Reader;
    InitInputReader(run, reader, run->Input_Name);
    if (!OpenRecordInput(reader, input))
        FatalError(&run->Messages, VORLAXE_E_OUT_OF_MEMORY, "Can't allocate memory.\n");
    CheckFloorAndCeiling(run);

    ScanRecords(reader);
    run->Start = reader->Start;
    int64_t scanned_lines = reader->Line_Number;
    if (reader->Records_Kept == 0)
        ReportNoData(run);
    KeepScannedRange(run, reader->Records_Kept != 0);

    PrepareImage(run);
    reader->Early_Writer = RunEarlyWriter(run);
    /* Pass 2 ends the run when it did not read what pass 1 read. */
    PlaceRecords(reader);
    run->Image_Written_Early = reader->Plan.Placed ? reader->Written_Early : 0;
    CheckLinesCounted(run, scanned_lines, reader->Line_Number);
    CloseRecordInput(reader);
}

/* --strict after errors: nothing is written (pass 2's early writes went
   only to the temporary file, which the run's end removes; an output
   written in place is not touched before this point), status 1. */
static int RefuseStrictImage(RunContext *run)
{
    if (run->State.Checksum_Error)
        ErrPrintf(&run->Messages, VORLAXE_E_CHECKSUM_SUMMARY, "Checksum error detected.\n");
    run->Strict_Refused = true;
    return 1;
}

/* Everything from the banner to the status; a fatal error throws out of
   it. */
static int ConvertFile(RunContext *run, int argc, char **argv)
{
    RecordInput input;
    BeginRun(run, argc, argv, &input);
    ReadRecords(run, &input);

    OutPrintf(&run->Messages, "Binary file start = %08X\n", run->State.Lowest_Address);
    OutPrintf(&run->Messages, "Records start     = %08X\n", run->State.Records_Start);
    OutPrintf(&run->Messages, "Highest address   = %08X\n", run->State.Highest_Address);
    OutPrintf(&run->Messages, "Pad Byte          = %X\n", run->Settings.Pad_Byte);

    CheckData data = {run->Data_Found, run->Data_Lowest, run->Data_Highest};
    ApplyCheckOrForce(&run->Messages, &run->Settings, &run->State, &run->Stored, &data);
    if (run->Settings.Strict && run->Messages.Input_Errors)
        return RefuseStrictImage(run);
    WriteOutputImage(run);

    if (!run->In_Memory) {
        if (run->State.Input_File)
            fclose(run->State.Input_File);
        run->State.Input_File = nullptr;
        ReleaseMergedInputs(run);
        free(run->Stdin_Bytes);
        run->Stdin_Bytes = nullptr;
        /* Closed (a full disk often shows only there) and renamed over the
           output: from here on the new image is the output. */
        run->State.Output_File = nullptr;
        if (run->Output_To_Stdout ? fflush(stdout) != 0 || ferror(stdout)
                                  : !run->Files->Commit(run->Output))
            OutputWriteFailed(run);
        run->State.Output_Created = false;
    }
    run->Image_Ready = true;

    if (run->State.Checksum_Error && run->Settings.Verify_Checksums) {
        ErrPrintf(&run->Messages, VORLAXE_E_CHECKSUM_SUMMARY, "Checksum error detected.\n");
        return 1;
    }
    /* Malformed lines, ignored address records, a value not stored: the
       image is written, but it is not what the file and options meant. */
    return run->Messages.Input_Errors ? 1 : 0;
}

/* What a later run in the session sees of this one: the options as far as
   they were parsed, with the check range and the image length as this run
   left them, and a checksum error ever reported. */
static void KeepForLaterRuns(const RunContext *run, ConversionSession *session)
{
    session->Settings = run->Settings;
    if (run->Options_Parsed) {
        session->Settings.Max_Length = run->State.Max_Length;
        session->Settings.Check_Range_Start = run->State.Check_Range_Start;
        session->Settings.Check_Range_End = run->State.Check_Range_End;
    }
    session->Checksum_Error = run->State.Checksum_Error;
}

int RunConversion(RunContext *run, ConversionSession *session, int argc, char **argv,
                  RunOutcome *outcome)
{
    run->Settings = session->Settings;
    run->Options_Parsed = false;
    run->State.Checksum_Error = session->Checksum_Error;
    int status;
    try {
        status = ConvertFile(run, argc, argv);
    } catch (const FatalRunError &) {
        status = run->Strict ? 2 : 1;
    } catch (const std::bad_alloc &) {
        EndInputMessages(run);
        NoteFatalMessage(&run->Messages, VORLAXE_E_OUT_OF_MEMORY, "Can't allocate memory.\n");
        status = run->Strict ? 2 : 1;
    }
    EndInputMessages(run); /* a merge's pass that ended the run */
    if (!run->Image_Ready)
        ReleaseRunResources(run, true);
    FlushMessages(&run->Messages);
    KeepForLaterRuns(run, session);
    if (outcome) {
        outcome->Status = status;
        outcome->Image_Written = run->Image_Ready;
        const char *message = run->Image_Ready || run->Strict_Refused
                                  ? (status ? run->Messages.First_Input_Error : "")
                                  : run->Messages.Fatal_Message;
        strcpy(outcome->Message, message);
    }
    return status;
}

int ParseRunOptions(RunContext *run, ConversionSession *session, int argc, char **argv)
{
    run->Settings = session->Settings;
    try {
        OutPuts(&run->Messages, Banner);
        run->Settings.Strict = run->Strict;
        ParseOptions(&run->Messages, &run->Settings, argc, argv, run->Crc_Names);
        if (argc < 2)
            Usage(&run->Messages, &run->Settings);
    } catch (const FatalRunError &) {
        FlushMessages(&run->Messages);
        return run->Strict ? 2 : 1;
    }
    FlushMessages(&run->Messages);
    return 0;
}

/* The entry point of the last start record, as the result holds it. */
static void DescribeStart(const StartRecord *start, vorlaxe_conversion *result)
{
    bool segment = start->Kind == START_SEGMENT;
    if (!segment && start->Kind != START_LINEAR)
        return;
    result->start_kind = segment ? VORLAXE_START_SEGMENT : VORLAXE_START_LINEAR;
    result->start_segment = segment ? start->Value >> 16 : 0;
    result->start_offset = segment ? start->Value & 0xFFFF : 0;
    result->start_address = segment ? (start->Value >> 16) * 16 + (start->Value & 0xFFFF)
                                    : start->Value;
    result->start_line = start->Line;
}

void DescribeRun(const RunContext *run, int status, vorlaxe_conversion *result)
{
    const vorlaxe_conversion init = VORLAXE_CONVERSION_INIT;
    *result = init;
    result->status = status;
    result->fatal = !run->Image_Ready && !run->Strict_Refused;
    result->usage_refusal = result->fatal && run->Messages.Fatal_Code == VORLAXE_E_USAGE;
    result->base_address = run->Image_Placed ? run->Base_Address : 0;
    result->has_data = run->Data_Found;
    result->lowest_address = run->Data_Found ? run->Data_Lowest : 0;
    result->highest_address = run->Data_Found ? run->Data_Highest : 0;
    result->stored_kind = run->Stored.Kind;
    result->stored_address = run->Stored.Address;
    result->stored_width = run->Stored.Width;
    result->stored_value = run->Stored.Value;
    DescribeStart(&run->Start, result);
}

void AttachCollected(vorlaxe_conversion *result, ImageMap *map, DiagnosticLog *log)
{
    if (map) {
        result->ranges = map->Ranges;
        result->range_count = map->Count;
        result->ranges_truncated = map->Truncated;
    }
    result->diagnostics = log->Entries;
    result->diagnostic_count = log->Count;
    result->diagnostic_total = log->Total;
    result->diagnostics_truncated = log->Truncated;
    result->internal = log->Texts;
    result->diagnostic_files = log->Files;
}
