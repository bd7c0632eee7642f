/*
 * shell.h - the window program's process entry, its main window and About
 * box, and the values they share. Only this part and main_window.cpp see
 * the platform; the button logic lives in commands.h.
 */
#ifndef VORLAXE_SHELL_H
#define VORLAXE_SHELL_H

#include <windows.h>
#include <commdlg.h>

#include <type_traits>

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

/* The main window's controls (null until WM_CREATE) and their font, which
   lives until the process ends. */
extern HWND Status_Label;
extern HWND Browse_Button;
extern HWND Convert_Button;
extern HFONT Control_Font;

/* The open dialog's request, rebuilt before every dialog. */
extern OPENFILENAMEW Open_File_Request;

/* ------------------------------------------------------------------------
 * Entry points
 * ---------------------------------------------------------------------- */

extern "C" int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line,
                               int show_command);
ATOM RegisterMainWindowClass(HINSTANCE instance);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
/* Runs the open dialog into Hex_File_Path; nonzero when a file was chosen. */
int ChooseHexFile(void);

#endif
