/*
 * standin.cpp - a headless stand-in for the platform operations the window
 * program uses. The strings are the resource script's own, drawn from it
 * at build time, so a change there shows in the tests.
 */
#include "standin.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "resource.h"

StandinPlatform Standin;

/* Icons and cursors are handles that tell the resource number apart from
   where it was loaded: a test compares them with a load of its own. */
enum { ICON_BASE = 0x10000, CURSOR_BASE = 0x20000, ACCELERATOR_BASE = 0x30000 };

static StandinWindow *Alive(HWND window)
{
    uintptr_t index = (uintptr_t)window;
    bool known = index && index <= Standin.Windows.size() && Standin.Windows[index - 1].Alive;
    return known ? &Standin.Windows[index - 1] : nullptr;
}

/* Logs the call; false when the test made it fail. */
static bool Call(const std::string &line)
{
    Standin.Calls.push_back(line);
    auto failing = std::find_if(Standin.Failing_Calls.begin(), Standin.Failing_Calls.end(),
                                [&](const std::string &start) { return !line.rfind(start, 0); });
    if (failing == Standin.Failing_Calls.end())
        return true;
    Standin.Failing_Calls.erase(failing);
    return false;
}

/* Each UTF-16 unit on its own, a surrogate too: the log only has to tell
   texts apart and show them readably. */
std::string StandinWord(const char16_t *text)
{
    std::string out;
    for (; text && *text; text++) {
        unsigned c = *text;
        if (c < 0x80)
            out += (char)c;
        else if (c < 0x800)
            out += {(char)(0xC0 | c >> 6), (char)(0x80 | (c & 0x3F))};
        else
            out += {(char)(0xE0 | c >> 12), (char)(0x80 | (c >> 6 & 0x3F)),
                    (char)(0x80 | (c & 0x3F))};
    }
    return out;
}

/* ------------------------------------------------------------------------
 * user32
 * ---------------------------------------------------------------------- */

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size)
{
    Call(StandinLine("LoadStringW", instance, id, size));
    static const std::map<UINT, std::u16string> table = {
#include "standin_strings.h"
    };
    std::u16string text = table.count(id) ? table.at(id).substr(0, size - 1) : u"";
    std::copy(text.c_str(), text.c_str() + text.size() + 1, buffer);
    return (int)text.size();
}

/* Icons come from the module, the system cursors with no instance. */
HICON LoadIconW(HINSTANCE instance, LPCWSTR name)
{
    return instance ? (HICON)(ICON_BASE + (uintptr_t)name) : nullptr;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name)
{
    return instance ? nullptr : (HCURSOR)(CURSOR_BASE + (uintptr_t)name);
}

HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name)
{
    Call(StandinLine("LoadAcceleratorsW", instance, (uintptr_t)name));
    return (HACCEL)(ACCELERATOR_BASE + (uintptr_t)name);
}

/* The program registers one class; its name is copied, as the platform does. */
ATOM RegisterClassExW(const WNDCLASSEXW *window_class)
{
    if (!Call("RegisterClassExW") || window_class->cbSize != sizeof(WNDCLASSEXW))
        return 0;
    Standin.Class = *window_class;
    Standin.Class_Name = window_class->lpszClassName;
    Standin.Class.lpszClassName = Standin.Class_Name.c_str();
    return 1;
}

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void *)
{
    if (!Call(StandinLine("CreateWindowExW", ex_style, class_name, title, style, x, y, width,
                          height, parent, menu, instance)) ||
        (parent && !Alive(parent)))
        return nullptr;
    std::u16string name = class_name;
    WNDPROC procedure = name == Standin.Class_Name ? Standin.Class.lpfnWndProc : nullptr;
    if (!procedure && name != u"static" && name != u"button")
        return nullptr;
    Standin.Windows.push_back(
        {true, parent, (int)(INT_PTR)menu, procedure, style, width, height, 0, {title}});
    HWND window = (HWND)Standin.Windows.size();
    if (procedure && procedure(window, WM_CREATE, 0, 0) == -1) {
        /* Gone without WM_DESTROY, as under Wine: WM_CREATE cleans up itself. */
        for (StandinWindow &entry : Standin.Windows)
            if (entry.Parent == window)
                entry.Alive = false;
        Standin.Windows[(uintptr_t)window - 1].Alive = false;
        return nullptr;
    }
    return window;
}

BOOL DestroyWindow(HWND window)
{
    Call(StandinLine("DestroyWindow", window));
    StandinWindow *entry = Alive(window);
    if (!entry)
        return FALSE;
    if (entry->Procedure)
        entry->Procedure(window, WM_DESTROY, 0, 0);
    for (size_t i = 0; i < Standin.Windows.size(); i++)
        if (Standin.Windows[i].Parent == window)
            DestroyWindow((HWND)(i + 1));
    Standin.Windows[(uintptr_t)window - 1].Alive = false;
    return TRUE;
}

BOOL ShowWindow(HWND window, int show) { return Call(StandinLine("ShowWindow", window, show)), 0; }

/* A window just shown has all of it to paint. */
BOOL UpdateWindow(HWND window)
{
    Call(StandinLine("UpdateWindow", window));
    StandinWindow *entry = Alive(window);
    return entry && entry->Procedure && entry->Procedure(window, WM_PAINT, 0, 0) == 0;
}

HDC BeginPaint(HWND window, PAINTSTRUCT *paint)
{
    Call(StandinLine("BeginPaint", window));
    *paint = PAINTSTRUCT{};
    return paint->hdc = (HDC)window;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT *) { return Call(StandinLine("EndPaint", window)); }

BOOL SetWindowTextW(HWND window, LPCWSTR text)
{
    StandinWindow *entry = Alive(window);
    if (entry)
        entry->Texts.push_back(text);
    return entry != nullptr;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index)
{
    return Alive(window) && index == GWLP_USERDATA ? Alive(window)->User_Data : 0;
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value)
{
    if (Alive(window) && index == GWLP_USERDATA)
        std::swap(Alive(window)->User_Data, value);
    return Alive(window) ? value : 0;
}

/* A built-in control does nothing with what it is sent. */
static LRESULT Send(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    StandinWindow *entry = Alive(window);
    return entry && entry->Procedure ? entry->Procedure(window, message, wparam, lparam) : 0;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    Call(StandinLine("SendMessageW", window, message, wparam, lparam));
    return Send(window, message, wparam, lparam);
}

void PostQuitMessage(int exit_code)
{
    Call(StandinLine("PostQuitMessage", exit_code));
    Standin.Quit_Code = exit_code;
}

/* The queued messages first, then the quit message. */
BOOL GetMessageW(MSG *message, HWND, UINT, UINT)
{
    if (Standin.Queue.empty() && !Standin.Quit_Code && Standin.Idle_Hook)
        Standin.Idle_Hook();
    if (!Standin.Queue.empty()) {
        *message = Standin.Queue.front();
        Standin.Queue.pop_front();
        return TRUE;
    }
    Standin.Stalled = !Standin.Quit_Code;
    *message = MSG{nullptr, WM_QUIT, (WPARAM)Standin.Quit_Code.value_or(STANDIN_STALL_CODE), 0};
    return FALSE;
}

int TranslateAcceleratorW(HWND window, HACCEL table, MSG *message)
{
    Call(StandinLine("TranslateAcceleratorW", window, table, message->message));
    if ((uintptr_t)table < ACCELERATOR_BASE || message->message != STANDIN_ACCELERATOR_KEY)
        return 0;
    Send(window, WM_COMMAND, MAKEWPARAM(message->wParam, 1), 0);
    return 1;
}

BOOL TranslateMessage(const MSG *message)
{
    return Call(StandinLine("TranslateMessage", message->message)), FALSE;
}

LRESULT DispatchMessageW(const MSG *message)
{
    Call(StandinLine("DispatchMessageW", message->hwnd, message->message));
    return Send(message->hwnd, message->message, message->wParam, message->lParam);
}

/* What the program relies on of the default processing: WM_CLOSE destroys
   the window. */
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM)
{
    Call(StandinLine("DefWindowProcW", window, message, wparam));
    return message == WM_CLOSE ? !DestroyWindow(window) : 0;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC procedure,
                        LPARAM parameter)
{
    Call(StandinLine("DialogBoxParamW", instance, (uintptr_t)name, owner, procedure, parameter));
    return IDOK;
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    return Call(StandinLine("EndDialog", dialog, result));
}

/* A thin border takes one pixel on each side. */
BOOL GetClientRect(HWND window, RECT *rect)
{
    StandinWindow *entry = Alive(window);
    int border = entry && entry->Style & WS_BORDER ? 2 : 0;
    *rect = entry ? RECT{0, 0, entry->Width - border, entry->Height - border} : RECT{};
    return entry != nullptr;
}

HDC GetDC(HWND window) { return Alive(window) ? (HDC)window : nullptr; }
int ReleaseDC(HWND, HDC) { return 1; }

/* ------------------------------------------------------------------------
 * gdi32: fonts and a measure of text
 * ---------------------------------------------------------------------- */

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD char_set, DWORD out_precision,
                  DWORD clip_precision, DWORD quality, DWORD pitch_and_family, LPCWSTR face)
{
    if (!Call(StandinLine("CreateFontW", height, width, escapement, orientation, weight, italic,
                          underline, strike_out, char_set, out_precision, clip_precision, quality,
                          pitch_and_family, face)))
        return nullptr;
    Standin.Fonts.push_back({abs(width), abs(height), false});
    return (HFONT)Standin.Fonts.size();
}

BOOL DeleteObject(HGDIOBJ object)
{
    Call(StandinLine("DeleteObject", object));
    uintptr_t index = (uintptr_t)object;
    if (!index || index > Standin.Fonts.size() || Standin.Fonts[index - 1].Deleted)
        return FALSE;
    return Standin.Fonts[index - 1].Deleted = true;
}

HGDIOBJ SelectObject(HDC, HGDIOBJ object)
{
    std::swap(Standin.Selected, object);
    return object;
}

/* A UTF-16 unit below U+0100 and each half of a surrogate pair is as wide
   as the selected font's width argument (8 pixels without a font), any
   other unit twice that. */
BOOL GetTextExtentPoint32W(HDC, LPCWSTR text, int length, SIZE *size)
{
    uintptr_t index = (uintptr_t)Standin.Selected;
    StandinFont font = index ? Standin.Fonts.at(index - 1) : StandinFont{8, 16, false};
    size->cx = 0;
    for (int i = 0; i < length; i++)
        size->cx += text[i] < 0x100 || (text[i] >= 0xD800 && text[i] <= 0xDFFF) ? font.Width
                                                                                : 2 * font.Width;
    size->cy = font.Height;
    return TRUE;
}

/* ------------------------------------------------------------------------
 * comdlg32 and kernel32
 * ---------------------------------------------------------------------- */

BOOL GetOpenFileNameW(OPENFILENAMEW *request)
{
    Call("GetOpenFileNameW");
    Standin.Last_Request = *request;
    Standin.Last_Filter.clear();
    if (const char16_t *p = request->lpstrFilter) {
        for (std::u16string text; *p; p += text.size() + 1)
            Standin.Last_Filter += (text = p) + u'\0';
        Standin.Last_Filter += u'\0';
    }
    std::optional<std::u16string> answer;
    if (!Standin.Open_File_Answers.empty()) {
        answer = Standin.Open_File_Answers.front();
        Standin.Open_File_Answers.pop_front();
    }
    /* A path too long for the buffer fails like a cancelled dialog. */
    if (!answer || answer->size() + 1 > request->nMaxFile)
        return FALSE;
    std::copy(answer->c_str(), answer->c_str() + answer->size() + 1, request->lpstrFile);
    return TRUE;
}

/* The stand-in's ANSI code page is ASCII: any other character becomes '?'
   one way and U+FFFD the other. Both ways, with no buffer the size needed
   and 0 when the buffer is short. */
int WideCharToMultiByte(UINT, DWORD, LPCWCH wide, int wide_length, LPSTR narrow, int narrow_size,
                        LPCCH, LPBOOL)
{
    if (narrow && narrow_size && narrow_size < wide_length)
        return 0;
    for (int i = 0; narrow && narrow_size && i < wide_length; i++)
        narrow[i] = wide[i] < 0x80 ? (char)wide[i] : '?';
    return wide_length;
}

int MultiByteToWideChar(UINT, DWORD, LPCCH narrow, int narrow_length, LPWSTR wide, int wide_size)
{
    if (wide && wide_size && wide_size < narrow_length)
        return 0;
    for (int i = 0; wide && wide_size && i < narrow_length; i++)
        wide[i] = (unsigned char)narrow[i] < 0x80 ? narrow[i] : u'\uFFFD';
    return narrow_length;
}
