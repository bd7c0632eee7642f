/*
 * run.h - one conversion run inside the core: its working context and its
 * steps, in the order the run takes them. The front ends enter through
 * converter.h, other programs through vorlaxe.h.
 */
#ifndef VORLAXE_RUN_H
#define VORLAXE_RUN_H

#include <cstddef>
#include <cstdint>

#include "console.h"
#include "converter.h"
#include "image_map.h"
#include "output_file.h"
#include "records.h"

/* Everything one run works with besides the process-wide settings and
   state: owned by whoever starts the run, passed down to every step. */
struct RunContext {
    MessageStreams Messages;
    RecordReaderState Reader;
    /* The library's run: the input is these bytes instead of a file, and
       the image is handed over in Image instead of written. */
    bool In_Memory;
    const unsigned char *Hex;
    size_t Hex_Size;
    unsigned char *Image; /* the output's bytes (malloc'ed), for the caller to free */
    size_t Image_Size;
    bool Image_Ready;     /* the run completed: Image is the output */
    bool No_Data_Records; /* pass 1 kept no data record */
    OutputFile Output;    /* the temporary file that becomes the output when the run completes */
    uint64_t Image_Written_Early; /* image bytes from offset 0 on already in that file */
    ImageMap *Map;                /* null, or where pass 2 notes the ranges it placed */
    /* The tests' chunking and thread starts for the passes instead of the
       run's own (null). */
    const ParallelSplit *Split;
    /* The console tool's --output (see RunRequest in converter.h). */
    const char *Output_Name;
    bool Output_To_Stdout;
};

/* Sets up a run reading the file named on the command line and writing
   next to it, messages to out_file and err_file (null: into memory). False
   when the message buffers cannot be had. */
bool InitRunContext(RunContext *run, FILE *out_file, FILE *err_file);
/* Releases the context's buffers (not a handed-over Image). */
void FreeRunContext(RunContext *run);

/* The whole run on an initialised context; returns the status. Never
   throws. outcome may be null. */
int RunConversion(RunContext *run, int argc, char **argv, RunOutcome *outcome);

/* Held for every run: the runs share the process-wide settings and state. */
struct CoreLockHold {
    CoreLockHold();
    ~CoreLockHold();
    CoreLockHold(const CoreLockHold &) = delete;
    CoreLockHold &operator=(const CoreLockHold &) = delete;
};

/* The steps of the run, in the order RunConversion calls them. */
void OpenInputFile(RunContext *run);
void MakeOutputFilename(RunContext *run, const char *extension);
void OpenOutputFile(RunContext *run);
void Allocate_Memory_and_Rewind(RunContext *run);
void WriteOutputImage(RunContext *run);

/* Closes both files and releases the image and the CRC table; with
   remove_output, discards the output this run prepared (its temporary
   file; an old output stays as it was). Safe to call at any point and more
   than once. */
void ReleaseRunResources(RunContext *run, bool remove_output);

#endif
