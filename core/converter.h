/*
 * converter.h - the entry of the conversion core for its front ends (the
 * console tool, the window program). Other programs use vorlaxe.h.
 *
 * ConverterMain is shaped like a console tool's main: options first, the
 * Intel HEX file name last, entry 0 not read. It returns the status the
 * console tool exits with: 0, or 1 after a fatal error (the run released
 * what it held and left no new output) or after input errors (the image was
 * written). It never ends the process.
 */
#ifndef VORLAXE_CONVERTER_H
#define VORLAXE_CONVERTER_H

#include "console.h"
#include "options.h"

/* How a run ended, beyond its status: a front end shows a run that wrote
   its image apart from one that wrote none. */
struct RunOutcome {
    int Status;         /* what ConverterMain returns */
    bool Image_Written; /* the run completed and wrote its output */
    /* A fatal error's message, or for a completed run with status 1 the
       first message that made it so; each with its line break. "" else. */
    char Message[FATAL_MESSAGE_SIZE];
};

/* What the console tool's long options ask of a run besides its command
   line; all zero, the run is as ConverterMain's. */
struct RunRequest {
    /* The output file instead of the name made from the input's (-e then
       has no effect); every rule of that output holds for it. Null: that
       name. */
    const char *Output_Name;
    /* The image to standard output once the run has completed, and no
       report there; no output file. */
    bool Output_To_Stdout;
    bool Quiet; /* no report on standard output */
};

int ConverterMain(int argc, char **argv);
/* The same run, telling how it ended. */
int ConverterMainWithOutcome(int argc, char **argv, RunOutcome *outcome);
/* The same, as request asks (null: as above); outcome may be null. */
int ConverterMainWithRequest(int argc, char **argv, const RunRequest *request, RunOutcome *outcome);

#endif
