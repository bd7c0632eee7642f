/*
 * winprobe.cpp - the end-to-end test's eyes inside Wine: a small console
 * program that finds the window program's windows, reads their texts,
 * positions and sizes, and prints them as UTF-8 lines, so the test compares
 * what a person sees as text rather than as pixels. It also sets a
 * control's text and finds the screen points the test clicks at.
 *
 *   winprobe dump WHICH                      the window and its controls
 *   winprobe wait WHICH MS [ID is|starts TEXT]
 *                                            polls until the window is shown
 *                                            (and control ID's text is, or
 *                                            starts with, TEXT), then dumps it
 *   winprobe gone WHICH MS                   polls until the window is gone
 *   winprobe point WHICH ID                  screen centre of control ID
 *   winprobe closebox WHICH                  screen point of the close box
 *   winprobe menubar WHICH                   a screen point on the first item
 *                                            of the menu bar
 *   winprobe centre WHICH                    screen centre of the window
 *   winprobe settext WHICH ID TEXT           sets control ID's text
 *   winprobe fonts                           what the program's two font
 *                                            names resolve to
 *   winprobe fits WHICH ID                   the width of control ID's text
 *                                            at the program's control font
 *                                            and the width inside the control
 *   winprobe acp                             the prefix's ANSI code page (the
 *                                            probe has no manifest of its own)
 *   winprobe version FILE                    FILE's version resource as
 *                                            Windows reads it: the fixed
 *                                            file and product version, then
 *                                            NAME=TEXT for each string of
 *                                            the block its translation names
 *
 * WHICH: main (the main window), about (the About box), open (the open-file
 * dialog), popup (an open popup menu). Exit status 0 on success, 1 when the window or control is
 * not there or a wait timed out, 2 on a usage error. Arguments arrive as UTF-16 from Wine, which
 * converts them from a UTF-8 locale.
 */
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

/* ------------------------------------------------------------------------
 * Output
 * ---------------------------------------------------------------------- */

static std::string Utf8(const std::wstring &text)
{
    if (text.empty())
        return "";
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr,
                                     nullptr);
    std::string out(length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), out.data(), length, nullptr,
                        nullptr);
    return out;
}

/* Raw bytes to the handle: the C runtime's text mode would add CRs. */
static void Write(DWORD which, const std::string &line)
{
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(which), text.data(), (DWORD)text.size(), &written, nullptr);
}

static void Out(const std::string &line) { Write(STD_OUTPUT_HANDLE, line); }
static void Err(const std::string &line) { Write(STD_ERROR_HANDLE, line); }

static std::wstring TextOf(HWND window)
{
    wchar_t text[1024] = L"";
    GetWindowTextW(window, text, 1024);
    return text;
}

static std::wstring ClassOf(HWND window)
{
    wchar_t name[256] = L"";
    GetClassNameW(window, name, 256);
    return name;
}

/* What a person reads on a control: its text, or for a drop-down list
   (whose text cannot be read from another process) the selected entry. */
static std::wstring ShownTextOf(HWND window)
{
    std::wstring text = TextOf(window);
    if (!text.empty() || ClassOf(window) != L"ComboBox")
        return text;
    LRESULT selected = SendMessageW(window, CB_GETCURSEL, 0, 0);
    if (selected < 0 || SendMessageW(window, CB_GETLBTEXTLEN, selected, 0) >= 1024)
        return text;
    wchar_t entry[1024] = L"";
    SendMessageW(window, CB_GETLBTEXT, selected, (LPARAM)entry);
    return entry;
}

/* ------------------------------------------------------------------------
 * Finding the windows
 * ---------------------------------------------------------------------- */

static const wchar_t *const About_Title = L"\u5173\u4e8e Vorlaxe"; /* 关于 Vorlaxe */
enum { FILE_NAME_FIELD = 1148 };                                   /* cmb13 */

struct Search {
    const wchar_t *Which;
    HWND Found;
};

static BOOL CALLBACK MatchWindow(HWND window, LPARAM data)
{
    Search *search = (Search *)data;
    if (!IsWindowVisible(window))
        return TRUE;
    std::wstring name = ClassOf(window);
    bool match = false;
    if (!wcscmp(search->Which, L"main"))
        match = name == L"VORLAXE";
    else if (!wcscmp(search->Which, L"about"))
        match = name == L"#32770" && TextOf(window) == About_Title;
    else if (!wcscmp(search->Which, L"open"))
        match = name == L"#32770" && GetDlgItem(window, FILE_NAME_FIELD) != nullptr;
    else if (!wcscmp(search->Which, L"popup"))
        match = name == L"#32768";
    if (match)
        search->Found = window;
    return !match;
}

static HWND FindShown(const wchar_t *which)
{
    Search search = {which, nullptr};
    EnumWindows(MatchWindow, (LPARAM)&search);
    return search.Found;
}

static bool KnownWhich(const wchar_t *which)
{
    return !wcscmp(which, L"main") || !wcscmp(which, L"about") || !wcscmp(which, L"open") ||
           !wcscmp(which, L"popup");
}

/* ------------------------------------------------------------------------
 * Reports
 * ---------------------------------------------------------------------- */

static std::string Number(long value) { return std::to_string(value); }

static std::string Hex(unsigned long value)
{
    char text[16];
    snprintf(text, sizeof text, "%08lX", value);
    return text;
}

static void Dump(HWND window, void (*print)(const std::string &))
{
    RECT outer;
    GetWindowRect(window, &outer);
    print("window class=" + Utf8(ClassOf(window)) + " x=" + Number(outer.left) +
          " y=" + Number(outer.top) + " w=" + Number(outer.right - outer.left) +
          " h=" + Number(outer.bottom - outer.top) +
          " enabled=" + Number(IsWindowEnabled(window) ? 1 : 0) + " title=" + Utf8(TextOf(window)));
    /* direct children only, in z-order (for a dialog: template order) */
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT box;
        GetWindowRect(child, &box);
        MapWindowPoints(HWND_DESKTOP, window, (POINT *)&box, 2);
        print("control id=" + Number((short)GetDlgCtrlID(child)) + " class=" +
              Utf8(ClassOf(child)) + " x=" + Number(box.left) + " y=" + Number(box.top) +
              " w=" + Number(box.right - box.left) + " h=" + Number(box.bottom - box.top) +
              " style=" + Hex(GetWindowLongW(child, GWL_STYLE)) +
              " text=" + Utf8(ShownTextOf(child)));
    }
}

static bool TextMatches(HWND window, int id, const wchar_t *op, const wchar_t *text)
{
    HWND control = GetDlgItem(window, id);
    if (!control)
        return false;
    std::wstring now = ShownTextOf(control);
    if (!wcscmp(op, L"is"))
        return now == text;
    return now.compare(0, wcslen(text), text) == 0;
}

/* The point of the close box: the caption row, searched from the right
   with the window's own hit test, so no metric is guessed. */
static bool CloseBoxPoint(HWND window, POINT *point)
{
    RECT outer;
    GetWindowRect(window, &outer);
    for (int y = outer.top + 2; y < outer.top + 40 && y < outer.bottom; y++)
        for (int x = outer.right - 2; x > outer.right - 80 && x > outer.left; x--) {
            LRESULT hit = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y));
            if (hit == HTCLOSE) {
                /* step to the middle of the box along the row */
                int right = x;
                while (x > outer.left &&
                       SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x - 1, y)) == HTCLOSE)
                    x--;
                point->x = (x + right) / 2;
                point->y = y + 6;
                return true;
            }
        }
    return false;
}

/* A point on the first item of the menu bar. Menu item rectangles cannot
   be asked for from another process, but the first item always starts at
   the left end of the bar, and the hit test finds the bar's rows. */
static bool FirstMenuPoint(HWND window, POINT *point)
{
    RECT outer;
    GetWindowRect(window, &outer);
    POINT client = {0, 0};
    ClientToScreen(window, &client);
    int x = client.x + 12, top = -1, bottom = -1;
    for (int y = outer.top; y < client.y; y++)
        if (SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTMENU) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    if (top < 0)
        return false;
    point->x = x;
    point->y = (top + bottom) / 2;
    return true;
}

/* ------------------------------------------------------------------------
 * Fonts
 * ---------------------------------------------------------------------- */

/* Every Chinese character the program shows on its controls and in its
   About box; a missing glyph among them would render as a box. */
static const wchar_t *const Sample_Text =
    L"\u6d4f\u89c8\u8f6c\u6362\u6210\u8fd8\u6ca1\u6709\u88c5\u8f7d\u6587\u4ef6\u5b8c\u5173\u4e8e"
    L"\u786e\u5b9a\u7248\u9009\u62e9\u5931\u8d25\u6b22\u8fce\u4f7f\u7528";

static void ReportFont(const wchar_t *face, int height)
{
    HDC screen = GetDC(nullptr);
    HFONT font = CreateFontW(height, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                             CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, 0, face);
    HGDIOBJ old = SelectObject(screen, font);
    wchar_t chosen[LF_FACESIZE] = L"";
    GetTextFaceW(screen, LF_FACESIZE, chosen);
    int length = (int)wcslen(Sample_Text), missing = 0;
    WORD glyphs[64];
    GetGlyphIndicesW(screen, Sample_Text, length, glyphs, GGI_MARK_NONEXISTING_GLYPHS);
    for (int i = 0; i < length; i++)
        missing += glyphs[i] == 0xFFFF;
    Out("font request=" + Utf8(face) + " face=" + Utf8(chosen) + " missing=" + Number(missing));
    SelectObject(screen, old);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
}

/* ------------------------------------------------------------------------
 * Version resource
 * ---------------------------------------------------------------------- */

static std::string FourPart(DWORD high, DWORD low)
{
    return Number(HIWORD(high)) + "." + Number(LOWORD(high)) + "." + Number(HIWORD(low)) + "." +
           Number(LOWORD(low));
}

static int ReportVersion(const wchar_t *file)
{
    DWORD ignored = 0, size = GetFileVersionInfoSizeW(file, &ignored);
    if (size == 0) {
        Err("winprobe: no version resource in " + Utf8(file));
        return 1;
    }
    std::string data(size, '\0');
    if (!GetFileVersionInfoW(file, 0, size, data.data()))
        return 1;
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", (void **)&fixed, &length) || !fixed)
        return 1;
    Out("file-version " + FourPart(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
    Out("product-version " + FourPart(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
    struct Translation {
        WORD Language, CodePage;
    } *translation = nullptr;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", (void **)&translation,
                        &length) ||
        length < sizeof *translation)
        return 1;
    wchar_t block[64];
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->Language,
             translation->CodePage);
    for (const wchar_t *name :
         {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
          L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        wchar_t *text = nullptr;
        if (VerQueryValueW(data.data(), (std::wstring(block) + name).c_str(), (void **)&text,
                           &length) &&
            text)
            Out(Utf8(name) + "=" + Utf8(text));
    }
    return 0;
}

/* ------------------------------------------------------------------------
 * Commands
 * ---------------------------------------------------------------------- */

/* Font handles belong to the program's process, so the probe makes the
   same font as the program's controls and measures with that. */
static void ReportFit(HWND control)
{
    std::wstring text = TextOf(control);
    HDC screen = GetDC(nullptr);
    HFONT font = CreateFontW(-15, -7, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                             CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, 0,
                             L"\u5fae\u8f6f\u96c5\u9ed1");
    HGDIOBJ old = SelectObject(screen, font);
    SIZE size = {0, 0};
    GetTextExtentPoint32W(screen, text.c_str(), (int)text.size(), &size);
    SelectObject(screen, old);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    RECT client;
    GetClientRect(control, &client);
    Out("width=" + Number(size.cx) + " room=" + Number(client.right - client.left) +
        " line=" + Number(size.cy) + " height=" + Number(client.bottom - client.top));
}

static int Usage(void)
{
    Err("usage: winprobe "
        "dump|wait|gone|point|closebox|menubar|centre|settext|fonts|fits|acp|version ...");
    return 2;
}

static void PrintPoint(POINT point) { Out(Number(point.x) + " " + Number(point.y)); }

int wmain(int argc, wchar_t **argv)
{
    if (argc == 2 && !wcscmp(argv[1], L"fonts")) {
        ReportFont(L"\u5fae\u8f6f\u96c5\u9ed1", -15); /* 微软雅黑 */
        ReportFont(L"MS Shell Dlg", -12);
        return 0;
    }
    if (argc == 2 && !wcscmp(argv[1], L"acp")) {
        Out(Number((long)GetACP()));
        return 0;
    }
    if (argc == 3 && !wcscmp(argv[1], L"version"))
        return ReportVersion(argv[2]);
    if (argc < 3 || !KnownWhich(argv[2]))
        return Usage();
    const wchar_t *command = argv[1], *which = argv[2];

    if (!wcscmp(command, L"wait") || !wcscmp(command, L"gone")) {
        if (argc != 4 && !(argc == 7 && !wcscmp(command, L"wait")))
            return Usage();
        bool until_gone = !wcscmp(command, L"gone");
        DWORD limit = (DWORD)_wtoi(argv[3]), start = GetTickCount();
        for (;;) {
            HWND window = FindShown(which);
            bool done = until_gone ? window == nullptr
                                   : window && (argc == 4 || TextMatches(window, _wtoi(argv[4]),
                                                                         argv[5], argv[6]));
            if (done) {
                if (window)
                    Dump(window, Out);
                return 0;
            }
            if (GetTickCount() - start > limit) {
                Err("winprobe: timed out after " + Number(limit) + " ms waiting for " +
                    Utf8(which) + (until_gone ? " to close" : ""));
                if (window)
                    Dump(window, Err);
                return 1;
            }
            Sleep(25);
        }
    }

    HWND window = FindShown(which);
    if (!window) {
        Err("winprobe: no " + Utf8(which) + " window");
        return 1;
    }
    if (!wcscmp(command, L"dump") && argc == 3) {
        Dump(window, Out);
        return 0;
    }
    if (!wcscmp(command, L"point") && argc == 4) {
        HWND control = GetDlgItem(window, _wtoi(argv[3]));
        if (!control)
            return 1;
        RECT box;
        GetWindowRect(control, &box);
        PrintPoint(POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2});
        return 0;
    }
    if (!wcscmp(command, L"closebox") && argc == 3) {
        POINT point;
        if (!CloseBoxPoint(window, &point))
            return 1;
        PrintPoint(point);
        return 0;
    }
    if (!wcscmp(command, L"menubar") && argc == 3) {
        POINT point;
        if (!FirstMenuPoint(window, &point))
            return 1;
        PrintPoint(point);
        return 0;
    }
    if (!wcscmp(command, L"centre") && argc == 3) {
        RECT box;
        GetWindowRect(window, &box);
        PrintPoint(POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2});
        return 0;
    }
    if (!wcscmp(command, L"fits") && argc == 4) {
        HWND control = GetDlgItem(window, _wtoi(argv[3]));
        if (!control)
            return 1;
        ReportFit(control);
        return 0;
    }
    if (!wcscmp(command, L"settext") && argc == 5) {
        HWND control = GetDlgItem(window, _wtoi(argv[3]));
        if (!control)
            return 1;
        SendMessageW(control, WM_SETTEXT, 0, (LPARAM)argv[4]);
        return 0;
    }
    return Usage();
}
