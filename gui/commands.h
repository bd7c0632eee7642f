/*
 * commands.h - the logic of the main window's two buttons, apart from the
 * platform.
 *
 * Browse (command 2) runs the open-file dialog into Hex_File_Path; convert
 * (command 3) hands that path to the conversion core. Everything they need
 * of the platform goes through the record of operations below, which the
 * window program fills with its platform calls and the tests with fakes.
 * The window that runs a command hands in its own state, which the logic
 * never looks into and passes on to the operations that need the window,
 * and the commands' state, which the window keeps with its own.
 */
#ifndef VORLAXE_COMMANDS_H
#define VORLAXE_COMMANDS_H

#include "converter.h"
#include "wide_text.h"

struct MainWindowState;

/* ------------------------------------------------------------------------
 * Operations of the platform
 * ---------------------------------------------------------------------- */

struct CommandOperations {
    /* Shows the text (terminated) in the window's status line. */
    void (*Show_Status)(MainWindowState *window, const Wide_Char *text);
    /* Runs the window's open-file dialog, which writes the chosen path into
       the window's Hex_File_Path; nonzero when a file was chosen, 0 when the
       dialog was cancelled or failed. */
    int (*Choose_File)(MainWindowState *window);
    /* Converts length UTF-16 units to the ANSI code page, writing at most
       size bytes and no terminator; returns the bytes written, or with a
       null buffer the bytes the conversion needs. */
    int (*Wide_To_Narrow)(const Wide_Char *text, int length, char *buffer, int size);
    /* The reverse, from length ANSI bytes to at most size UTF-16 units;
       with a null buffer the units needed. */
    int (*Narrow_To_Wide)(const char *text, int length, Wide_Char *buffer, int size);
    /* The conversion core's entry (ConvertInSession, with no request): one
       run in the window's session; fills the outcome and returns its
       status. */
    int (*Call_Converter)(ConversionSession *session, int argc, char **argv, RunOutcome *outcome);
};

/* The operations in use; every one must be set before a command runs. */
extern CommandOperations Operations;

/* ------------------------------------------------------------------------
 * State of the two commands
 * ---------------------------------------------------------------------- */

enum { HEX_PATH_SIZE = 260, CORE_ARGUMENT_COUNT = 10 };

/* What the commands keep between them: part of the window's state. */
struct CommandState {
    /* The chosen file's full path, terminated; UTF-16 units, terminator
       included in the 260. The convert command turns its backslashes into
       slashes in place. */
    Wide_Char Hex_File_Path[HEX_PATH_SIZE];
    /* True from a dialog that returned a file until one that returned none. */
    bool File_Chosen;
    /* True while the open-file dialog is shown: it has no owner, so both
       buttons stay clickable meanwhile and are ignored instead. */
    bool Dialog_Open;
    /* The vector handed to the core; entry 0 (never read) and 2 to 9 stay
       the empty text, entry 1 is the narrow path during a conversion and
       the empty text otherwise. */
    char *Core_Arguments[CORE_ARGUMENT_COUNT];
    /* The path in the ANSI code page, zero-filled and one byte longer than
       the conversion needs; exists only during a conversion (null
       otherwise). */
    char *Narrow_Path;
    /* Status text after a run that failed or met errors: the prefix, the
       core's message (at most its 1023 bytes, each at most one UTF-16
       unit) and a terminator. */
    Wide_Char Failure_Text[16 + FATAL_MESSAGE_SIZE + 1];
    /* What the window's conversions share, as the core's runs in one
       process do. */
    ConversionSession Session;
};

/* Back to the start-up state: no file, empty path, empty arguments, a
   fresh session. The state must be zeroed or have been reset before. */
void ResetCommandState(CommandState *commands);

/* ------------------------------------------------------------------------
 * The commands
 * ---------------------------------------------------------------------- */

/* Command 2: choose a file and show its path (or that none was chosen). */
void RunBrowseCommand(MainWindowState *window, CommandState *commands);
/* Command 3: convert the chosen file and show how it ended: done, done
   with the first input error the core reported, or failed with the core's
   message. */
void RunConvertCommand(MainWindowState *window, CommandState *commands);

/* Writes the ANSI code page form of the wide text into the buffer of size
   bytes, without a terminator; returns the buffer. */
char *WideToAnsi(const Wide_Char *text, char *buffer, int size);

#endif
