/*
 * commands.cpp - the browse and convert commands, platform-free.
 *
 * The core returns on every path and tells how the run ended: a run that
 * wrote its image, one that wrote it but met errors in the input, and one
 * that failed and wrote none are shown apart, with the core's message.
 */
#include "commands.h"

#include <cstdlib>
#include <cstring>

#include "converter.h"
#include "texts.h"

/* ------------------------------------------------------------------------
 * State
 * ---------------------------------------------------------------------- */

CommandOperations Operations;

/* The empty text of the unused argument entries (writable, as argv is;
   nothing writes it). */
static char Empty_Argument[1];

void ResetCommandState(CommandState *commands)
{
    free(commands->Narrow_Path);
    memset(commands, 0, sizeof *commands);
    for (int i = 0; i < CORE_ARGUMENT_COUNT; i++)
        commands->Core_Arguments[i] = Empty_Argument;
    InitConversionSession(&commands->Session);
}

static int WideLength(const Wide_Char *text)
{
    int length = 0;
    while (text[length])
        length++;
    return length;
}

/* ------------------------------------------------------------------------
 * Browse
 * ---------------------------------------------------------------------- */

void RunBrowseCommand(MainWindowState *window, CommandState *commands)
{
    /* A second dialog over the one already shown would share its buffer. */
    if (commands->Dialog_Open)
        return;
    commands->Dialog_Open = true;
    int chosen = Operations.Choose_File(window);
    commands->Dialog_Open = false;

    if (chosen) {
        Operations.Show_Status(window, commands->Hex_File_Path);
        commands->File_Chosen = true;
    } else {
        Operations.Show_Status(window, NO_FILE_CHOSEN_TEXT);
        commands->File_Chosen = false;
    }
}

/* ------------------------------------------------------------------------
 * Convert
 * ---------------------------------------------------------------------- */

char *WideToAnsi(const Wide_Char *text, char *buffer, int size)
{
    int length = WideLength(text);
    int needed = Operations.Wide_To_Narrow(text, length, nullptr, 0);
    Operations.Wide_To_Narrow(text, length, buffer, needed < size ? needed : size);
    return buffer;
}

/* Shows the prefix and the message without its line break, converted from
   the ANSI code page. */
static void ShowWithMessage(MainWindowState *window, CommandState *commands,
                            const Wide_Char *prefix_text, const char *message)
{
    int length = (int)strlen(message);
    while (length && (message[length - 1] == '\n' || message[length - 1] == '\r'))
        length--;
    int prefix_length = 0;
    while (prefix_text[prefix_length])
        prefix_length++;
    memcpy(commands->Failure_Text, prefix_text, prefix_length * sizeof(Wide_Char));
    int room = (int)(sizeof commands->Failure_Text / sizeof commands->Failure_Text[0]) -
               prefix_length - 1;
    int written = 0;
    if (length)
        written = Operations.Narrow_To_Wide(message, length, commands->Failure_Text + prefix_length,
                                            room);
    if (written < 0)
        written = 0;
    commands->Failure_Text[prefix_length + written] = 0;
    Operations.Show_Status(window, commands->Failure_Text);
}

static void ShowFailure(MainWindowState *window, CommandState *commands, const char *message)
{
    const Wide_Char prefix[] = CONVERSION_FAILED_TEXT;
    ShowWithMessage(window, commands, prefix, message);
}

/* After the core came back. */
static void FinishConversion(MainWindowState *window, CommandState *commands,
                             const RunOutcome *outcome)
{
    free(commands->Narrow_Path);
    commands->Narrow_Path = nullptr;
    commands->Core_Arguments[1] = Empty_Argument; /* no pointer into released memory */
    if (!outcome->Image_Written) {
        ShowFailure(window, commands, outcome->Message);
    } else if (outcome->Status != 0) {
        const Wide_Char prefix[] = CONVERSION_DONE_WITH_ERRORS_TEXT;
        ShowWithMessage(window, commands, prefix, outcome->Message);
    } else {
        Operations.Show_Status(window, CONVERSION_DONE_TEXT);
    }
}

void RunConvertCommand(MainWindowState *window, CommandState *commands)
{
    /* While the dialog is shown Hex_File_Path is being rewritten, and an
       earlier File_Chosen no longer describes it. */
    if (commands->Dialog_Open)
        return;
    if (!commands->File_Chosen) {
        Operations.Show_Status(window, NO_FILE_LOADED_TEXT);
        return;
    }

    for (Wide_Char *p = commands->Hex_File_Path; *p; p++)
        if (*p == WIDE('\\'))
            *p = WIDE('/');

    /* Sized by what the conversion needs, not 2n: a code page with three
       bytes a character (UTF-8) must still leave the terminator in place. */
    int length = WideLength(commands->Hex_File_Path);
    int needed = Operations.Wide_To_Narrow(commands->Hex_File_Path, length, nullptr, 0);
    if (needed < 0)
        needed = 0;
    commands->Narrow_Path = (char *)malloc((size_t)needed + 1);
    if (!commands->Narrow_Path) {
        ShowFailure(window, commands, "Can't allocate memory.\n");
        return;
    }
    memset(commands->Narrow_Path, 0, (size_t)needed + 1);
    WideToAnsi(commands->Hex_File_Path, commands->Narrow_Path, needed + 1);
    commands->Core_Arguments[1] = commands->Narrow_Path;

    RunOutcome outcome;
    Operations.Call_Converter(&commands->Session, 2, commands->Core_Arguments, &outcome);
    FinishConversion(window, commands, &outcome);
}
