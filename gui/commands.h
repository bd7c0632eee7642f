/*
 * commands.h - the logic of the main window's two buttons, apart from the
 * platform.
 *
 * Browse (command 2) runs the open-file dialog into Hex_File_Path; convert
 * (command 3) hands that path to the conversion core. Everything they need
 * of the platform goes through the record of operations below, which the
 * window program fills with its platform calls and the tests with fakes.
 * The window that runs a command hands in its own state, which the logic
 * never looks into and passes on to the operations that need the window.
 */
#ifndef VORLAXE_COMMANDS_H
#define VORLAXE_COMMANDS_H

#include "wide_text.h"

struct RunOutcome;
struct MainWindowState;

/* ------------------------------------------------------------------------
 * Operations of the platform
 * ---------------------------------------------------------------------- */

struct CommandOperations {
    /* Shows the text (terminated) in the window's status line. */
    void (*Show_Status)(MainWindowState *window, const Wide_Char *text);
    /* Runs the window's open-file dialog, which writes the chosen path into
       Hex_File_Path; nonzero when a file was chosen, 0 when the dialog was
       cancelled or failed. */
    int (*Choose_File)(MainWindowState *window);
    /* Converts length UTF-16 units to the ANSI code page, writing at most
       size bytes and no terminator; returns the bytes written, or with a
       null buffer the bytes the conversion needs. */
    int (*Wide_To_Narrow)(const Wide_Char *text, int length, char *buffer, int size);
    /* The reverse, from length ANSI bytes to at most size UTF-16 units;
       with a null buffer the units needed. */
    int (*Narrow_To_Wide)(const char *text, int length, Wide_Char *buffer, int size);
    /* The conversion core's entry, ConverterMainWithOutcome: fills the
       outcome and returns its status. */
    int (*Call_Converter)(int argc, char **argv, RunOutcome *outcome);
};

/* The operations in use; every one must be set before a command runs. */
extern CommandOperations Operations;

/* ------------------------------------------------------------------------
 * State of the two commands
 * ---------------------------------------------------------------------- */

enum { HEX_PATH_SIZE = 260, CORE_ARGUMENT_COUNT = 10 };

/* The chosen file's full path, terminated; UTF-16 units, terminator
   included in the 260. The convert command turns its backslashes into
   slashes in place. */
extern Wide_Char Hex_File_Path[HEX_PATH_SIZE];
/* True from a dialog that returned a file until one that returned none. */
extern bool File_Chosen;
/* True while the open-file dialog is shown: it has no owner, so both
   buttons stay clickable meanwhile and are ignored instead. */
extern bool Dialog_Open;
/* The vector handed to ConverterMain; entry 0 (never read) and 2 to 9 stay
   the empty text, entry 1 is the narrow path during a conversion and the
   empty text otherwise. */
extern char *Core_Arguments[CORE_ARGUMENT_COUNT];
/* The path in the ANSI code page, zero-filled and one byte longer than the
   conversion needs; exists only during a conversion (null otherwise). */
extern char *Narrow_Path;

/* Back to the start-up state: no file, empty path, empty arguments. */
void ResetCommandState(void);

/* ------------------------------------------------------------------------
 * The commands
 * ---------------------------------------------------------------------- */

/* Command 2: choose a file and show its path (or that none was chosen). */
void RunBrowseCommand(MainWindowState *window);
/* Command 3: convert the chosen file and show how it ended: done, done
   with the first input error the core reported, or failed with the core's
   message. */
void RunConvertCommand(MainWindowState *window);

/* Writes the ANSI code page form of the wide text into the buffer of size
   bytes, without a terminator; returns the buffer. */
char *WideToAnsi(const Wide_Char *text, char *buffer, int size);

#endif
