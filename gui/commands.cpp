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

/* The empty text of the unused argument entries (writable, as argv is). */
static char Empty_Argument[1];

Wide_Char Hex_File_Path[HEX_PATH_SIZE];
bool File_Chosen;
bool Dialog_Open;
char *Core_Arguments[CORE_ARGUMENT_COUNT] = {
    Empty_Argument, Empty_Argument, Empty_Argument, Empty_Argument, Empty_Argument,
    Empty_Argument, Empty_Argument, Empty_Argument, Empty_Argument, Empty_Argument,
};
char *Narrow_Path;

/* Status text after a run that failed or met errors: the prefix, the
   core's message (at most its 1023 bytes, each at most one UTF-16 unit)
   and a terminator. */
static Wide_Char Failure_Text[16 + FATAL_MESSAGE_SIZE + 1];

void ResetCommandState(void)
{
    Hex_File_Path[0] = 0;
    File_Chosen = false;
    Dialog_Open = false;
    for (int i = 0; i < CORE_ARGUMENT_COUNT; i++)
        Core_Arguments[i] = Empty_Argument;
    free(Narrow_Path);
    Narrow_Path = nullptr;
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

void RunBrowseCommand(MainWindowState *window)
{
    /* A second dialog over the one already shown would share its buffer. */
    if (Dialog_Open)
        return;
    Dialog_Open = true;
    int chosen = Operations.Choose_File(window);
    Dialog_Open = false;

    if (chosen) {
        Operations.Show_Status(window, Hex_File_Path);
        File_Chosen = true;
    } else {
        Operations.Show_Status(window, NO_FILE_CHOSEN_TEXT);
        File_Chosen = false;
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
static void ShowWithMessage(MainWindowState *window, const Wide_Char *prefix_text,
                            const char *message)
{
    int length = (int)strlen(message);
    while (length && (message[length - 1] == '\n' || message[length - 1] == '\r'))
        length--;
    int prefix_length = 0;
    while (prefix_text[prefix_length])
        prefix_length++;
    memcpy(Failure_Text, prefix_text, prefix_length * sizeof(Wide_Char));
    int room = (int)(sizeof Failure_Text / sizeof Failure_Text[0]) - prefix_length - 1;
    int written = 0;
    if (length)
        written = Operations.Narrow_To_Wide(message, length, Failure_Text + prefix_length, room);
    if (written < 0)
        written = 0;
    Failure_Text[prefix_length + written] = 0;
    Operations.Show_Status(window, Failure_Text);
}

static void ShowFailure(MainWindowState *window, const char *message)
{
    const Wide_Char prefix[] = CONVERSION_FAILED_TEXT;
    ShowWithMessage(window, prefix, message);
}

/* After the core came back. */
static void FinishConversion(MainWindowState *window, const RunOutcome *outcome)
{
    free(Narrow_Path);
    Narrow_Path = nullptr;
    Core_Arguments[1] = Empty_Argument; /* no pointer into released memory */
    if (!outcome->Image_Written) {
        ShowFailure(window, outcome->Message);
    } else if (outcome->Status != 0) {
        const Wide_Char prefix[] = CONVERSION_DONE_WITH_ERRORS_TEXT;
        ShowWithMessage(window, prefix, outcome->Message);
    } else {
        Operations.Show_Status(window, CONVERSION_DONE_TEXT);
    }
}

void RunConvertCommand(MainWindowState *window)
{
    /* While the dialog is shown Hex_File_Path is being rewritten, and an
       earlier File_Chosen no longer describes it. */
    if (Dialog_Open)
        return;
    if (!File_Chosen) {
        Operations.Show_Status(window, NO_FILE_LOADED_TEXT);
        return;
    }

    for (Wide_Char *p = Hex_File_Path; *p; p++)
        if (*p == WIDE('\\'))
            *p = WIDE('/');

    /* Sized by what the conversion needs, not 2n: a code page with three
       bytes a character (UTF-8) must still leave the terminator in place. */
    int length = WideLength(Hex_File_Path);
    int needed = Operations.Wide_To_Narrow(Hex_File_Path, length, nullptr, 0);
    if (needed < 0)
        needed = 0;
    Narrow_Path = (char *)malloc((size_t)needed + 1);
    if (!Narrow_Path) {
        ShowFailure(window, "Can't allocate memory.\n");
        return;
    }
    memset(Narrow_Path, 0, (size_t)needed + 1);
    WideToAnsi(Hex_File_Path, Narrow_Path, needed + 1);
    Core_Arguments[1] = Narrow_Path;

    RunOutcome outcome;
    Operations.Call_Converter(2, Core_Arguments, &outcome);
    FinishConversion(window, &outcome);
}
