/*
 * windows.h - the Linux stand-in's declarations of the platform operations
 * the window program uses, written from their documented types and values.
 * Only what the program and its tests use is declared. Wide texts are
 * UTF-16 (char16_t), as on the real platform. Never part of the Windows
 * build; the stand-in's test side is in standin.h.
 */
#ifndef VORLAXE_STANDIN_WINDOWS_H
#define VORLAXE_STANDIN_WINDOWS_H

#include <cstdint>

#define WINAPI
#define CALLBACK

typedef int BOOL;
typedef unsigned short WORD, ATOM;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef intptr_t INT_PTR, LONG_PTR, LPARAM, LRESULT;
typedef uintptr_t UINT_PTR, ULONG_PTR, WPARAM;
typedef char CHAR, *LPSTR;
typedef const char *LPCCH;
typedef char16_t WCHAR, *LPWSTR;
typedef const char16_t *LPCWSTR, *LPCWCH;
typedef BOOL *LPBOOL;

/* Distinct handle types, as the platform's own headers make them. */
#define STANDIN_HANDLE(name) typedef struct name##__ *name
STANDIN_HANDLE(HWND);
STANDIN_HANDLE(HINSTANCE);
STANDIN_HANDLE(HICON);
STANDIN_HANDLE(HBRUSH);
STANDIN_HANDLE(HMENU);
STANDIN_HANDLE(HFONT);
STANDIN_HANDLE(HACCEL);
STANDIN_HANDLE(HDC);
typedef void *HGDIOBJ;
typedef HICON HCURSOR;

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagRECT {
    LONG left, top, right, bottom;
} RECT;
typedef struct tagSIZE {
    LONG cx, cy;
} SIZE;
/* The documented fields the program and its tests use; time and pt, which
   follow them, are read by neither. */
typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
} MSG;
/* Only the documented fields up to the area to paint: the program reads
   none of them. */
typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
} PAINTSTRUCT;
typedef struct tagWNDCLASSEXW {
    UINT cbSize, style;
    WNDPROC lpfnWndProc;
    int cbClsExtra, cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName, lpszClassName;
    HICON hIconSm;
} WNDCLASSEXW;

#define TRUE 1
#define FALSE 0
#define LOWORD(value) ((WORD)(((UINT_PTR)(value)) & 0xffff))
#define MAKEWPARAM(low, high) ((WPARAM)(DWORD)(((WORD)(low)) | (((DWORD)(WORD)(high)) << 16)))
#define MAKEINTRESOURCEW(number) ((LPWSTR)(ULONG_PTR)(WORD)(number))

#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDOK 1
#define IDCANCEL 2
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define COLOR_WINDOW 5
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_BORDER 0x00800000L
#define BS_FLAT 0x8000L
#define SW_SHOWDEFAULT 10
#define GWLP_USERDATA (-21)

#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SETFONT 0x0030
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_USER 0x0400
#define BN_CLICKED 0

#define FW_NORMAL 400
#define DEFAULT_CHARSET 1
#define OUT_CHARACTER_PRECIS 2
#define CLIP_CHARACTER_PRECIS 1
#define DEFAULT_QUALITY 0
#define CP_ACP 0

/* user32 */
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
ATOM RegisterClassExW(const WNDCLASSEXW *window_class);
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void *parameter);
BOOL ShowWindow(HWND window, int show_command);
BOOL UpdateWindow(HWND window);
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);
BOOL GetMessageW(MSG *message, HWND window, UINT first, UINT last);
int TranslateAcceleratorW(HWND window, HACCEL table, MSG *message);
BOOL TranslateMessage(const MSG *message);
LRESULT DispatchMessageW(const MSG *message);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
HDC BeginPaint(HWND window, PAINTSTRUCT *paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT *paint);
void PostQuitMessage(int exit_code);
BOOL DestroyWindow(HWND window);
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC procedure,
                        LPARAM parameter);
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
BOOL GetClientRect(HWND window, RECT *rect);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

/* gdi32 */
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD char_set, DWORD out_precision,
                  DWORD clip_precision, DWORD quality, DWORD pitch_and_family, LPCWSTR face);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, SIZE *size);

/* kernel32 */
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWCH wide, int wide_length, LPSTR narrow,
                        int narrow_size, LPCCH default_char, LPBOOL used_default_char);
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCCH narrow, int narrow_length, LPWSTR wide,
                        int wide_size);

#endif
