/*
 * long_options.h - the console tool's long options (--help, --version,
 * --output, --quiet, --json, --crc, --strict, --merge), which it takes out
 * of its command line before the core reads the rest: the core, the library
 * and the window program keep the letter options alone. --crc=NAME and --crc-at-end are
 * read in their place by the core's parse (the typed parse takes them too),
 * which knows the letters they must not stand beside.
 */
#ifndef VORLAXE_CLI_LONG_OPTIONS_H
#define VORLAXE_CLI_LONG_OPTIONS_H

#include <vector>

#include "converter.h"

/* What the long options of one command line ask for. */
struct ToolCommandLine {
    bool Help;     /* --help: the usage text and the long options, status 0 */
    bool Version;  /* --version: the version and the licence, status 0 */
    bool Crc_List; /* --crc=list: the table of CRCs known by name, status 0 */
    /* --json: one JSON object on standard output instead of the report,
       for every run, a usage refusal included. */
    bool Json;
    /* --merge was given: the inputs are the arguments from the first that
       is neither an option nor an option's value (Request.Merge_Inputs,
       which stays empty where the merge was refused with the usage text). */
    bool Merge;
    /* Where --merge goes back into Core_Arguments when the merge is
       refused, so that the core refuses it in its place. */
    size_t Merge_Place;
    RunRequest Request;
    /* The command line for the core: entry 0, then every argument that is
       not a long option taken here. A long option refused here (unknown,
       a value it must not have or lacks, --output=- to a terminal) stays
       in its place, where the core refuses it with the usage text as it
       refuses an unknown letter. */
    std::vector<char *> Core_Arguments;
};

/* Reads the long options of argv. They count where the core would read
   an option: from entry 1 on, past each letter option's values, up to the
   first argument that does not begin with '-'. The first --help, --version
   or refused long option ends the reading; the rest goes to the core as
   it stands (a --strict in it before the last argument still counts). With
   --merge every argument from the first one that is no option on is an
   input, and the core's command line ends with the first of them; a merge
   without --output, without an input or with an input "-" goes to the core
   with --merge in its place, which the core refuses with the usage text.
   stdout_is_terminal: whether --output=- must be refused. */
void ReadLongOptions(int argc, char **argv, bool stdout_is_terminal, ToolCommandLine *command);

/* The file name "-" beside an --output the command took: standard input
   is the input (RunRequest's Input_From_Stdin), and the core's command
   line gets a name in its place that it reads as no option. Without
   --output "-" stays, and the core refuses it with the usage text. */
void TakeStandardInputName(ToolCommandLine *command, bool stdin_is_terminal);

/* The text of --help (after the core's usage text) and of --version. */
void WriteLongOptionsHelp(FILE *stream);
void WriteVersion(FILE *stream);

#endif
