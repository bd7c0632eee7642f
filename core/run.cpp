/*
 * run.cpp - one conversion run: ConverterMain and the steps around the two
 * record passes (file naming and opening, the image between the passes, the
 * output image with its block fill, the summary and the status).
 */
#include "converter.h"

#include <cstdlib>
#include <cstring>

#include "check.h"
#include "console.h"
#include "options.h"
#include "platform.h"
#include "records.h"
#include "settings.h"

/* ------------------------------------------------------------------------
 * Resources of a run
 * ---------------------------------------------------------------------- */

void ReleaseRunResources(bool remove_output)
{
    if (State.Input_File) {
        fclose(State.Input_File);
        State.Input_File = nullptr;
    }
    if (State.Output_File) {
        fclose(State.Output_File);
        State.Output_File = nullptr;
    }
    if (remove_output && State.Output_Created)
        remove(State.Filename);
    State.Output_Created = false;
    free(State.Memory_Block);
    State.Memory_Block = nullptr;
    free(State.Crc_Table);
    State.Crc_Table = nullptr;
}

/* ------------------------------------------------------------------------
 * File names and opening
 * ---------------------------------------------------------------------- */

/* Reads a replacement name after a prompt. False when standard input gives
   no line (end of input, or no console at all, as in the window program):
   the caller then ends the run as in batch mode instead of asking forever. */
static bool ReadNewFilename(void)
{
    char line[FILENAME_LIMIT + 1];
    FlushMessages();
    if (!fgets(line, sizeof line, stdin))
        return false;
    size_t length = strlen(line);
    if (length && line[length - 1] == '\n') {
        line[--length] = '\0';
        if (length && line[length - 1] == '\r')
            line[--length] = '\0';
    } else if (length >= FILENAME_LIMIT) {
        FatalError("filename length exceeds %d characters.\n", FILENAME_LIMIT);
    }
    memcpy(State.Filename, line, length + 1);
    return true;
}

void OpenInputFile(void)
{
    for (;;) {
        /* Binary mode everywhere: the reader drops the CR of a CR LF itself,
           so both platforms read a file the same way. */
        State.Input_File = fopen(State.Filename, "rb");
        if (State.Input_File && OpenFileIsDirectory(State.Input_File)) {
            fclose(State.Input_File);
            State.Input_File = nullptr;
        }
        if (State.Input_File)
            return;
        if (Settings.Batch_Mode)
            FatalError("Input file %s cannot be opened.\n", State.Filename);
        ErrPrintf("Input file %s cannot be opened. Enter new filename: ", State.Filename);
        if (!ReadNewFilename())
            FatalError("Input file %s cannot be opened.\n", State.Filename);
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

void MakeOutputFilename(const char *extension)
{
    /* Only a dot in the last path component starts an extension: a dot in
       a folder name (v1.2/app) must not move the output out of the folder. */
    char *name = State.Filename;
    char *last_component = name;
    for (char *p = name; *p; p++)
        if (*p == '/' || *p == '\\')
            last_component = p + 1;
    char *dot = strrchr(last_component, '.');
    if (dot) {
        *dot = '\0';
        if (SameExtension(dot + 1, extension))
            FatalError("Input and output filenames (%s) are the same.\n", name);
    }
    strcat(name, ".");
    strcat(name, extension);
}

/* The output name without its appended extension, for the same-file message. */
static void RefuseSameFile(void)
{
    size_t length = strlen(State.Filename);
    size_t ext_length = strlen(Settings.Extension);
    if (length > ext_length && State.Filename[length - ext_length - 1] == '.' &&
        strcmp(State.Filename + length - ext_length, Settings.Extension) == 0)
        State.Filename[length - ext_length - 1] = '\0';
    FatalError("Input and output filenames (%s) are the same.\n", State.Filename);
}

void OpenOutputFile(void)
{
    for (;;) {
        /* Opening for writing truncates: make sure this is not the input
           under another name (a link, or a spelling the names test misses). */
        if (PathIsOpenFile(State.Filename, State.Input_File))
            RefuseSameFile();
        State.Output_File = fopen(State.Filename, "wb");
        if (State.Output_File) {
            State.Output_Created = true;
            return;
        }
        if (Settings.Batch_Mode)
            FatalError("Output file %s cannot be opened.\n", State.Filename);
        ErrPrintf("Output file %s cannot be opened. Enter new file name: ", State.Filename);
        if (!ReadNewFilename())
            FatalError("Output file %s cannot be opened.\n", State.Filename);
    }
}

/* ------------------------------------------------------------------------
 * Between the passes
 * ---------------------------------------------------------------------- */

/* Set by the run when pass 1 kept no data record: the image is then empty
   (or, with -l, pad bytes only) instead of a length computed from nothing. */
static bool No_Data_Records = false;

void Allocate_Memory_and_Rewind(void)
{
    State.Records_Start = State.Lowest_Address;
    if (Settings.Starting_Address_Set)
        State.Lowest_Address = Settings.Starting_Address;
    else
        Settings.Starting_Address = State.Lowest_Address;

    if (Settings.Max_Length_Set) {
        State.Highest_Address = State.Max_Length + State.Lowest_Address - 1;
    } else if (No_Data_Records) {
        State.Max_Length = 0;
        State.Highest_Address = State.Lowest_Address - 1;
    } else {
        /* A start more than one above the data would wrap the length to
           nearly 4 GiB of pad bytes: refuse it before allocating anything. */
        if (State.Lowest_Address > State.Highest_Address &&
            State.Lowest_Address - State.Highest_Address > 1)
            FatalError("Starting address %08X is above the highest address %08X.\n",
                       State.Lowest_Address, State.Highest_Address);
        State.Max_Length = State.Highest_Address - State.Lowest_Address + 1;
        /* 0 to FFFFFFFF is 2^32 bytes, one more than a length can hold. */
        if (State.Max_Length == 0 && State.Lowest_Address <= State.Highest_Address)
            FatalError("Can't allocate memory.\n");
    }

    OutPrintf("Allocate_Memory_and_Rewind:\n");
    OutPrintf("Lowest address:   %08X\n", State.Lowest_Address);
    OutPrintf("Highest address:  %08X\n", State.Highest_Address);
    OutPrintf("Starting address: %08X\n", Settings.Starting_Address);
    OutPrintf("Max Length:       %u\n\n", State.Max_Length);

    if (State.Max_Length) {
        State.Memory_Block = (uint8_t *)malloc(State.Max_Length);
        if (!State.Memory_Block)
            FatalError("Can't allocate memory.\n");
        AdviseLargePages(State.Memory_Block, State.Max_Length);
        memset(State.Memory_Block, (int)(Settings.Pad_Byte & 0xFF), State.Max_Length);
    }
    rewind(State.Input_File);
}

/* ------------------------------------------------------------------------
 * Output
 * ---------------------------------------------------------------------- */

[[noreturn]] static void OutputWriteFailed(void)
{
    FatalError("Output file %s cannot be written.\n", State.Filename);
}

static void WriteBytes(const void *bytes, size_t length)
{
    if (length && fwrite(bytes, 1, length, State.Output_File) != length)
        OutputWriteFailed();
}

void WriteOutputImage(void)
{
    WriteBytes(State.Memory_Block, State.Max_Length);
    free(State.Memory_Block);
    State.Memory_Block = nullptr;

    /* A block size of 0 has no multiple to round up to: no block fill. */
    if (!Settings.Minimum_Block_Size_Set || Settings.Minimum_Block_Size == 0)
        return;
    State.Block_Pad_Length = State.Max_Length % Settings.Minimum_Block_Size;
    if (State.Block_Pad_Length == 0)
        return;
    State.Block_Pad_Length = Settings.Minimum_Block_Size - State.Block_Pad_Length;

    /* The fill is written from one small block, however large it is, so a
       big block size costs no memory. */
    static uint8_t fill[1 << 16];
    memset(fill, (int)(Settings.Pad_Byte & 0xFF), sizeof fill);
    for (uint32_t left = State.Block_Pad_Length; left;) {
        uint32_t piece = left < sizeof fill ? left : (uint32_t)sizeof fill;
        WriteBytes(fill, piece);
        left -= piece;
    }

    if (Settings.Max_Length_Set)
        OutPrintf("Attention Max Length changed by Minimum Block Size\n");
    State.Max_Length += State.Block_Pad_Length;
    State.Highest_Address += State.Block_Pad_Length;
    OutPrintf("Extended\nHighest address:  %08X\n", State.Highest_Address);
    OutPrintf("Max Length:       %u\n\n", State.Max_Length);
}

/* ------------------------------------------------------------------------
 * The run
 * ---------------------------------------------------------------------- */

int ConverterMain(int argc, char **argv)
{
    OutPuts("Vorlaxe v2.5, Intel HEX to binary converter\n\n");

    strcpy(Settings.Extension, "bin");
    ParseOptions(argc, argv);
    if (argc < 2) /* no file name: entry 0 is not one */
        Usage();

    const char *name = argv[argc - 1];
    if (strlen(name) >= FILENAME_LIMIT)
        FatalError("filename length exceeds %d characters.\n", FILENAME_LIMIT);
    strcpy(State.Filename, name);

    OpenInputFile();
    MakeOutputFilename(Settings.Extension);
    OpenOutputFile();

    State.Lowest_Address = 0xFFFFFFFF;
    State.Highest_Address = 0;
    State.Records_Start = 0;
    State.Line_Number = 0;
    static RecordReaderState reader;
    InitRecordReaderState(&reader);

    if (Settings.Floor_Address_Set && Settings.Ceiling_Address_Set &&
        Settings.Floor_Address >= Settings.Ceiling_Address)
        FatalError("Floor address %08X higher than Ceiling address %08X\n", Settings.Floor_Address,
                   Settings.Ceiling_Address);

    ScanRecords(&reader);
    int32_t scanned_lines = State.Line_Number;
    No_Data_Records = reader.Records_Kept == 0;
    if (No_Data_Records) {
        /* Nothing to place: rather than two stray pad bytes, an empty image
           at the -s address (0 without it). */
        ErrPrintf("No data records found in the input file.\n");
        State.Lowest_Address = Settings.Starting_Address;
        State.Highest_Address = State.Lowest_Address - 1;
    }

    Allocate_Memory_and_Rewind();
    PlaceRecords(&reader);
    /* Both passes read the same bytes, so they count the same lines. A pipe
       cannot be rewound and a file may shrink between the passes: an image
       without the data pass 1 saw must not pass for a conversion. */
    if (State.Line_Number != scanned_lines)
        FatalError("Error occurred while reading from file\n");

    OutPrintf("Binary file start = %08X\n", State.Lowest_Address);
    OutPrintf("Records start     = %08X\n", State.Records_Start);
    OutPrintf("Highest address   = %08X\n", State.Highest_Address);
    OutPrintf("Pad Byte          = %X\n", Settings.Pad_Byte);

    ApplyCheckOrForce();
    WriteOutputImage();

    fclose(State.Input_File);
    State.Input_File = nullptr;
    FILE *output = State.Output_File;
    State.Output_File = nullptr;
    if (fclose(output) != 0) /* a full disk often shows only here */
        OutputWriteFailed();
    State.Output_Created = false;

    if (State.Checksum_Error && Settings.Verify_Checksums) {
        ErrPrintf("Checksum error detected.\n");
        FlushMessages();
        return 1;
    }
    FlushMessages();
    return 0;
}
