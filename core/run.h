/*
 * run.h - one conversion run inside the core: its context and its steps,
 * in the order the run takes them. The front ends enter through
 * converter.h, other programs through vorlaxe.h.
 */
#ifndef VORLAXE_RUN_H
#define VORLAXE_RUN_H

#include <cstddef>
#include <cstdint>

#include "check.h"
#include "console.h"
#include "converter.h"
#include "file_access.h"
#include "image_map.h"
#include "passes.h"
#include "records.h"
#include "settings.h"

/* The core's version as the banner and vorlaxe_version() give it: the
   major and minor number of the project's version ("2.5"). */
#define CORE_VERSION_TEXT                                                                          \
    VERSION_DIGITS(VORLAXE_VERSION_MAJOR) "." VERSION_DIGITS(VORLAXE_VERSION_MINOR)
#define VERSION_DIGITS(number) VERSION_DIGITS_OF(number)
#define VERSION_DIGITS_OF(number) #number

/* One input of a merge (the console tool's --merge files, the library's
   vorlaxe_input), as its caller gives it: the name, which begins every
   message of the passes over it, and for the library its bytes. */
struct RunInput {
    const char *Name;
    const unsigned char *Hex;
    size_t Hex_Size;
    FILE *File;            /* a run on files: opened before pass 1, closed by the run */
    int64_t Scanned_Lines; /* pass 1's lines, which pass 2 must count too */
    /* The image offsets [begin, end) where pass 2 can place its bytes
       (PlacedExtent; begin >= end: none), for the image's fill. */
    uint64_t Extent_Begin, Extent_End;
};

/* Everything one run reads and writes: owned by whoever starts the run,
   passed down to every step. Runs with contexts of their own share
   nothing and may run side by side. */
struct RunContext {
    ConversionSettings Settings; /* the options: the session's, then this run's parse */
    bool Options_Parsed;         /* the parse completed: State holds what the run derives */
    ConversionState State;
    MessageStreams Messages;
    RunReader Reader; /* reads Settings and State */
    /* The library's run: the input is these bytes instead of a file, and
       the image is handed over in Image instead of written. */
    bool In_Memory;
    const unsigned char *Hex;
    size_t Hex_Size;
    unsigned char *Image; /* the output's bytes (malloc'ed), for the caller to free */
    size_t Image_Size;
    bool Image_Ready;     /* the run completed: Image is the output */
    bool No_Data_Records; /* pass 1 kept no data record */
    /* The files of a run that converts files, as the program supplies
       them (SystemFiles, core/files/); null for the library's runs. */
    const FileAccess *Files;
    OutputFile *Output; /* the temporary file that becomes the output when the run completes */
    uint64_t Image_Written_Early; /* image bytes from offset 0 on already in that file */
    ImageMap *Map;                /* null, or where pass 2 notes the ranges it placed */
    /* The typed call's options, taken instead of the parse of the vector
       (which then only names the file); null: the vector's. */
    const ConversionSettings *Given_Settings;
    /* What the run found, for the library's result. */
    bool Data_Found; /* pass 1 kept data records: the next two hold */
    uint32_t Data_Lowest, Data_Highest;
    bool Image_Placed;     /* the image between the passes was set up: Base_Address holds */
    uint32_t Base_Address; /* the address of image byte 0 */
    StoredValue Stored;    /* what the check step stored */
    uint64_t Output_Size;  /* bytes of the output (image and block fill) once written */
    /* The tests' chunking and thread starts for the passes instead of the
       run's own (null). */
    const ParallelSplit *Split;
    /* The tests' stand-in for a file rewritten between the passes: called
       once pass 1 is done and the input rewound (null: nothing). */
    void (*Between_Passes)(void *context);
    void *Between_Passes_Context;
    /* The input's name as given (State.Filename names the output once the
       input is open), for the message that it changed. */
    char Input_Name[FILENAME_BUFFER_SIZE];
    /* The console tool's --output and its umask (see RunRequest in
       converter.h). */
    const char *Output_Name;
    bool Output_To_Stdout;
    bool Umask_Known;
    unsigned Umask;
    /* The parse takes --crc=NAME and --crc-at-end (the console tool, the
       typed parse). */
    bool Crc_Names;
    /* --strict, the request's or the typed call's: Settings.Strict once
       the parse begins, and the statuses of a run that fails. */
    bool Strict;
    bool Strict_Refused; /* the passes ended, but with errors: no output */
    /* Pass 1's last start record, for the result. */
    StartRecord Start;
    /* The console tool's standard input as the input (see RunRequest), and
       its bytes once read (malloc'ed, the run's). */
    bool Input_From_Stdin;
    bool Stdin_Is_Terminal;
    unsigned char *Stdin_Bytes;
    /* A merge: these inputs (the caller's array), in order, each read as
       if it were alone by a reader of its own (Input_Readers, the run's;
       Reader is then not used), into one image; the command line's file
       name only stands in for the first. */
    bool Merge;
    RunInput *Inputs;
    size_t Input_Count;
    RunReader *Input_Readers;
    /* A merge's map of image offsets written, shared by every input's
       pass 2: an offset written twice is an overlap, whatever it held. */
    uint64_t *Written_Bits;
};

/* Sets up a run reading the file named on the command line and writing
   next to it, messages to out_file and err_file (null: into memory); a run
   on files needs its Files too. False when the message buffers cannot be
   had. */
bool InitRunContext(RunContext *run, FILE *out_file, FILE *err_file);
/* Releases the context's buffers (not a handed-over Image). */
void FreeRunContext(RunContext *run);

/* The whole run on an initialised context, starting from what the
   session holds and leaving in it what a later run sees; returns the
   status. Never throws. outcome may be null. */
int RunConversion(RunContext *run, ConversionSession *session, int argc, char **argv,
                  RunOutcome *outcome);
/* What a finished run found, as the typed result holds it (status, fatal,
   usage refusal, addresses, stored value); the image, the texts, the map
   and the diagnostics are the caller's to add. */
void DescribeRun(const RunContext *run, int status, vorlaxe_conversion *result);
/* Hands what the run collected (map may be null) over to the result. */
void AttachCollected(vorlaxe_conversion *result, ImageMap *map, DiagnosticLog *log);

/* Only the first steps of a run: the banner and the parse of the options
   into run->Settings, from what the session holds. Returns 0, or 1 after
   the refusal's message. */
int ParseRunOptions(RunContext *run, ConversionSession *session, int argc, char **argv);

/* The steps of the run, in the order RunConversion calls them. */
void OpenInputFile(RunContext *run);
void MakeOutputFilename(RunContext *run, const char *extension);
void OpenOutputFile(RunContext *run);
void Allocate_Memory_and_Rewind(RunContext *run);
void WriteOutputImage(RunContext *run);

/* What the passes of one input and a merge share (run.cpp): a fresh
   reader of the input named name on the run's settings, state, messages,
   map and split; the floor above the ceiling refused, the no-data
   message, the range pass 1 found kept for the result (none: the empty
   image at the -s address); the image made between the passes (its base
   kept for the result, then the tests' hook); the early writer of pass 2
   into the output (none: Write null); and the check that pass 2 counted
   the lines pass 1 did. */
void InitInputReader(RunContext *run, RunReader *reader, const char *name);
void CheckFloorAndCeiling(RunContext *run);
void ReportNoData(RunContext *run);
void KeepScannedRange(RunContext *run, bool data_found);
void PrepareImage(RunContext *run);
EarlyImageWriter RunEarlyWriter(RunContext *run);
void CheckLinesCounted(RunContext *run, int64_t scanned, int64_t placed);

/* A merge (merge.cpp): its inputs' count and names checked (the usage
   text for none) before anything is opened; every input file opened
   before pass 1 ("Input file NAME cannot be opened.", no prompt); the
   passes over every input, the image between them; the messages of the
   passes over input i prefixed with its name (BeginInputMessages) and
   no longer (EndInputMessages, safe at any point); the inputs' files and
   readers released (safe twice). */
void CheckMergedInputs(RunContext *run);
void OpenMergedInputs(RunContext *run);
void ReadMergedRecords(RunContext *run);
/* Between a merge's passes (Allocate_Memory_and_Rewind): true when the
   image is left to the inputs' passes 2 to fill, each its own region;
   false: the run fills it. */
bool LeaveMergedImageUnfilled(RunContext *run);
void BeginInputMessages(RunContext *run, size_t i);
void EndInputMessages(RunContext *run);
void ReleaseMergedInputs(RunContext *run);

/* Closes both files and releases the image and the input block; with
   remove_output, discards the output this run prepared (its temporary
   file; an old output stays as it was). Safe to call at any point and more
   than once. */
void ReleaseRunResources(RunContext *run, bool remove_output);

#endif
