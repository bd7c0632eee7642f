/*
 * commdlg.h - the Linux stand-in's open-file dialog declarations (comdlg32),
 * written from their documented layout and values.
 */
#ifndef VORLAXE_STANDIN_COMMDLG_H
#define VORLAXE_STANDIN_COMMDLG_H

#include "windows.h"

typedef UINT_PTR (*LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile;
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
    void *pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
} OPENFILENAMEW;

/* 88 bytes where pointers have 32 bits, 152 where they have 64. */
static_assert(sizeof(OPENFILENAMEW) == (sizeof(void *) == 8 ? 152 : 88), "OPENFILENAMEW layout");
static_assert(sizeof(WNDCLASSEXW) == (sizeof(void *) == 8 ? 80 : 48), "WNDCLASSEXW layout");

#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000

BOOL GetOpenFileNameW(OPENFILENAMEW *request);

#endif
