/*
 * standin.h - the test side of the Linux stand-in for the platform: what a
 * test scripts (dialog answers, input, the ANSI code page) and what it can
 * inspect (windows, fonts, the class, the calls made).
 *
 * The stand-in is headless and deterministic. Input reaches the program
 * only through the message queue: when the queue runs empty, GetMessageW
 * calls the idle hook, which posts the next step of the test's script. A
 * queue still empty after the hook is a stall: GetMessageW then ends the
 * loop with exit code STANDIN_STALL_CODE and StandinStalled() is true.
 *
 * TranslateMessage generates nothing: a test posts the character messages
 * (WM_SYSCHAR for a character typed with Alt) that it would have made.
 */
#ifndef VORLAXE_STANDIN_H
#define VORLAXE_STANDIN_H

#include <string>
#include <vector>

#include "commdlg.h"
#include "windows.h"

enum { STANDIN_STALL_CODE = 0xDEAD };

struct StandinWindow {
    bool Alive;
    HWND Parent;              /* null for a top-level window */
    std::u16string Class_Name;
    std::u16string Text;
    std::vector<std::u16string> Text_History; /* every text set, initial one first */
    DWORD Style;
    DWORD Ex_Style;
    int X, Y, Width, Height;  /* pixels, or dialog units for dialog controls */
    int Id;                   /* a child's id; 0 for a top-level window */
    HINSTANCE Instance;
    WNDPROC Procedure;
    DLGPROC Dialog_Procedure; /* set for dialogs only */
    bool Enabled;
    HFONT Font;               /* from WM_SETFONT; null before */
    int Show_Command;         /* last ShowWindow; -1 before */
    int Paint_Count;          /* BeginPaint calls */
    bool Needs_Paint;
    bool Dialog_Ended;
    INT_PTR Dialog_Result;
};

struct StandinFont {
    int Height, Width, Escapement, Orientation, Weight;
    DWORD Italic, Underline, Strike_Out, Char_Set, Out_Precision, Clip_Precision, Quality,
        Pitch_And_Family;
    std::u16string Face;
};

/* Forgets every window, class, font, queued message and script. */
void StandinReset(void);
/* Called whenever the queue is empty (null: none). */
void StandinSetIdleHook(void (*hook)(void));
bool StandinStalled(void);

/* The code page that CP_ACP stands for: 936 (GBK: ASCII and the few Chinese
   characters the tests use, 小 固 件; others become '?') or 65001 (UTF-8). */
void StandinSetAnsiCodePage(UINT code_page);
/* The next top-level CreateWindowExW fails. */
void StandinFailNextWindow(void);

/* Answers of GetOpenFileNameW, in order: a path the user picks, or null for
   a cancelled dialog. With no answer left the dialog is cancelled. */
void StandinQueueOpenFileAnswer(const char16_t *path);
/* The request of the latest GetOpenFileNameW and its filter list (every
   text with its NUL, up to and including the closing empty text). */
const OPENFILENAMEW *StandinLastOpenFileRequest(void);
std::u16string StandinLastOpenFileFilter(void);

/* Input: a message posted as the keyboard or mouse would; input for a
   disabled window (or one inside a disabled window) is dropped. */
void StandinPost(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
/* A mouse click on a button: the button tells its parent (WM_COMMAND). */
void StandinClick(HWND button);

/* Inspection. */
const StandinWindow *StandinGetWindow(HWND window);
HWND StandinFindWindow(const char16_t *class_name); /* first alive top-level */
HWND StandinGetChild(HWND parent, int id);
HWND StandinActiveDialog(void);                      /* the modal dialog shown, or null */
HWND StandinFocus(void);
const StandinFont *StandinGetFont(HFONT font);
const WNDCLASSEXW *StandinGetClass(const char16_t *class_name);
int StandinIconNumber(HICON icon);     /* the resource number loaded; -1 unknown */
int StandinCursorNumber(HCURSOR cursor);
/* Dialog results in the order the dialogs ended. */
const std::vector<INT_PTR> &StandinDialogResults(void);
/* The platform calls the program made, one line each ("LoadStringW 103"). */
const std::vector<std::string> &StandinCallLog(void);

#endif
