/*
 * shell.h - the window program's process entry, its main window and About
 * box, the state the main window owns and the values they share. Only this
 * part and main_window.cpp see the platform; the button logic lives in
 * commands.h.
 */
#ifndef VORLAXE_SHELL_H
#define VORLAXE_SHELL_H

#include <windows.h>
#include <commdlg.h>

#include <type_traits>

#include "commands.h"
#include "wide_text.h"

static_assert(std::is_same<WCHAR, Wide_Char>::value,
              "the platform's wide texts are the command logic's UTF-16 texts");

enum { TITLE_SIZE = 100 }; /* characters of a loaded string, terminator included */

/* ------------------------------------------------------------------------
 * Process-wide values
 * ---------------------------------------------------------------------- */

/* The module's instance; set before the main window exists, since WM_CREATE
   creates the controls with it. */
extern HINSTANCE App_Instance;
/* String 103, the main window's title. */
extern WCHAR Window_Title[TITLE_SIZE];
/* String 109, the main window's class name. */
extern WCHAR Window_Class_Name[TITLE_SIZE];

/* ------------------------------------------------------------------------
 * What the main window owns
 * ---------------------------------------------------------------------- */

enum { SHOWN_STATUS_SIZE = 1024 }; /* a shortened status text, terminator included */

/* Made by WM_CREATE, reached through the window's GWLP_USERDATA and freed,
   font included, by WM_DESTROY. */
struct MainWindowState {
    HWND Status_Label;
    HWND Browse_Button;
    HWND Convert_Button;
    HFONT Control_Font;
    /* The open dialog's request, rebuilt before every dialog. */
    OPENFILENAMEW Open_File_Request;
    /* A status text shortened to the status line's width. */
    WCHAR Shown_Status[SHOWN_STATUS_SIZE];
    /* What the two button commands keep, the core's session included. */
    CommandState Commands;
};

/* ------------------------------------------------------------------------
 * Entry points
 * ---------------------------------------------------------------------- */

extern "C" int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line,
                               int show_command);
ATOM RegisterMainWindowClass(HINSTANCE instance);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
/* Runs the window's open dialog into its Hex_File_Path; nonzero when a
   file was chosen. */
int ChooseHexFile(MainWindowState *state);

#endif
