/*
 * standin.h - the test side of the Linux stand-in for the platform. It logs
 * what the window program asks of the platform and keeps what it made (the
 * class, the windows with their creation parameters, the fonts, the last
 * open-file request), and answers with what the program relies on. It has
 * no dialog manager, keyboard or default processing beyond closing a
 * window: the real About box, keys and ways out are the Wine test's.
 *
 * When the message queue runs empty, GetMessageW calls the idle hook, which
 * posts the next step of the test's script; still empty after it, the loop
 * ends with STANDIN_STALL_CODE and Stalled set.
 */
#ifndef VORLAXE_STANDIN_H
#define VORLAXE_STANDIN_H

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "commdlg.h"
#include "windows.h"

enum { STANDIN_STALL_CODE = 0xDEAD };
/* A key of the accelerator table: TranslateAcceleratorW, given the table
   LoadAcceleratorsW returned, sends WM_COMMAND with wParam's command and 1
   in the high word to the window it was given, and reports it translated. */
enum { STANDIN_ACCELERATOR_KEY = WM_USER + 1 };

struct StandinWindow {
    bool Alive;
    HWND Parent;
    std::u16string Class_Name;
    std::vector<std::u16string> Texts; /* every text it had, the initial one first */
    DWORD Style, Ex_Style;
    int X, Y, Width, Height, Id; /* Id: a child's menu argument */
    HINSTANCE Instance;
    WNDPROC Procedure; /* null for the built-in "static" and "button" */
    LONG_PTR User_Data;
    HFONT Font; /* from WM_SETFONT */
};

struct StandinFont {
    std::vector<long> Arguments; /* CreateFontW's first thirteen */
    std::u16string Face;
    bool Deleted;
};

/* Everything the stand-in knows: the test sets the first four and reads
   the rest. Destroyed windows and deleted fonts stay in their tables. */
struct StandinPlatform {
    void (*Idle_Hook)(void);
    UINT Ansi_Code_Page = 936;              /* what CP_ACP stands for: 936 or 65001 */
    std::vector<std::string> Failing_Calls; /* the next call logged as one of these fails */
    std::deque<std::optional<std::u16string>> Open_File_Answers; /* none left: cancelled */

    std::vector<std::string> Calls; /* as StandinLine writes them */
    std::deque<WNDCLASSEXW> Classes;
    std::deque<std::u16string> Class_Names; /* what each class's name points to */
    std::vector<StandinWindow> Windows;     /* HWND = index + 1 */
    std::vector<StandinFont> Fonts;         /* HFONT = index + 1 */
    std::map<HDC, HGDIOBJ> Selected;
    std::deque<MSG> Queue;
    bool Quit_Posted, Stalled;
    int Quit_Code;
    OPENFILENAMEW Last_Request;
    std::u16string Last_Filter; /* each text with its NUL, and the closing one */
};

extern StandinPlatform Standin;

inline void StandinReset(void) { Standin = StandinPlatform{}; }
void StandinPost(HWND window, UINT message, WPARAM wparam, LPARAM lparam = 0);
StandinWindow &StandinOf(HWND window);
HWND StandinChild(HWND parent, int id);
/* The resource number an icon or cursor was loaded by; -1 for none. */
int StandinResourceNumber(HICON handle);

/* "Name arg ...": texts as they are, pointers and numbers in decimal. */
inline std::string StandinWord(const char *text) { return text; }
template <class T> std::string StandinWord(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return std::to_string(reinterpret_cast<uintptr_t>(value));
    else
        return std::to_string((long long)value);
}
template <class... T> std::string StandinLine(const char *name, T... values)
{
    std::string line = name;
    ((line += ' ', line += StandinWord(values)), ...);
    return line;
}

#endif
