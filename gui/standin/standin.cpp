/*
 * standin.cpp - a small headless stand-in for the platform operations the
 * window program uses, so its shell runs and is tested on Linux. It keeps a
 * class registry, a window table, one message queue, a modal dialog loop, a
 * scripted open-file dialog and two code pages. It models only what the
 * program relies on; it is no emulation of the real platform.
 */
#include "standin.h"

#include <deque>
#include <optional>
#include <utility>

#include "resource.h"

/* ------------------------------------------------------------------------
 * The stand-in's resources (what the resource script holds for real)
 * ---------------------------------------------------------------------- */

struct StringResource {
    UINT Number;
    const char16_t *Text;
};
// LoadStringW walks this table in order. A number that is not listed gives length 0 and an empty
// buffer.
static const StringResource String_Table[] = {
    {IDS_APP_TITLE, u"Vorlaxe"},
    {IDC_VORLAXE, u"VORLAXE"},
};

/* Character accelerators: typed with Alt they arrive as WM_SYSCHAR. */
enum { ACCEL_ALT = 0x10 };
struct Accelerator {
    BYTE Modifiers;
    WORD Character;
    WORD Command;
};
// Both entries carry ACCEL_ALT, so a plain WM_CHAR matches neither and goes on to ordinary
// dispatch. The characters are compared exactly with the message's wParam.
static const Accelerator Accelerator_Table[] = {
    {ACCEL_ALT, '?', IDM_ABOUT},
    {ACCEL_ALT, '/', IDM_ABOUT},
};

struct DialogControl {
    const char16_t *Class_Name;
    const char16_t *Text;
    int Id;
    DWORD Style;
    int X, Y, Width, Height;
};
// Positions and sizes are copied into the window entries as they stand, with no conversion to
// pixels. The button is the one entry with WS_TABSTOP, so DialogBoxParamW picks it for the first
// focus. The three texts share IDC_STATIC, so StandinGetChild finds just the first of them by that
// id.
static const DialogControl About_Controls[] = {
    {u"static", u"", IDC_STATIC, WS_CHILD | WS_VISIBLE | SS_ICON, 14, 14, 21, 20},
    {u"static", u"Vorlaxe，1.05 版", IDC_STATIC, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_NOPREFIX, 21,
     14, 114, 8},
    {u"static", u"将 Intel HEX 文件转换为二进制（bin）文件", IDC_STATIC,
     WS_CHILD | WS_VISIBLE | WS_GROUP, 21, 26, 228, 8},
    {u"button", u"确定", IDOK, WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON, 113,
     41, 50, 14},
};
static const DWORD About_Style = 0x80C800C8;

/* ------------------------------------------------------------------------
 * State
 * ---------------------------------------------------------------------- */

struct ClassEntry {
    WNDCLASSEXW Record;       /* lpszClassName points to Name */
    std::u16string Name;
};

static std::vector<ClassEntry> Classes;
// Destroyed windows stay here with Alive false, so a handle is not reused before StandinReset.
// Adding a window can move the whole table: a StandinWindow pointer must not be kept across a call
// that may create one, but looked up again from its handle.
static std::vector<StandinWindow> Windows; /* HWND = index + 1 */
static std::vector<StandinFont> Fonts;     /* HFONT = index + 1 */
static std::vector<std::pair<HDC, HFONT>> Selected_Fonts; /* each DC's font */
// Holds posted messages alone; SendMessageW calls the window procedure directly and does not pass
// through here.
static std::deque<MSG> Queue;
// Kept apart from the queue so that quitting waits until the messages already posted have been
// taken out.
static bool Quit_Posted;
static int Quit_Code;
// Set when the message loop has nothing left to wait for. It stays set until StandinReset, so
// nested loops all end one after the other.
static bool Stalled;
static void (*Idle_Hook)(void);
static UINT Ansi_Code_Page = 936;
static bool Fail_Next_Window;
// One entry per expected dialog, used up from the front; an entry without a value plays a
// cancelled dialog.
static std::deque<std::optional<std::u16string>> Open_File_Answers;
// A plain copy of the structure: its pointers still lead to the caller's buffers. The filter text
// is therefore copied separately into Last_Filter.
static OPENFILENAMEW Last_Request;
static std::u16string Last_Filter;
static HWND Active_Dialog;
static HWND Focus;
static std::vector<INT_PTR> Dialog_Results;
static std::vector<std::string> Call_Log;

// The bases keep handle kinds apart. A resource number is below 0x10000, so icons lie in 0x1000 to
// 0x10FFF and cursors in 0x20000 to 0x2FFFF, and StandinIconNumber and StandinCursorNumber can
// tell them from each other.
enum { ICON_BASE = 0x1000, CURSOR_BASE = 0x20000, ACCEL_HANDLE = 0x30000 };

// Finds destroyed windows too. Handles count from 1, so a null handle and one past the end of the
// table both give null.
static StandinWindow *Entry(HWND window)
{
    uintptr_t index = (uintptr_t)window;
    if (index == 0 || index > Windows.size())
        return nullptr;
    return &Windows[index - 1];
}

// The check the window operations use, so a stale handle makes them fail quietly instead of
// touching a destroyed window.
static StandinWindow *AliveEntry(HWND window)
{
    StandinWindow *entry = Entry(window);
    return entry && entry->Alive ? entry : nullptr;
}

static void Log(const std::string &line) { Call_Log.push_back(line); }

// Every UTF-16 unit outside ASCII becomes one question mark, so a surrogate pair gives two.
static std::string Narrow(const std::u16string &text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? (char)c : '?';
    return out;
}

// Compares without regard to case, but folds ASCII letters only: "Button" equals "BUTTON", while
// other letters must match exactly.
static bool SameName(const std::u16string &a, const char16_t *b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; i++) {
        char16_t x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = (char16_t)(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = (char16_t)(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    // The loop also stops when one name is a prefix of the other. For "but" against "button" i is
    // 3, the first name is used up, but b[3] is still a letter, so the names differ.
    return i == a.size() && !b[i];
}

// Resource numbers are passed in place of a name pointer; a value that fits in 16 bits is taken as
// a number.
static bool IsResourceNumber(LPCWSTR name) { return (uintptr_t)name < 0x10000; }

/* ------------------------------------------------------------------------
 * Test controls
 * ---------------------------------------------------------------------- */

void StandinReset(void)
{
    // Handles start from 1 again after this, so any handle or entry pointer from before must be
    // dropped: an old handle may name a new window.
    Classes.clear();
    Windows.clear();
    Fonts.clear();
    Selected_Fonts.clear();
    Queue.clear();
    Quit_Posted = false;
    Quit_Code = 0;
    Stalled = false;
    Idle_Hook = nullptr;
    Ansi_Code_Page = 936;
    Fail_Next_Window = false;
    Open_File_Answers.clear();
    Last_Request = OPENFILENAMEW{};
    Last_Filter.clear();
    Active_Dialog = nullptr;
    Focus = nullptr;
    Dialog_Results.clear();
    Call_Log.clear();
}

void StandinSetIdleHook(void (*hook)(void)) { Idle_Hook = hook; }
bool StandinStalled(void) { return Stalled; }
void StandinSetAnsiCodePage(UINT code_page) { Ansi_Code_Page = code_page; }
// Applies once, and to a window without a parent; child controls created in the meantime do not
// use it up.
void StandinFailNextWindow(void) { Fail_Next_Window = true; }

void StandinQueueOpenFileAnswer(const char16_t *path)
{
    if (path)
        Open_File_Answers.push_back(std::u16string(path));
    else
        Open_File_Answers.push_back(std::nullopt);
}

const OPENFILENAMEW *StandinLastOpenFileRequest(void) { return &Last_Request; }
std::u16string StandinLastOpenFileFilter(void) { return Last_Filter; }

// The window is not checked here. GetMessageW decides on retrieval, so a message posted to a
// window that is destroyed before its turn is dropped.
void StandinPost(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    MSG entry{};
    entry.hwnd = window;
    entry.message = message;
    entry.wParam = wparam;
    entry.lParam = lparam;
    Queue.push_back(entry);
}

// Posted rather than sent, so the click takes its turn in the queue and is discarded if the button
// or a window around it is disabled by then.
void StandinClick(HWND button) { StandinPost(button, WM_LBUTTONUP, 0, 0); }

// Also returns destroyed windows, which lets a test read their last state. The pointer holds until
// the next window is created or the state is reset.
const StandinWindow *StandinGetWindow(HWND window) { return Entry(window); }

// Returns the oldest living match without a parent. The About box has no parent either and can be
// found by its class name.
HWND StandinFindWindow(const char16_t *class_name)
{
    for (size_t i = 0; i < Windows.size(); i++)
        if (Windows[i].Alive && !Windows[i].Parent && SameName(Windows[i].Class_Name, class_name))
            return (HWND)(i + 1);
    return nullptr;
}

HWND StandinGetChild(HWND parent, int id)
{
    for (size_t i = 0; i < Windows.size(); i++)
        if (Windows[i].Alive && Windows[i].Parent == parent && Windows[i].Id == id)
            return (HWND)(i + 1);
    return nullptr;
}

HWND StandinActiveDialog(void) { return Active_Dialog; }
HWND StandinFocus(void) { return Focus; }

const StandinFont *StandinGetFont(HFONT font)
{
    uintptr_t index = (uintptr_t)font;
    return index && index <= Fonts.size() ? &Fonts[index - 1] : nullptr;
}

const WNDCLASSEXW *StandinGetClass(const char16_t *class_name)
{
    for (const ClassEntry &entry : Classes)
        if (SameName(entry.Name, class_name))
            return &entry.Record;
    return nullptr;
}

// Undoes LoadIconW: handle 0x1005 gives 5. A value outside the icon range, null included, gives
// -1.
int StandinIconNumber(HICON icon)
{
    uintptr_t value = (uintptr_t)icon;
    return value >= ICON_BASE && value < ICON_BASE + 0x10000 ? (int)(value - ICON_BASE) : -1;
}

int StandinCursorNumber(HCURSOR cursor)
{
    uintptr_t value = (uintptr_t)cursor;
    return value >= CURSOR_BASE && value < CURSOR_BASE + 0x10000 ? (int)(value - CURSOR_BASE) : -1;
}

const std::vector<INT_PTR> &StandinDialogResults(void) { return Dialog_Results; }
const std::vector<std::string> &StandinCallLog(void) { return Call_Log; }

/* ------------------------------------------------------------------------
 * Resources
 * ---------------------------------------------------------------------- */

int LoadStringW(HINSTANCE, UINT id, LPWSTR buffer, int size)
{
    Log("LoadStringW " + std::to_string(id));
    // Without room for even the terminator the buffer is left untouched.
    if (size <= 0)
        return 0;
    // Terminated before the search, so an unknown number leaves an empty string instead of old
    // contents.
    buffer[0] = 0;
    for (const StringResource &entry : String_Table) {
        if (entry.Number != id)
            continue;
        int length = 0;
        // Stops one short of the size to keep room for the terminator. With size 4, "Vorlaxe" is
        // cut to "Vor" and the result is 3.
        while (entry.Text[length] && length < size - 1) {
            buffer[length] = entry.Text[length];
            length++;
        }
        buffer[length] = 0;
        return length;
    }
    return 0;
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name)
{
    if (!instance || !IsResourceNumber(name))
        return nullptr;
    return (HICON)(uintptr_t)(ICON_BASE + (uintptr_t)name);
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name)
{
    /* System cursors come with no instance. */
    if (instance || !IsResourceNumber(name))
        return nullptr;
    return (HCURSOR)(uintptr_t)(CURSOR_BASE + (uintptr_t)name);
}

HACCEL LoadAcceleratorsW(HINSTANCE, LPCWSTR name)
{
    Log("LoadAcceleratorsW " + std::to_string((uintptr_t)name));
    return (uintptr_t)name == IDC_VORLAXE ? (HACCEL)(uintptr_t)ACCEL_HANDLE : nullptr;
}

/* ------------------------------------------------------------------------
 * Classes and windows
 * ---------------------------------------------------------------------- */

ATOM RegisterClassExW(const WNDCLASSEXW *window_class)
{
    Log("RegisterClassExW");
    // The structure size has to match exactly; a caller that leaves cbSize unset gets 0 and no
    // class.
    if (window_class->cbSize != sizeof(WNDCLASSEXW) || !window_class->lpszClassName)
        return 0;
    ClassEntry entry;
    entry.Record = *window_class;
    entry.Name = window_class->lpszClassName;
    // Growing the vector may move the entries, and a short name's characters can live inside the
    // string object itself. The earlier entries' name pointers would then dangle, which is why all
    // of them are set again and not just the new one.
    Classes.push_back(entry);
    /* Point at the registry's own copy of the name. */
    for (ClassEntry &stored : Classes)
        stored.Record.lpszClassName = stored.Name.c_str();
    return (ATOM)Classes.size();
}

static LRESULT ControlProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
static LRESULT DialogWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The built-in names are tried first, so a registered class called "button" does not replace the
// control. Null means the class is unknown, and CreateWindowExW then fails.
static WNDPROC FindProcedure(LPCWSTR class_name)
{
    if (SameName(u"static", class_name) || SameName(u"button", class_name))
        return ControlProc;
    for (const ClassEntry &entry : Classes)
        if (SameName(entry.Name, class_name))
            return entry.Record.lpfnWndProc;
    return nullptr;
}

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void *)
{
    Log("CreateWindowExW " + Narrow(class_name));
    // The planned failure comes before the class lookup and before any entry is made, so the
    // caller sees null and its procedure gets no message.
    if (!parent && Fail_Next_Window) {
        Fail_Next_Window = false;
        return nullptr;
    }
    WNDPROC procedure = FindProcedure(class_name);
    if (!procedure || (parent && !AliveEntry(parent)))
        return nullptr;

    StandinWindow entry{};
    entry.Alive = true;
    entry.Parent = parent;
    entry.Class_Name = class_name;
    entry.Text = title ? title : u"";
    // The history starts with the title given at creation, so the first SetWindowTextW call adds
    // the second item.
    entry.Text_History.push_back(entry.Text);
    entry.Style = style;
    entry.Ex_Style = ex_style;
    entry.X = x;
    entry.Y = y;
    entry.Width = width;
    entry.Height = height;
    // For a child the menu argument carries the control id that WM_COMMAND later reports; for a
    // top-level window it is not used.
    entry.Id = parent ? (int)(INT_PTR)menu : 0;
    entry.Instance = instance;
    entry.Procedure = procedure;
    entry.Enabled = true;
    // Tells a window that ShowWindow has not reached from one shown with command 0.
    entry.Show_Command = -1;
    entry.Needs_Paint = !parent;
    // The entry must be in the table before WM_CREATE goes out, because the procedure may already
    // use the handle, for example as the parent of its controls. The local copy is out of date
    // from here on.
    Windows.push_back(entry);
    HWND window = (HWND)(uintptr_t)Windows.size();

    // A procedure that answers -1 refuses the window. It still receives WM_DESTROY through
    // DestroyWindow, so it must cope with a creation that was only partly done.
    if (procedure(window, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(window);
        return nullptr;
    }
    return window;
}

BOOL ShowWindow(HWND window, int show_command)
{
    Log("ShowWindow " + std::to_string(show_command));
    StandinWindow *entry = AliveEntry(window);
    if (!entry)
        return FALSE;
    entry->Show_Command = show_command;
    entry->Style |= WS_VISIBLE;
    return FALSE;
}

BOOL UpdateWindow(HWND window)
{
    Log("UpdateWindow");
    StandinWindow *entry = AliveEntry(window);
    if (!entry)
        return FALSE;
    // Painting happens right here, not through the message queue. BeginPaint clears the flag; a
    // procedure that does not call it is asked to paint again at the next UpdateWindow.
    if (entry->Needs_Paint)
        entry->Procedure(window, WM_PAINT, 0, 0);
    return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT *paint)
{
    *paint = PAINTSTRUCT{};
    StandinWindow *entry = AliveEntry(window);
    if (!entry)
        return nullptr;
    entry->Needs_Paint = false;
    entry->Paint_Count++;
    paint->hdc = (HDC)(uintptr_t)1;
    return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT *) { return TRUE; }

BOOL DestroyWindow(HWND window)
{
    StandinWindow *entry = AliveEntry(window);
    if (!entry)
        return FALSE;
    Log("DestroyWindow " + Narrow(entry->Class_Name));
    // WM_DESTROY goes to the parent first, while it and its children still count as alive, so the
    // handler can still use their handles. The children follow, each destroying its own children
    // in the same way.
    entry->Procedure(window, WM_DESTROY, 0, 0);
    for (size_t i = 0; i < Windows.size(); i++)
        if (Windows[i].Alive && Windows[i].Parent == window)
            DestroyWindow((HWND)(i + 1));
    // Looked up again because the procedures called above may have created windows and moved the
    // table, leaving the earlier pointer invalid.
    Entry(window)->Alive = false;
    if (Focus == window)
        Focus = nullptr;
    return TRUE;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text)
{
    StandinWindow *entry = AliveEntry(window);
    if (!entry)
        return FALSE;
    entry->Text = text;
    // Each call adds an item, even when the text is unchanged, so a test can follow brief status
    // texts that were soon replaced.
    entry->Text_History.push_back(entry->Text);
    return TRUE;
}

/* ------------------------------------------------------------------------
 * Messages
 * ---------------------------------------------------------------------- */

LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Only the font message is logged, which keeps the log free of the many messages the
    // operations send among themselves.
    if (message == WM_SETFONT)
        Log("SendMessageW WM_SETFONT");
    StandinWindow *entry = AliveEntry(window);
    if (!entry)
        return 0;
    // Runs the procedure before returning and does not ask whether the window is enabled; only
    // messages taken from the queue are filtered for that.
    return entry->Procedure(window, message, wparam, lparam);
}

void PostQuitMessage(int exit_code)
{
    // Leaves just a note for GetMessageW. A second call before the quit is delivered replaces the
    // exit code.
    Quit_Posted = true;
    Quit_Code = exit_code;
}

static bool IsInput(UINT message)
{
    // The first range holds the key and character messages, the second the mouse messages;
    // WM_LBUTTONUP, which StandinClick posts, falls in the second. Commands and other messages are
    // not input and reach disabled windows as well.
    return (message >= WM_KEYDOWN && message <= WM_SYSCHAR) ||
           (message >= 0x0200 && message <= 0x020E);
}

/* A window inside a disabled one takes no input either. */
static bool TakesInput(HWND window)
{
    // Climbs from the window to its top-level parent, and each step must be alive and enabled. A
    // null window gives false, so input posted without a window is dropped.
    for (StandinWindow *entry = AliveEntry(window); entry; entry = AliveEntry(entry->Parent)) {
        if (!entry->Enabled)
            return false;
        if (!entry->Parent)
            return true;
    }
    return false;
}

// Tries its sources in a fixed order: queued messages, then a posted quit, then the idle hook, and
// starts over after the hook. Where a real loop would wait for ever, it reports a stall so that a
// test ends. The window and range arguments do not filter anything.
BOOL GetMessageW(MSG *message, HWND, UINT, UINT)
{
    for (;;) {
        if (Stalled)
            break;
        while (!Queue.empty()) {
            *message = Queue.front();
            Queue.pop_front();
            /* Messages of destroyed windows and input for disabled ones
               never arrive. */
            if (message->hwnd && !AliveEntry(message->hwnd))
                continue;
            if (IsInput(message->message) && !TakesInput(message->hwnd))
                continue;
            return TRUE;
        }
        // Reached only with an empty queue. The note is cleared as it is delivered, so a nested
        // loop that takes the quit has to post it again for the loop outside.
        if (Quit_Posted) {
            Quit_Posted = false;
            *message = MSG{};
            message->message = WM_QUIT;
            message->wParam = (WPARAM)Quit_Code;
            return FALSE;
        }
        // The hook runs each time the queue runs dry and is expected to post the next step. If it
        // leaves neither a message nor a quit, nothing can ever arrive and the loop counts as
        // stalled.
        if (Idle_Hook)
            Idle_Hook();
        if (Queue.empty() && !Quit_Posted)
            Stalled = true;
    }
    *message = MSG{};
    // A stall looks like a quit to the caller, so ordinary message loops end by themselves; the
    // special exit code and StandinStalled tell the two apart.
    message->message = WM_QUIT;
    message->wParam = STANDIN_STALL_CODE;
    return FALSE;
}

int TranslateAcceleratorW(HWND window, HACCEL table, MSG *message)
{
    if ((uintptr_t)table != ACCEL_HANDLE || !AliveEntry(window))
        return 0;
    // Alt is read from the kind of message, not from a key state: WM_SYSCHAR means it was held,
    // WM_CHAR that it was not.
    bool alt = message->message == WM_SYSCHAR;
    if (!alt && message->message != WM_CHAR)
        return 0;
    for (const Accelerator &entry : Accelerator_Table) {
        if (entry.Character != message->wParam || ((entry.Modifiers & ACCEL_ALT) != 0) != alt)
            continue;
        /* The command goes to the window given, not to the main window. */
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(entry.Command, 1), 0);
        // Nonzero tells the message loop that the key has been used up and must not be dispatched
        // as well.
        return 1;
    }
    return 0;
}

// Makes no character messages out of key messages, so a test has to post WM_CHAR or WM_SYSCHAR
// itself.
BOOL TranslateMessage(const MSG *) { return FALSE; }

LRESULT DispatchMessageW(const MSG *message)
{
    StandinWindow *entry = AliveEntry(message->hwnd);
    if (!entry)
        return 0;
    return entry->Procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

// Closing runs as a chain: Alt+F4 becomes WM_SYSCOMMAND, that becomes WM_CLOSE, and that destroys
// the window. Each link is sent through the window's own procedure, so a program can step in at
// any of them.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved for the system and must be masked off
        // before comparing: 0xF063 still means SC_CLOSE, 0xF060.
        if ((wparam & 0xFFF0) == SC_CLOSE)
            SendMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_SYSKEYDOWN:
        /* Alt+F4 closes the top-level window the key reached. */
        if (wparam == VK_F4) {
            HWND top = window;
            while (AliveEntry(top) && AliveEntry(top)->Parent)
                top = AliveEntry(top)->Parent;
            SendMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return 0;
    default:
        return 0;
    }
}

/* The built-in classes "static" and "button". */
static LRESULT ControlProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Not checked for null: callers reach a procedure only through a living window's entry or
    // right after creating it.
    StandinWindow *entry = AliveEntry(window);
    switch (message) {
    case WM_SETFONT:
        entry->Font = (HFONT)wparam;
        return 0;
    case WM_GETFONT:
        return (LRESULT)entry->Font;
    case WM_LBUTTONUP:
        // A "static" control swallows the click. A button reports its id in the low word, the
        // notification in the high word and its own handle in lparam.
        if (SameName(entry->Class_Name, u"button"))
            SendMessageW(entry->Parent, WM_COMMAND, MAKEWPARAM(entry->Id, BN_CLICKED),
                         (LPARAM)window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

/* ------------------------------------------------------------------------
 * Modal dialogs
 * ---------------------------------------------------------------------- */

/* The dialog manager's default processing after the dialog procedure
   returned FALSE: the close box and Esc both mean IDCANCEL. */
static LRESULT DialogWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    StandinWindow *entry = AliveEntry(window);
    // The dialog procedure sees every message first, and a nonzero answer ends the processing. The
    // steps below apply only to what it left alone.
    if (entry->Dialog_Procedure(window, message, wparam, lparam))
        return 0;
    switch (message) {
    case WM_CLOSE:
        // Closing does not destroy the box; it only asks the dialog procedure to cancel. The box
        // goes away once that procedure calls EndDialog.
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_CLOSE)
            SendMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    default:
        return 0;
    }
}

// The dialog itself counts as inside. A null window, or a destroyed one on the way up, does not.
static bool IsInside(HWND window, HWND dialog)
{
    while (window) {
        if (window == dialog)
            return true;
        StandinWindow *entry = AliveEntry(window);
        if (!entry)
            return false;
        window = entry->Parent;
    }
    return false;
}

/* Enter presses the default button, Esc cancels. */
static bool HandleDialogKey(HWND dialog, const MSG *message)
{
    if (message->message != WM_KEYDOWN || !IsInside(message->hwnd, dialog))
        return false;
    if (message->wParam == VK_RETURN) {
        // Without a default button Enter still sends IDOK, with no button handle.
        int id = IDOK;
        HWND button = nullptr;
        // The class name must be checked along with the style, because style bits mean different
        // things per class: SS_ICON is 3 and contains BS_DEFPUSHBUTTON, which is 1, so the icon
        // would otherwise pass for a default button.
        for (size_t i = 0; i < Windows.size(); i++)
            if (Windows[i].Alive && Windows[i].Parent == dialog && (Windows[i].Style & BS_DEFPUSHBUTTON) &&
                SameName(Windows[i].Class_Name, u"button")) {
                id = Windows[i].Id;
                button = (HWND)(i + 1);
            }
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
        return true;
    }
    if (message->wParam == VK_ESCAPE) {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    }
    return false;
}

// Builds the box, runs its own message loop until the procedure calls EndDialog, then tears the
// box down and returns the result. An unknown template or a missing procedure gives -1 at once,
// without an entry in Dialog_Results.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC procedure,
                        LPARAM parameter)
{
    Log("DialogBoxParamW " + std::to_string((uintptr_t)name));
    if ((uintptr_t)name != IDD_ABOUTBOX || !procedure)
        return -1;

    StandinWindow entry{};
    entry.Alive = true;
    entry.Class_Name = u"#32770";
    entry.Text = u"关于 Vorlaxe";
    entry.Text_History.push_back(entry.Text);
    entry.Style = About_Style;
    entry.Width = 170;
    entry.Height = 62;
    entry.Instance = instance;
    // The entry is filled in directly since the dialog class is not in the registry; the box
    // therefore gets WM_INITDIALOG but no WM_CREATE. Its Parent stays null on purpose of
    // TakesInput: a link to the disabled owner would block the box's own input.
    entry.Procedure = DialogWindowProc;
    entry.Dialog_Procedure = procedure;
    entry.Enabled = true;
    entry.Show_Command = -1;
    // Added before the controls, because CreateWindowExW accepts only a living parent.
    Windows.push_back(entry);
    HWND dialog = (HWND)(uintptr_t)Windows.size();
    HWND first_tab_stop = nullptr;
    for (const DialogControl &control : About_Controls) {
        HWND child = CreateWindowExW(0, control.Class_Name, control.Text, control.Style, control.X,
                                     control.Y, control.Width, control.Height, dialog,
                                     (HMENU)(INT_PTR)control.Id, instance, nullptr);
        if (!first_tab_stop && (control.Style & WS_TABSTOP))
            first_tab_stop = child;
    }

    // Kept so that a box opened from within another one gives back the outer dialog and its focus
    // when it closes.
    HWND previous_dialog = Active_Dialog;
    HWND previous_focus = Focus;
    Active_Dialog = dialog;
    // Sent after the controls exist, so the procedure can reach them. A nonzero answer accepts the
    // proposed focus; on zero the focus is left as it is.
    if (procedure(dialog, WM_INITDIALOG, (WPARAM)first_tab_stop, parameter))
        Focus = first_tab_stop;
    // This is what makes the box modal: while its loop runs, GetMessageW throws away clicks and
    // keys meant for the owner and its children.
    if (AliveEntry(owner))
        AliveEntry(owner)->Enabled = false;

    // The entry is fetched anew on each pass, since a handled message may have created windows and
    // moved the table.
    while (!Entry(dialog)->Dialog_Ended) {
        MSG message;
        if (!GetMessageW(&message, nullptr, 0, 0)) {
            /* The quit message ends the box and is handed on to the outer loop. */
            if (!Stalled)
                PostQuitMessage((int)message.wParam);
            break;
        }
        if (!HandleDialogKey(dialog, &message))
            DispatchMessageW(&message);
    }

    if (AliveEntry(owner))
        AliveEntry(owner)->Enabled = true;
    // A loop broken off by a quit or a stall gives -1, unless EndDialog had already been called.
    INT_PTR result = Entry(dialog)->Dialog_Ended ? Entry(dialog)->Dialog_Result : -1;
    DestroyWindow(dialog);
    Active_Dialog = previous_dialog;
    Focus = previous_focus;
    Dialog_Results.push_back(result);
    return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    StandinWindow *entry = AliveEntry(dialog);
    if (!entry || !entry->Dialog_Procedure)
        return FALSE;
    // Only marks the box, so the dialog procedure can finish its work on a living window;
    // DialogBoxParamW destroys it after the current message. Windows that are not dialogs are
    // refused.
    entry->Dialog_Ended = true;
    entry->Dialog_Result = result;
    return TRUE;
}

/* ------------------------------------------------------------------------
 * Fonts
 * ---------------------------------------------------------------------- */

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD char_set, DWORD out_precision,
                  DWORD clip_precision, DWORD quality, DWORD pitch_and_family, LPCWSTR face)
{
    Log("CreateFontW");
    StandinFont font{height,         width,          escapement, orientation,      weight,
                     italic,         underline,      strike_out, char_set,         out_precision,
                     clip_precision, quality,        pitch_and_family, face ? face : u""};
    // Every call adds a font, even with equal arguments, so each handle stands for one creation.
    Fonts.push_back(font);
    return (HFONT)(uintptr_t)Fonts.size();
}

/* Text is measured in a simple model of a font: a UTF-16 unit below
   U+0100 and each half of a surrogate pair is as wide as the font's width
   argument (8 pixels when that is 0), any other unit twice that. A DC is
   its window's handle; what it knows is the font selected into it. */
static HFONT SelectedFont(HDC dc)
{
    for (auto &[owner, font] : Selected_Fonts)
        if (owner == dc)
            return font;
    return nullptr;
}

// Returns the font selected before, null at first. Handing that value back restores the old state,
// since a null font is measured like no font at all.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    HFONT previous = SelectedFont(dc);
    for (auto &entry : Selected_Fonts)
        if (entry.first == dc) {
            entry.second = (HFONT)object;
            return previous;
        }
    Selected_Fonts.push_back({dc, (HFONT)object});
    return previous;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, SIZE *size)
{
    const StandinFont *font = StandinGetFont(SelectedFont(dc));
    // A negative width counts by its size. With no font, a Latin letter followed by one Chinese
    // character measures 8 + 16 = 24 pixels, and the height is 16.
    int unit = font && font->Width ? (font->Width < 0 ? -font->Width : font->Width) : 8;
    LONG width = 0;
    for (int i = 0; i < length; i++)
        width += text[i] < 0x100 || (text[i] >= 0xD800 && text[i] <= 0xDFFF) ? unit : 2 * unit;
    size->cx = width;
    size->cy = font ? (font->Height < 0 ? -font->Height : font->Height) : 16;
    return TRUE;
}

// The same window gives the same DC each time, and ReleaseDC forgets nothing, so a selected font
// remains until another is selected.
HDC GetDC(HWND window) { return AliveEntry(window) ? (HDC)window : nullptr; }

int ReleaseDC(HWND, HDC) { return 1; }

/* A thin border takes one pixel on each side. */
BOOL GetClientRect(HWND window, RECT *rect)
{
    StandinWindow *entry = AliveEntry(window);
    if (!entry)
        return FALSE;
    // Both sides together: a bordered window 100 wide has a client area 98 wide.
    int border = entry->Style & WS_BORDER ? 2 : 0;
    *rect = RECT{0, 0, entry->Width - border, entry->Height - border};
    return TRUE;
}

/* ------------------------------------------------------------------------
 * Open-file dialog
 * ---------------------------------------------------------------------- */

BOOL GetOpenFileNameW(OPENFILENAMEW *request)
{
    Log("GetOpenFileNameW");
    // Recorded before any check, so a test can inspect requests that go on to fail.
    Last_Request = *request;
    Last_Filter.clear();
    if (request->lpstrFilter) {
        const char16_t *p = request->lpstrFilter;
        // The filter is a row of terminated strings closed by an empty one. The copy keeps every
        // terminator: the strings "A" and "B" give five units, A, 0, B, 0, 0.
        while (*p) {
            while (*p)
                Last_Filter += *p++;
            Last_Filter += u'\0';
            p++;
        }
        Last_Filter += u'\0';
    }
    // A malformed request fails before the scripted answers are touched, so the next valid request
    // still gets the answer meant for it.
    if (request->lStructSize != sizeof(OPENFILENAMEW) || !request->lpstrFile)
        return FALSE;
    if (Open_File_Answers.empty())
        return FALSE;
    std::optional<std::u16string> answer = Open_File_Answers.front();
    Open_File_Answers.pop_front();
    /* A path too long for the buffer fails like a cancelled dialog. */
    if (!answer || answer->size() + 1 > request->nMaxFile)
        return FALSE;
    // Runs up to and including the size, so the terminator is copied too.
    for (size_t i = 0; i <= answer->size(); i++)
        request->lpstrFile[i] = (*answer).c_str()[i];
    return TRUE;
}

/* ------------------------------------------------------------------------
 * Code pages
 * ---------------------------------------------------------------------- */

struct GbkCharacter {
    char16_t Unit;
    unsigned char Lead, Trail;
};
// Serves both directions for every code page other than UTF-8. Characters outside ASCII that are
// not listed here cannot be converted in those pages.
static const GbkCharacter Gbk_Table[] = {
    {u'小', 0xD0, 0xA1},
    {u'固', 0xB9, 0xCC},
    {u'件', 0xBC, 0xFE},
};

static UINT ResolveCodePage(UINT code_page)
{
    return code_page == CP_ACP ? Ansi_Code_Page : code_page;
}

/* Bytes of one character (one unit, or a surrogate pair for UTF-8). */
static int EncodeCharacter(UINT code_page, const WCHAR *wide, int remaining, unsigned char *out,
                           int *units, bool *used_default)
{
    // The output needs room for four bytes. The default flag is only ever set here, not cleared,
    // so the caller can gather it over a whole text.
    char32_t c = wide[0];
    *units = 1;
    if (code_page == CP_UTF8) {
        // Looks at the second unit only if one remains. For D83D DE00 this gives 0x10000 + (0x3D
        // << 10) + 0x200 = U+1F600, and both units are consumed.
        if (c >= 0xD800 && c < 0xDC00 && remaining > 1 && wide[1] >= 0xDC00 && wide[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[1] - 0xDC00);
            *units = 2;
        } else if (c >= 0xD800 && c < 0xE000) {
            // Half a pair cannot be written in UTF-8, so the replacement character takes its
            // place; the default flag stays unset.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out[0] = (unsigned char)c;
            return 1;
        }
        if (c < 0x800) {
            out[0] = (unsigned char)(0xC0 | (c >> 6));
            out[1] = (unsigned char)(0x80 | (c & 0x3F));
            return 2;
        }
        if (c < 0x10000) {
            // U+5C0F splits into 5, 0x30 and 0x0F and becomes E5 B0 8F.
            out[0] = (unsigned char)(0xE0 | (c >> 12));
            out[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
            out[2] = (unsigned char)(0x80 | (c & 0x3F));
            return 3;
        }
        out[0] = (unsigned char)(0xF0 | (c >> 18));
        out[1] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
        out[2] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        out[3] = (unsigned char)(0x80 | (c & 0x3F));
        return 4;
    }
    if (c < 0x80) {
        out[0] = (unsigned char)c;
        return 1;
    }
    for (const GbkCharacter &entry : Gbk_Table)
        if (entry.Unit == c) {
            out[0] = entry.Lead;
            out[1] = entry.Trail;
            return 2;
        }
    *used_default = true;
    // Only one unit is consumed, so a surrogate pair becomes two question marks in these code
    // pages.
    out[0] = '?';
    return 1;
}

// A missing buffer or a size of zero only counts the bytes needed. With an explicit length no
// terminator is added; with a negative one it is converted and counted, so one listed character
// takes 2 + 1 = 3 bytes in code page 936.
int WideCharToMultiByte(UINT code_page, DWORD, LPCWCH wide, int wide_length, LPSTR narrow,
                        int narrow_size, LPCCH, LPBOOL used_default_char)
{
    code_page = ResolveCodePage(code_page);
    if (wide_length < 0) {
        wide_length = 0;
        while (wide[wide_length])
            wide_length++;
        wide_length++; /* the terminator is converted too */
    }
    bool used_default = false;
    int total = 0;
    for (int i = 0; i < wide_length;) {
        unsigned char bytes[4];
        int units;
        int count = EncodeCharacter(code_page, wide + i, wide_length - i, bytes, &units, &used_default);
        if (narrow && narrow_size > 0) {
            // Checked per character, so a character is not split at the end of the buffer. On
            // failure the earlier characters have already been written and the caller's default
            // flag is not set.
            if (total + count > narrow_size)
                return 0; /* the buffer is too small */
            for (int k = 0; k < count; k++)
                narrow[total + k] = (char)bytes[k];
        }
        total += count;
        i += units;
    }
    if (used_default_char)
        *used_default_char = used_default;
    return total;
}

int MultiByteToWideChar(UINT code_page, DWORD, LPCCH narrow, int narrow_length, LPWSTR wide,
                        int wide_size)
{
    code_page = ResolveCodePage(code_page);
    const unsigned char *bytes = (const unsigned char *)narrow;
    if (narrow_length < 0)
        narrow_length = (int)std::char_traits<char>::length(narrow) + 1;
    std::u16string out;
    for (int i = 0; i < narrow_length;) {
        unsigned char b = bytes[i];
        if (b < 0x80) {
            out += (char16_t)b;
            i++;
        } else if (code_page == CP_UTF8) {
            // The lead byte gives the length. A count of 1 marks a stray continuation byte, which
            // the check below rejects.
            int count = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            char32_t c = count == 4 ? b & 0x07 : count == 3 ? b & 0x0F : b & 0x1F;
            // A sequence cut off by the end of the input is invalid, and the loop then reads none
            // of the bytes past it.
            bool valid = count > 1 && i + count <= narrow_length;
            for (int k = 1; valid && k < count; k++) {
                if ((bytes[i + k] & 0xC0) != 0x80)
                    valid = false;
                c = (c << 6) | (bytes[i + k] & 0x3F);
            }
            if (!valid) {
                out += u'\uFFFD';
                // Only the bad byte is skipped, and decoding resumes at the next. E5 B0 41 gives
                // two replacement characters and then the letter A, so valid text after an error
                // is kept.
                i++;
                continue;
            }
            if (c >= 0x10000) {
                // Splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper part
                // 0x3D gives D83D and lower part 0x200 gives DE00.
                out += (char16_t)(0xD800 + ((c - 0x10000) >> 10));
                out += (char16_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                out += (char16_t)c;
            }
            i += count;
        } else {
            char16_t unit = u'?';
            if (i + 1 < narrow_length)
                for (const GbkCharacter &entry : Gbk_Table)
                    if (entry.Lead == b && entry.Trail == bytes[i + 1])
                        unit = entry.Unit;
            out += unit;
            // A pair that is not in the table becomes a single question mark for both bytes; a
            // lead byte at the very end is replaced alone.
            i += i + 1 < narrow_length ? 2 : 1;
        }
    }
    // A call without a buffer asks for the size in UTF-16 units, the terminator included when the
    // input length covered it.
    if (!wide || wide_size == 0)
        return (int)out.size();
    // The text is complete before this check, so a buffer that is too small is left untouched.
    if ((int)out.size() > wide_size)
        return 0;
    for (size_t k = 0; k < out.size(); k++)
        wide[k] = out[k];
    return (int)out.size();
}
