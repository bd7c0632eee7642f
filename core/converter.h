/*
 * converter.h - the entry of the conversion core for its front ends (the
 * console tool, the window program). Other programs use vorlaxe.h.
 *
 * A run is shaped like a console tool's main: options first, the Intel HEX
 * file name last, entry 0 not read. It returns the status the console tool
 * exits with: 0, or 1 after a fatal error (the run released what it held
 * and left no new output) or after input errors (the image was written).
 * Under --strict a fatal error is 2, and input errors leave no output. It
 * never ends the process.
 *
 * The front end owns the session its runs share: each run starts from the
 * options an earlier run in it left (the window program keeps one session
 * for all its conversions; the console tool converts once).
 */
#ifndef VORLAXE_CONVERTER_H
#define VORLAXE_CONVERTER_H

#include "console.h"
#include "crc_catalogue.h"
#include "options.h"
#include "settings.h"
#include "vorlaxe.h"

/* How a run ended, beyond its status: a front end shows a run that wrote
   its image apart from one that wrote none. */
struct RunOutcome {
    int Status;         /* what the run returns */
    bool Image_Written; /* the run completed and wrote its output */
    /* A fatal error's message, or for a completed run with status 1 the
       first message that made it so; each with its line break. "" else. */
    char Message[FATAL_MESSAGE_SIZE];
};

/* What the console tool's long options ask of a run besides its command
   line; all zero (or no request at all), the run is as the window
   program's. */
struct RunRequest {
    /* The output file instead of the name made from the input's (-e then
       has no effect); every rule of that output holds for it. Null: that
       name. */
    const char *Output_Name;
    /* The image to standard output once the run has completed, and no
       report there; no output file. */
    bool Output_To_Stdout;
    bool Quiet; /* no report on standard output */
    /* The process's umask, which a new output's bits are made from, as
       the tool read it at its start (POSIX). Not known: the run reads it
       from the system itself. */
    bool Umask_Known;
    unsigned Umask;
    /* --json: what the run returns, besides its messages. Null: nothing. */
    struct RunReport *Report;
    /* The command line's --crc=NAME and --crc-at-end are options of the
       run (ParseOptions' crc_names). */
    bool Crc_Names;
    /* --strict: see ConversionSettings; a fatal error is status 2, and an
       error of any other kind status 1 with no output written. */
    bool Strict;
    /* The file name "-" beside --output: the input is standard input, read
       whole into memory once the options are read (the command line's
       file name then only stands in for it); no prompt. Where standard
       input is a terminal the run is refused with the usage text. */
    bool Input_From_Stdin;
    bool Stdin_Is_Terminal;
    /* --merge: these files, in order, each read as if it were alone, into
       one image (Output_Name or Output_To_Stdout is set; nothing is
       prompted); the command line's file name only stands in for the
       first. Count 0: the run's one input is the command line's. */
    const char *const *Merge_Inputs;
    size_t Merge_Count;
};

/* What a run returns as values (the console tool's --json): the library's
   typed result, with no image or texts (they went to the files and the
   streams) and image_size the size of the output written; and that
   output's name. */
struct RunReport {
    vorlaxe_conversion Result;              /* free with vorlaxe_free_conversion */
    char Output_Name[FILENAME_BUFFER_SIZE]; /* "" when the run wrote no output file */
};

/* One run in the session (InitConversionSession makes a fresh one), on the
   standard streams, as request asks (null: nothing beyond the command
   line); fills the outcome unless it is null and returns the status. */
int ConvertInSession(ConversionSession *session, int argc, char **argv, const RunRequest *request,
                     RunOutcome *outcome);

#endif
