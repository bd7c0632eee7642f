/*
 * long_options.cpp - the console tool's long options: one table, the
 * reading of a command line against it, and the texts of --help and
 * --version.
 *
 * A long option is "--name", or "--name=VALUE" (also "--name VALUE") for
 * one that takes a value, never abbreviated. "--" alone is no long option:
 * it goes to the core, which refuses it as it refuses any unknown letter.
 */
#include "long_options.h"

#include <cstddef>
#include <cstring>

#include "vorlaxe.h"

namespace {

/* Applies one option to the command; false refuses it (the usage text). */
typedef bool (*ApplyLongOption)(ToolCommandLine *command, const char *value,
                                bool stdout_is_terminal);

struct LongOption {
    const char *Name; /* without its dashes */
    bool Takes_Value;
    ApplyLongOption Apply;
    const char *Help; /* its lines in --help, aligned with the usage text */
};

bool ApplyHelp(ToolCommandLine *command, const char *, bool)
{
    command->Help = true;
    return true;
}

bool ApplyVersion(ToolCommandLine *command, const char *, bool)
{
    command->Version = true;
    return true;
}

bool ApplyQuiet(ToolCommandLine *command, const char *, bool)
{
    command->Request.Quiet = true;
    return true;
}

/* --json and --output=- cannot share standard output: whichever comes
   second is refused (the usage text, in the JSON object too). */
bool ApplyJson(ToolCommandLine *command, const char *, bool)
{
    command->Json = true;
    return !command->Request.Output_To_Stdout;
}

bool ApplyStrict(ToolCommandLine *command, const char *, bool)
{
    command->Request.Strict = true;
    return true;
}

/* Where the core's command line stands now is where --merge would go
   back for the core to refuse (TakeMergeInputs). */
bool ApplyMerge(ToolCommandLine *command, const char *, bool)
{
    command->Merge = true;
    command->Merge_Place = command->Core_Arguments.size();
    return true;
}

/* "-" is standard output, which must not be a terminal: an image is no
   text to show there. */
bool ApplyOutput(ToolCommandLine *command, const char *value, bool stdout_is_terminal)
{
    if (value[0] == '\0')
        return false;
    bool to_stdout = strcmp(value, "-") == 0;
    if (to_stdout && (stdout_is_terminal || command->Json))
        return false;
    command->Request.Output_To_Stdout = to_stdout;
    command->Request.Output_Name = to_stdout ? nullptr : value;
    return true;
}

/* --crc=list is the tool's; any other name is the core's to read. */
bool ApplyCrc(ToolCommandLine *command, const char *value, bool)
{
    const char list[] = "list";
    size_t i = 0;
    while (i < sizeof list - 1 && (value[i] | 0x20) == list[i])
        i++;
    command->Crc_List = i == sizeof list - 1 && value[i] == '\0';
    return true;
}

bool ApplyCrcAtEnd(ToolCommandLine *, const char *, bool) { return true; }

const LongOption Long_Options[] = {
    {"help", false, ApplyHelp, "  --help        This text on standard output\n"},
    {"version", false, ApplyVersion, "  --version     Version and licence on standard output\n"},
    {"output", true, ApplyOutput,
     "  --output=FILE, --output FILE\n"
     "                The image goes to FILE instead of the input's name with the\n"
     "                extension of -e. FILE - is standard output (not a terminal):\n"
     "                the image is written there once the run has completed, and\n"
     "                the report goes nowhere. FILE /dev/null (NUL on Windows) is\n"
     "                written to directly: the run checks the input, leaves no\n"
     "                image. With --output the filename - is standard input (not\n"
     "                a terminal), read whole\n"},
    {"quiet", false, ApplyQuiet,
     "  --quiet       No report on standard output; standard error unchanged\n"},
    {"json", false, ApplyJson,
     "  --json        Instead of the report, one JSON object on standard output\n"
     "                for every run (schema in the manual page); standard error\n"
     "                unchanged. Not with --output=-\n"},
    {"crc", true, ApplyCrc,
     "  --crc=NAME, --crc NAME\n"
     "                The CRC of that name (either case; --crc=list prints them),\n"
     "                as its -k and -C in CRC list.txt would set it. Not with -k\n"
     "                or -C; -E gives the byte order, -f or --crc-at-end the place\n"},
    {"crc-at-end", false, ApplyCrcAtEnd,
     "  --crc-at-end  The check value in the last bytes of the image (-s, -l;\n"
     "                without -l it follows the last data byte), computed over\n"
     "                the image bytes before them. Needs --crc or -k; not with\n"
     "                -f, -F or -r\n"},
    {"strict", false, ApplyStrict,
     "  --strict      For builds (implies -b): every record checked in full\n"
     "                (checksum, fields, byte count, type), values read in full,\n"
     "                no stray argument, no offset written by two records, and\n"
     "                on any error no output at all (the old one stays): status\n"
     "                1, or 2 where the run ends on a fatal error\n"},
    {"merge", false, ApplyMerge,
     "  --merge       The options first, then one or more input files, each read\n"
     "                as if it were alone (its own address records, -a word\n"
     "                offset, lines), into one image: needs --output, prompts\n"
     "                for nothing; messages and overlaps name their file\n"},
};

/* The CRC options stay in the command line, in their place, for the
   core's parse, which reads them beside the letters they must not stand
   beside. */
bool GoesToCore(const LongOption &option)
{
    return option.Apply == ApplyCrc || option.Apply == ApplyCrcAtEnd;
}

bool IsLongOption(const char *argument)
{
    return argument[0] == '-' && argument[1] == '-' && argument[2] != '\0';
}

/* The long option at index, with its value; returns the arguments it took
   (1 or 2), or 0 when it is refused and left to the core. */
int TakeLongOption(int argc, char **argv, int index, bool stdout_is_terminal,
                   ToolCommandLine *command)
{
    const char *name = argv[index] + 2;
    const char *equals = strchr(name, '=');
    size_t name_length = equals ? (size_t)(equals - name) : strlen(name);
    for (const LongOption &option : Long_Options) {
        if (strlen(option.Name) != name_length || strncmp(option.Name, name, name_length) != 0)
            continue;
        const char *value = nullptr;
        int taken = 1;
        if (option.Takes_Value) {
            if (equals) {
                value = equals + 1;
            } else if (index + 1 < argc) {
                value = argv[index + 1];
                taken = 2;
            } else {
                return 0;
            }
        } else if (equals) {
            return 0;
        }
        if (!option.Apply(command, value, stdout_is_terminal))
            return 0;
        for (int k = 0; GoesToCore(option) && k < taken; k++)
            command->Core_Arguments.push_back(argv[index + k]);
        return taken;
    }
    return 0;
}

/* A merge's inputs: every argument from index on, the options read. The
   core's command line ends with the first of them, which it takes for its
   file name (the request says the run reads them all). A merge that lacks
   --output or an input, or whose options ended at one the core is to
   refuse, gets --merge back in its place, so that the core refuses it with
   the usage text (status 1, 2 under --strict) as any unknown option; so
   does an input "-": standard input is no input of a merge, and a file of
   that name is "./-". */
void TakeMergeInputs(int argc, char **argv, int index, ToolCommandLine *command)
{
    RunRequest *request = &command->Request;
    bool inputs_begin = index < argc && argv[index][0] != '-';
    bool refused = !inputs_begin || (!request->Output_Name && !request->Output_To_Stdout);
    for (int k = index; k < argc && !refused; k++)
        refused = strcmp(argv[k], "-") == 0;
    if (refused) {
        /* Options that ended at one refused: a --strict after it still
           counts, as without --merge. */
        for (int k = index; !inputs_begin && k < argc - 1; k++)
            if (strcmp(argv[k], "--strict") == 0)
                request->Strict = true;
        static char merge[] = "--merge";
        command->Core_Arguments.insert(
            command->Core_Arguments.begin() + (std::ptrdiff_t)command->Merge_Place, merge);
        for (int k = index; k < argc; k++)
            command->Core_Arguments.push_back(argv[k]);
        command->Core_Arguments.push_back(nullptr);
        return;
    }
    command->Core_Arguments.push_back(argv[index]);
    command->Core_Arguments.push_back(nullptr);
    request->Merge_Inputs = argv + index;
    request->Merge_Count = (size_t)(argc - index);
}

} // namespace

void ReadLongOptions(int argc, char **argv, bool stdout_is_terminal, ToolCommandLine *command)
{
    *command = ToolCommandLine{};
    static char program_name[] = "vorlaxe";
    command->Core_Arguments.push_back(argc > 0 ? argv[0] : program_name);
    command->Request.Crc_Names = true;
    int index = 1;
    while (index < argc) {
        const char *argument = argv[index];
        if (IsLongOption(argument)) {
            int taken = TakeLongOption(argc, argv, index, stdout_is_terminal, command);
            if (taken == 0 || command->Help || command->Version || command->Crc_List)
                break;
            index += taken;
            continue;
        }
        /* Where the core stops reading options, or refuses one, so does
           this: what stands there on is the core's as it is. */
        if (argument[0] != '-')
            break;
        int values = strlen(argument) == 2 ? OptionValueCount(argument[1]) : -1;
        if (values < 0)
            break;
        /* A value is the next argument whatever its text: "-e --quiet" is
           the extension "--quiet". */
        for (int k = 0; k <= values && index < argc; k++)
            command->Core_Arguments.push_back(argv[index++]);
    }
    /* Where a merge's options end its inputs begin: none of them is an
       option, --strict included. */
    if (command->Merge && !command->Help && !command->Version && !command->Crc_List) {
        TakeMergeInputs(argc, argv, index, command);
        return;
    }
    /* Where the options ended early (a stray argument, a refused option),
       --strict before the file name still counts: it must not be dropped
       by the very mistake it is there to catch. */
    for (int k = index; k < argc - 1; k++)
        if (strcmp(argv[k], "--strict") == 0)
            command->Request.Strict = true;
    for (; index < argc; index++)
        command->Core_Arguments.push_back(argv[index]);
    command->Core_Arguments.push_back(nullptr);
}

void TakeStandardInputName(ToolCommandLine *command, bool stdin_is_terminal)
{
    RunRequest *request = &command->Request;
    std::vector<char *> &arguments = command->Core_Arguments; /* null-terminated */
    if (!request->Output_Name && !request->Output_To_Stdout)
        return;
    if (arguments.size() < 3 || strcmp(arguments[arguments.size() - 2], "-") != 0)
        return;
    static char stand_in[] = "(standard input)";
    arguments[arguments.size() - 2] = stand_in;
    request->Input_From_Stdin = true;
    request->Stdin_Is_Terminal = stdin_is_terminal;
}

void WriteLongOptionsHelp(FILE *stream)
{
    fputs("Long options (never abbreviated), anywhere before the filename:\n", stream);
    for (const LongOption &option : Long_Options)
        fputs(option.Help, stream);
    fputs("\n", stream);
}

void WriteVersion(FILE *stream)
{
    fputs("vorlaxe " VORLAXE_VERSION_STRING "\n"
          "Copyright (c) 2026 The Vorlaxe authors. MIT License.\n",
          stream);
}
