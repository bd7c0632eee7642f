/*
 * standin.cpp - a headless stand-in for the platform operations the window
 * program uses. The strings come from the resource script itself, so a
 * change there shows in the tests.
 */
#include "standin.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <strings.h>

StandinPlatform Standin;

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
    auto failing = std::find(Standin.Failing_Calls.begin(), Standin.Failing_Calls.end(), line);
    if (failing == Standin.Failing_Calls.end())
        return true;
    Standin.Failing_Calls.erase(failing);
    return false;
}

static std::string Ascii(const char16_t *text)
{
    std::string out;
    for (; *text; text++)
        out += *text < 0x80 ? (char)*text : '?';
    return out;
}

static bool SameName(const char16_t *a, const char16_t *b)
{
    return strcasecmp(Ascii(a).c_str(), Ascii(b).c_str()) == 0;
}

void StandinPost(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    MSG entry{};
    entry.hwnd = window;
    entry.message = message;
    entry.wParam = wparam;
    entry.lParam = lparam;
    Standin.Queue.push_back(entry);
}

StandinWindow &StandinOf(HWND window) { return Standin.Windows.at((uintptr_t)window - 1); }

HWND StandinChild(HWND parent, int id)
{
    for (size_t i = 0; i < Standin.Windows.size(); i++)
        if (Standin.Windows[i].Parent == parent && Standin.Windows[i].Id == id)
            return (HWND)(i + 1);
    return nullptr;
}

int StandinResourceNumber(HICON handle)
{
    uintptr_t value = (uintptr_t)handle;
    return value >= ICON_BASE && value < ACCELERATOR_BASE ? (int)(value & 0xFFFF) : -1;
}

/* Between a code page and UTF-16; a character the target cannot hold
   becomes '?' (U+FFFD when decoding), and one unit of the source is passed
   over. */
static std::string Convert(const char *to, const char *from, const void *bytes, size_t size,
                           size_t unit)
{
    iconv_t converter = iconv_open(to, from);
    std::string out;
    char *in = (char *)bytes;
    while (size > 0) {
        char buffer[256], *put = buffer;
        size_t room = sizeof buffer;
        bool failed = iconv(converter, &in, &size, &put, &room) == (size_t)-1 && errno != E2BIG;
        out.append(buffer, put - buffer);
        if (failed) {
            out += unit == 1 ? std::string("\xFD\xFF") : std::string("?");
            in += std::min(unit, size);
            size -= std::min(unit, size);
        }
    }
    iconv_close(converter);
    return out;
}

static const char *CodePage(UINT code_page)
{
    return (code_page == CP_ACP ? Standin.Ansi_Code_Page : code_page) == CP_UTF8 ? "UTF-8" : "GBK";
}

/* The resource script's string table, with the numbers of resource.h. */
static std::map<UINT, std::u16string> ReadStringTable(void)
{
    std::map<std::string, UINT> numbers;
    std::ifstream header(VORLAXE_RESOURCES "/resource.h");
    for (std::string line, define, name; std::getline(header, line);) {
        UINT number;
        if (std::istringstream(line) >> define >> name >> number && define == "#define")
            numbers[name] = number;
    }
    std::map<UINT, std::u16string> table;
    std::ifstream script(VORLAXE_RESOURCES "/vorlaxe.rc");
    bool inside = false;
    for (std::string line, name; std::getline(script, line);) {
        std::istringstream(line) >> name;
        if (name == "STRINGTABLE" || name == "END")
            inside = name == "STRINGTABLE";
        size_t open = line.find('"'), close = line.rfind('"');
        if (inside && numbers.count(name) && open < close) {
            std::string text = Convert("UTF-16LE", "UTF-8", &line[open + 1], close - open - 1, 1);
            table[numbers[name]] = std::u16string((const char16_t *)text.data(), text.size() / 2);
        }
    }
    return table;
}

/* ------------------------------------------------------------------------
 * user32
 * ---------------------------------------------------------------------- */

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size)
{
    Call(StandinLine("LoadStringW", instance, id, size));
    static const std::map<UINT, std::u16string> table = ReadStringTable();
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
    Call(StandinLine("LoadAcceleratorsW", instance, name));
    return (HACCEL)(ACCELERATOR_BASE + (uintptr_t)name);
}

ATOM RegisterClassExW(const WNDCLASSEXW *window_class)
{
    if (!Call("RegisterClassExW") || window_class->cbSize != sizeof(WNDCLASSEXW))
        return 0;
    Standin.Class_Names.push_back(window_class->lpszClassName);
    Standin.Classes.push_back(*window_class);
    Standin.Classes.back().lpszClassName = Standin.Class_Names.back().c_str();
    return (ATOM)Standin.Classes.size();
}

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void *)
{
    if (!Call("CreateWindowExW " + Ascii(class_name)) || (parent && !Alive(parent)))
        return nullptr;
    auto registered = std::find_if(Standin.Classes.begin(), Standin.Classes.end(),
                                   [&](auto &c) { return SameName(c.lpszClassName, class_name); });
    WNDPROC procedure = registered != Standin.Classes.end() ? registered->lpfnWndProc : nullptr;
    if (!procedure && !SameName(u"static", class_name) && !SameName(u"button", class_name))
        return nullptr;
    Standin.Windows.push_back({true,
                               parent,
                               class_name,
                               {title ? title : u""},
                               style,
                               ex_style,
                               x,
                               y,
                               width,
                               height,
                               (int)(INT_PTR)menu,
                               instance,
                               procedure,
                               0,
                               nullptr});
    HWND window = (HWND)Standin.Windows.size();
    if (procedure && procedure(window, WM_CREATE, 0, 0) == -1) {
        /* Gone without WM_DESTROY, as under Wine: WM_CREATE cleans up itself. */
        for (StandinWindow &entry : Standin.Windows)
            if (entry.Parent == window)
                entry.Alive = false;
        StandinOf(window).Alive = false;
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
    StandinOf(window).Alive = false;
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

/* A built-in control keeps its font and does nothing else. */
static LRESULT Send(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    StandinWindow *entry = Alive(window);
    if (entry && entry->Procedure)
        return entry->Procedure(window, message, wparam, lparam);
    if (entry && message == WM_SETFONT)
        entry->Font = (HFONT)wparam;
    return 0;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    Call(StandinLine("SendMessageW", window, message, wparam, lparam));
    return Send(window, message, wparam, lparam);
}

void PostQuitMessage(int exit_code)
{
    Call(StandinLine("PostQuitMessage", exit_code));
    Standin.Quit_Posted = true;
    Standin.Quit_Code = exit_code;
}

BOOL GetMessageW(MSG *message, HWND, UINT, UINT)
{
    for (bool hook_ran = false;; hook_ran = true) {
        while (!Standin.Queue.empty()) {
            *message = Standin.Queue.front();
            Standin.Queue.pop_front();
            if (!message->hwnd || Alive(message->hwnd))
                return TRUE;
        }
        *message = MSG{};
        message->message = WM_QUIT;
        if (Standin.Quit_Posted || hook_ran || !Standin.Idle_Hook) {
            Standin.Stalled = !Standin.Quit_Posted;
            message->wParam = Standin.Quit_Posted ? Standin.Quit_Code : STANDIN_STALL_CODE;
            Standin.Quit_Posted = false;
            return FALSE;
        }
        Standin.Idle_Hook();
    }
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
    return Call(StandinLine("DialogBoxParamW", instance, name, owner, procedure, parameter)), IDOK;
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
    if (!Call("CreateFontW"))
        return nullptr;
    Standin.Fonts.push_back(
        {{height, width, escapement, orientation, weight, (long)italic, (long)underline,
          (long)strike_out, (long)char_set, (long)out_precision, (long)clip_precision,
          (long)quality, (long)pitch_and_family},
         face,
         false});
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

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    std::swap(Standin.Selected[dc], object);
    return object;
}

/* A UTF-16 unit below U+0100 and each half of a surrogate pair is as wide
   as the selected font's width argument (8 pixels without a font), any
   other unit twice that. */
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, SIZE *size)
{
    uintptr_t index = (uintptr_t)Standin.Selected[dc];
    const StandinFont *font = index ? &Standin.Fonts.at(index - 1) : nullptr;
    long unit = font ? labs(font->Arguments[1]) : 8;
    size->cx = 0;
    for (int i = 0; i < length; i++)
        size->cx += text[i] < 0x100 || (text[i] >= 0xD800 && text[i] <= 0xDFFF) ? unit : 2 * unit;
    size->cy = font ? labs(font->Arguments[0]) : 16;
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

/* Both ways: with no buffer the size needed, 0 when the buffer is short. */
int WideCharToMultiByte(UINT code_page, DWORD, LPCWCH wide, int wide_length, LPSTR narrow,
                        int narrow_size, LPCCH, LPBOOL)
{
    std::string out = Convert(CodePage(code_page), "UTF-16LE", wide, wide_length * 2u, 2);
    if (!narrow || !narrow_size)
        return (int)out.size();
    return (int)out.size() > narrow_size ? 0 : std::copy(out.begin(), out.end(), narrow) - narrow;
}

int MultiByteToWideChar(UINT code_page, DWORD, LPCCH narrow, int narrow_length, LPWSTR wide,
                        int wide_size)
{
    std::string out = Convert("UTF-16LE", CodePage(code_page), narrow, narrow_length, 1);
    int units = (int)out.size() / 2;
    if (wide && wide_size && units <= wide_size)
        memcpy(wide, out.data(), out.size());
    return !wide || !wide_size ? units : units <= wide_size ? units : 0;
}
