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

const LongOption Long_Options[] = {
    {"help", false, ApplyHelp, "  --help        This text on standard output\n"},
    {"version", false, ApplyVersion, "  --version     Version and licence on standard output\n"},
    {"output", true, ApplyOutput,
     "  --output=FILE, --output FILE\n"
     "                The image goes to FILE instead of the input's name with the\n"
     "                extension of -e. FILE - is standard output (not a terminal):\n"
     "                the image is written there once the run has completed, and\n"
     "                the report goes nowhere\n"},
    {"quiet", false, ApplyQuiet,
     "  --quiet       No report on standard output; standard error unchanged\n"},
    {"json", false, ApplyJson,
     "  --json        Instead of the report, one JSON object on standard output\n"
     "                for every run (schema in the manual page); standard error\n"
     "                unchanged. Not with --output=-\n"},
};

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
        return option.Apply(command, value, stdout_is_terminal) ? taken : 0;
    }
    return 0;
}

} // namespace

void ReadLongOptions(int argc, char **argv, bool stdout_is_terminal, ToolCommandLine *command)
{
    *command = ToolCommandLine{};
    static char program_name[] = "vorlaxe";
    command->Core_Arguments.push_back(argc > 0 ? argv[0] : program_name);
    int index = 1;
    while (index < argc) {
        const char *argument = argv[index];
        if (IsLongOption(argument)) {
            int taken = TakeLongOption(argc, argv, index, stdout_is_terminal, command);
            if (taken == 0 || command->Help || command->Version)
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
    for (; index < argc; index++)
        command->Core_Arguments.push_back(argv[index]);
    command->Core_Arguments.push_back(nullptr);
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
