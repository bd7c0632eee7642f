/*
 * standin.h - the test side of the Linux stand-in for the platform. It logs
 * every call the window program makes, one line with all the arguments
 * that matter, keeps of the windows and fonts only what its answers depend
 * on, and answers with what the program relies on. It has no dialog
 * manager, keyboard or default processing beyond closing a window, and its
 * ANSI code page holds ASCII only: the real About box, keys, ways out and
 * code pages are the Wine test's.
 *
 * When the message queue runs empty, GetMessageW calls the idle hook, which
 * posts the next step of the test's script; still empty after it, the loop
 * ends with STANDIN_STALL_CODE and Stalled set.
 */
#ifndef VORLAXE_STANDIN_H
#define VORLAXE_STANDIN_H

#include <deque>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "commdlg.h"
#include "windows.h"

/* STANDIN_ACCELERATOR_KEY: a key of the accelerator table. Given the table
   LoadAcceleratorsW returned, TranslateAcceleratorW sends WM_COMMAND with
   wParam's command and 1 in the high word to the window it was given, and
   reports it translated. */
enum { STANDIN_STALL_CODE = 0xDEAD, STANDIN_ACCELERATOR_KEY = WM_USER + 1 };

struct StandinWindow {
    bool Alive;
    HWND Parent;
    int Id;            /* a child's menu argument */
    WNDPROC Procedure; /* null for the built-in "static" and "button" */
    DWORD Style;       /* with the size, for the client area */
    int Width, Height;
    LONG_PTR User_Data;
    std::vector<std::u16string> Texts; /* every text it had, the initial one first */
};

struct StandinFont {
    LONG Width, Height; /* CreateFontW's, as the measure of text uses them */
    bool Deleted;
};

/* Everything the stand-in knows: the test sets the first three and reads
   the rest. Destroyed windows and deleted fonts stay in their tables. */
struct StandinPlatform {
    void (*Idle_Hook)(void);
    std::vector<std::string> Failing_Calls; /* the next call logged starting so fails */
    std::deque<std::optional<std::u16string>> Open_File_Answers; /* none left: cancelled */

    std::vector<std::string> Calls; /* as StandinLine writes them */
    WNDCLASSEXW Class;              /* the one registered, its name copied */
    std::u16string Class_Name;
    std::vector<StandinWindow> Windows; /* HWND = index + 1 */
    std::vector<StandinFont> Fonts;     /* HFONT = index + 1 */
    HGDIOBJ Selected;                   /* in the one device context in use */
    std::deque<MSG> Queue;
    std::optional<int> Quit_Code;
    bool Stalled;
    OPENFILENAMEW Last_Request;
    std::u16string Last_Filter; /* each text with its NUL, and the closing one */
};

extern StandinPlatform Standin;

inline void StandinReset(void) { Standin = StandinPlatform{}; }
inline void StandinPost(HWND window, UINT message, WPARAM wparam, LPARAM lparam = 0)
{
    Standin.Queue.push_back(MSG{window, message, wparam, lparam});
}

/* "Name arg ...": texts in UTF-8, other pointers and numbers in decimal. */
std::string StandinWord(const char16_t *text);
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
