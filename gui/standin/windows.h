/*
 * windows.h - the Linux stand-in's declarations of the platform operations
 * the window program uses, written from their documented types and values.
 * Only what the program and the stand-in itself use is declared. Wide texts
 * are UTF-16 (char16_t), as on the real platform. Never part of the Windows
 * build; the stand-in's test controls are in standin.h.
 */
#ifndef VORLAXE_STANDIN_WINDOWS_H
#define VORLAXE_STANDIN_WINDOWS_H

#include <cstdint>

/* ------------------------------------------------------------------------
 * Types
 * ---------------------------------------------------------------------- */

#define WINAPI
#define CALLBACK

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
/* Fixed at 32 bits, because unsigned long, the usual spelling, is 64 bits wide on 64-bit Linux. */
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
/* Message parameters are as wide as a pointer, so a handle such as the HFONT of WM_SETFONT passes
   through without losing bits. */
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;
typedef char CHAR;
/* wchar_t has 32 bits on Linux; char16_t keeps lengths in UTF-16 units and matches the u"..."
   literals that WIDE makes. */
typedef char16_t WCHAR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
typedef const WCHAR *LPCWCH;
typedef CHAR *LPSTR;
typedef const CHAR *LPCCH;
typedef BOOL *LPBOOL;

/* Gives each handle kind its own struct, so passing an HFONT where an HWND is expected does not
   compile. STANDIN_HANDLE(HWND) declares struct HWND__ and makes HWND a pointer to it; the use
   supplies the final semicolon. */
#define STANDIN_HANDLE(name) \
    struct name##__ {        \
        int unused;          \
    };                       \
    typedef struct name##__ *name
STANDIN_HANDLE(HWND);
STANDIN_HANDLE(HINSTANCE);
STANDIN_HANDLE(HICON);
STANDIN_HANDLE(HBRUSH);
STANDIN_HANDLE(HMENU);
STANDIN_HANDLE(HFONT);
STANDIN_HANDLE(HACCEL);
STANDIN_HANDLE(HDC);
/* As void *, it accepts any handle implicitly, but C++ needs a cast to turn a SelectObject result
   back into an HFONT. */
typedef void *HGDIOBJ;
/* The same type as HICON, so the compiler cannot catch a cursor and an icon being swapped. */
typedef HICON HCURSOR;

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
/* LRESULT and INT_PTR are both intptr_t, so this is the same type as WNDPROC and a mix-up
   compiles. The results differ in meaning: a dialog procedure returns nonzero for a message it
   handled and does not call DefWindowProcW. */
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagPOINT {
    LONG x, y;
} POINT;

typedef struct tagRECT {
    LONG left, top, right, bottom;
} RECT;

typedef struct tagSIZE {
    LONG cx, cy;
} SIZE;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG;

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT;

typedef struct tagWNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXW;

/* ------------------------------------------------------------------------
 * Constants
 * ---------------------------------------------------------------------- */

#define TRUE 1
#define FALSE 0

#define LOWORD(value) ((WORD)(((UINT_PTR)(value)) & 0xffff))
#define HIWORD(value) ((WORD)((((UINT_PTR)(value)) >> 16) & 0xffff))
/* Each half is cut to 16 bits, and the high one is widened to unsigned before the shift:
   MAKEWPARAM(3, 1) is 0x00010003, from which LOWORD gives 3 and HIWORD gives 1. */
#define MAKEWPARAM(low, high) ((WPARAM)(DWORD)(((WORD)(low)) | (((DWORD)(WORD)(high)) << 16)))
/* Carries a number in the pointer value itself: 103 becomes address 0x67. The result must never be
   dereferenced; a value up to 0xFFFF marks a number, not a text. */
#define MAKEINTRESOURCEW(number) ((LPWSTR)(ULONG_PTR)(WORD)(number))

#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDOK 1
#define IDCANCEL 2

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define COLOR_WINDOW 5

#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_BORDER 0x00800000L
/* Contains the WS_BORDER bit, so a test for a caption must compare both bits, not just check for
   nonzero. */
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
/* The low 16 bits of a style belong to the window's class, so values overlap: SS_NOPREFIX and
   DS_MODALFRAME are both 0x0080. */
#define BS_DEFPUSHBUTTON 0x0001L
#define BS_FLAT 0x8000L
#define SS_ICON 0x0003L
#define SS_NOPREFIX 0x0080L
#define DS_SETFONT 0x0040L
#define DS_MODALFRAME 0x0080L
#define DS_FIXEDSYS 0x0008L

#define SW_SHOWNORMAL 1
#define SW_SHOWDEFAULT 10

#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_KEYDOWN 0x0100
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_LBUTTONUP 0x0202
#define SC_CLOSE 0xF060
#define BN_CLICKED 0

#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_F4 0x73

#define FW_NORMAL 400
#define DEFAULT_CHARSET 1
#define OUT_CHARACTER_PRECIS 2
#define CLIP_CHARACTER_PRECIS 1
#define DEFAULT_QUALITY 0

#define CP_ACP 0
#define CP_UTF8 65001

/* ------------------------------------------------------------------------
 * user32
 * ---------------------------------------------------------------------- */

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
ATOM RegisterClassExW(const WNDCLASSEXW *window_class);
/* With WS_CHILD, menu holds the child's id cast to HMENU, not a menu. */
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void *parameter);
BOOL ShowWindow(HWND window, int show_command);
BOOL UpdateWindow(HWND window);
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);
BOOL GetMessageW(MSG *message, HWND window, UINT first, UINT last);
/* Nonzero means the key was already turned into a command; the loop must then skip
   TranslateMessage and DispatchMessageW, or the key is handled twice. */
int TranslateAcceleratorW(HWND window, HACCEL table, MSG *message);
BOOL TranslateMessage(const MSG *message);
LRESULT DispatchMessageW(const MSG *message);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
HDC BeginPaint(HWND window, PAINTSTRUCT *paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT *paint);
void PostQuitMessage(int exit_code);
BOOL DestroyWindow(HWND window);
/* Returns only after the dialog ends, with the result given to EndDialog. */
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC procedure,
                        LPARAM parameter);
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
BOOL GetClientRect(HWND window, RECT *rect);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

/* ------------------------------------------------------------------------
 * gdi32
 * ---------------------------------------------------------------------- */

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD char_set, DWORD out_precision,
                  DWORD clip_precision, DWORD quality, DWORD pitch_and_family, LPCWSTR face);
/* Returns the object selected before, which the caller keeps in order to put it back. */
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, SIZE *size);

/* ------------------------------------------------------------------------
 * kernel32
 * ---------------------------------------------------------------------- */

int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWCH wide, int wide_length, LPSTR narrow,
                        int narrow_size, LPCCH default_char, LPBOOL used_default_char);
/* wide_size counts UTF-16 units, not bytes; 0 asks only for the size needed. A narrow_length of -1
   reads up to the NUL and counts it in the result. */
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCCH narrow, int narrow_length, LPWSTR wide,
                        int wide_size);

#endif
