/*
 * json_report.h - the console tool's --json: one JSON object on standard
 * output for every run, built from what the run returned (the library's
 * vorlaxe_conversion), never from the report's text. The schema is in the
 * manual page; JSON_REPORT_SCHEMA counts its versions.
 */
#ifndef VORLAXE_CLI_JSON_REPORT_H
#define VORLAXE_CLI_JSON_REPORT_H

#include <cstdio>

#include "vorlaxe.h"

enum { JSON_REPORT_SCHEMA = 1 };

struct JsonReport {
    const char *Version; /* the tool's, "2.5.0" */
    const char *Input;   /* the file name of the command line; null: none */
    const char *Output;  /* the output file the run wrote; null: none */
    const vorlaxe_conversion *Run;
    /* --merge: Input is null, the object lists Inputs (null where the run
       did not get as far as taking them), and each range and diagnostic
       names its input by index. False: the object as without --merge. */
    bool Merge;
    const char *const *Inputs;
    size_t Input_Count;
};

/* The object and a line break. */
void WriteJsonReport(FILE *stream, const JsonReport *report);

#endif
