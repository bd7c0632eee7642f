/*
 * main_window.cpp - the process entry, the main window class and procedure,
 * the About box, the open dialog, and the platform's side of the button
 * commands (the operations of commands.h), which fits every status text
 * to the status line's one line.
 */
#include "shell.h"

#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "converter.h"
#include "resource.h"
#include "texts.h"

/* ------------------------------------------------------------------------
 * Process-wide values
 * ---------------------------------------------------------------------- */

HINSTANCE App_Instance;
WCHAR Window_Title[TITLE_SIZE];
WCHAR Window_Class_Name[TITLE_SIZE];

/* ------------------------------------------------------------------------
 * Operations of the button commands
 * ---------------------------------------------------------------------- */

/* The status line holds one line of text at its font; a wider text would
   wrap onto a second line that the control's bottom edge cuts through, or
   run past its end. So a text wider than the control is cut where it stops
   fitting, at a character boundary, and ends in "…" instead. */

static int TextWidth(HDC dc, const WCHAR *text, int length)
{
    SIZE size = {0, 0};
    GetTextExtentPoint32W(dc, text, length, &size);
    return size.cx;
}

/* The first keep units of text and the ellipsis, into shown. */
static int PutShortened(WCHAR *shown, const WCHAR *text, int keep)
{
    memcpy(shown, text, keep * sizeof(WCHAR));
    shown[keep] = 0x2026;
    shown[keep + 1] = 0;
    return keep + 1;
}

static const WCHAR *FitStatusLine(MainWindowState *state, const WCHAR *text)
{
    int length = 0;
    while (text[length])
        length++;
    RECT client;
    GetClientRect(state->Status_Label, &client);
    int room = client.right - client.left;
    HDC dc = GetDC(state->Status_Label);
    /* Measured in the font the control draws with. */
    HGDIOBJ previous = SelectObject(dc, state->Control_Font);
    WCHAR *shown_status = state->Shown_Status;

    const WCHAR *shown = text;
    if (TextWidth(dc, text, length) > room) {
        /* The longest start that fits with the ellipsis after it: widths
           grow with the length, so a binary search finds it. */
        int low = 0, high = length < SHOWN_STATUS_SIZE - 2 ? length : SHOWN_STATUS_SIZE - 2;
        while (low < high) {
            int middle = (low + high + 1) / 2;
            if (TextWidth(dc, shown_status, PutShortened(shown_status, text, middle)) <= room)
                low = middle;
            else
                high = middle - 1;
        }
        int keep = low;
        /* Never half of a surrogate pair, and no blank right before the
           ellipsis. */
        if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF)
            keep--;
        while (keep > 0 && text[keep - 1] == ' ')
            keep--;
        PutShortened(shown_status, text, keep);
        shown = shown_status;
    }

    SelectObject(dc, previous);
    ReleaseDC(state->Status_Label, dc);
    return shown;
}

static void ShowStatusText(MainWindowState *state, const Wide_Char *text)
{
    SetWindowTextW(state->Status_Label, FitStatusLine(state, text));
}

static int ConvertToAnsi(const Wide_Char *text, int length, char *buffer, int size)
{
    return WideCharToMultiByte(CP_ACP, 0, text, length, buffer, size, nullptr, nullptr);
}

static int ConvertFromAnsi(const char *text, int length, Wide_Char *buffer, int size)
{
    return MultiByteToWideChar(CP_ACP, 0, text, length, buffer, size);
}

/* The core's run in the window's session: the window asks nothing of it
   beyond its command line. */
static int CallConverter(ConversionSession *session, int argc, char **argv, RunOutcome *outcome)
{
    return ConvertInSession(session, argc, argv, nullptr, outcome);
}

static void InstallPlatformOperations(void)
{
    Operations.Show_Status = ShowStatusText;
    Operations.Choose_File = ChooseHexFile;
    Operations.Wide_To_Narrow = ConvertToAnsi;
    Operations.Narrow_To_Wide = ConvertFromAnsi;
    Operations.Call_Converter = CallConverter;
}

/* ------------------------------------------------------------------------
 * Start-up
 * ---------------------------------------------------------------------- */

ATOM RegisterMainWindowClass(HINSTANCE instance)
{
    WNDCLASSEXW window_class;
    memset(&window_class, 0, sizeof window_class);
    window_class.cbSize = sizeof(WNDCLASSEXW);
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = MainWindowProc;
    window_class.cbClsExtra = 0;
    window_class.cbWndExtra = 0;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_VORLAXE));
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = (HBRUSH)(INT_PTR)(COLOR_WINDOW + 1);
    window_class.lpszMenuName = MAKEINTRESOURCEW(IDC_VORLAXE);
    window_class.lpszClassName = Window_Class_Name;
    window_class.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(IDI_SMALL));
    return RegisterClassExW(&window_class);
}

extern "C" int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show_command)
{
    InstallPlatformOperations();

    LoadStringW(instance, IDS_APP_TITLE, Window_Title, TITLE_SIZE);
    LoadStringW(instance, IDC_VORLAXE, Window_Class_Name, TITLE_SIZE);
    RegisterMainWindowClass(instance);

    /* Before the window: its WM_CREATE creates the controls with it. */
    App_Instance = instance;

    HWND window = CreateWindowExW(0, Window_Class_Name, Window_Title, WS_OVERLAPPEDWINDOW, 200, 200,
                                  465, 250, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 0;
    ShowWindow(window, show_command);
    UpdateWindow(window);

    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDC_VORLAXE));

    /* The accelerator goes to the window the message is addressed to, so the
       About keys act only while the main window itself has the focus. */
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        if (!TranslateAcceleratorW(message.hwnd, accelerators, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return (int)message.wParam;
}

/* ------------------------------------------------------------------------
 * Main window: one handler per message
 * ---------------------------------------------------------------------- */

static HWND CreateControl(HWND parent, const WCHAR *control_class, const WCHAR *text, DWORD style,
                          int x, int y, int width, int height, int id)
{
    return CreateWindowExW(0, control_class, text, style, x, y, width, height, parent,
                           (HMENU)(INT_PTR)id, App_Instance, nullptr);
}

static MainWindowState *StateOf(HWND window)
{
    return (MainWindowState *)GetWindowLongPtrW(window, GWLP_USERDATA);
}

/* The font and the state; the controls go with the window. */
static void FreeWindowState(HWND window)
{
    MainWindowState *state = StateOf(window);
    if (!state)
        return;
    if (state->Control_Font)
        DeleteObject(state->Control_Font);
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    ResetCommandState(&state->Commands);
    free(state);
}

/* False as soon as one of them cannot be made. */
static bool MakeFontAndControls(HWND window, MainWindowState *state)
{
    state->Control_Font = CreateFontW(-15, -7, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                                      OUT_CHARACTER_PRECIS, CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY,
                                      0, CONTROL_FONT_FACE);
    if (!state->Control_Font)
        return false;

    state->Status_Label = CreateControl(window, WIDE("static"), GREETING_TEXT,
                                        WS_CHILD | WS_VISIBLE | WS_BORDER, 30, 20, 384, 32,
                                        IDC_STATUS_LABEL);
    if (!state->Status_Label)
        return false;
    state->Browse_Button = CreateControl(window, WIDE("button"), BROWSE_BUTTON_TEXT,
                                         WS_CHILD | WS_VISIBLE | WS_BORDER | BS_FLAT, 30, 110, 150,
                                         50, IDC_BROWSE_BUTTON);
    if (!state->Browse_Button)
        return false;
    state->Convert_Button = CreateControl(window, WIDE("button"), CONVERT_BUTTON_TEXT,
                                          WS_CHILD | WS_VISIBLE | WS_BORDER | BS_FLAT, 230, 110,
                                          150, 50, IDC_CONVERT_BUTTON);
    if (!state->Convert_Button)
        return false;

    SendMessageW(state->Status_Label, WM_SETFONT, (WPARAM)state->Control_Font, 0);
    SendMessageW(state->Browse_Button, WM_SETFONT, (WPARAM)state->Control_Font, 0);
    SendMessageW(state->Convert_Button, WM_SETFONT, (WPARAM)state->Control_Font, 0);
    return true;
}

/* -1 when the state, the font or a control cannot be made: the window's
   creation then fails. What was made is freed here, since a window whose
   creation failed need not see WM_DESTROY. */
static LRESULT OnCreate(HWND window)
{
    MainWindowState *state = (MainWindowState *)calloc(1, sizeof(MainWindowState));
    if (!state)
        return -1;
    ResetCommandState(&state->Commands);
    SetWindowLongPtrW(window, GWLP_USERDATA, (LONG_PTR)state);
    if (!MakeFontAndControls(window, state)) {
        FreeWindowState(window);
        return -1;
    }
    return 0;
}

static LRESULT OnPaint(HWND window)
{
    /* Nothing to draw: the class background and the controls paint it. */
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    return 0;
}

static LRESULT OnDestroy(HWND window)
{
    FreeWindowState(window);
    PostQuitMessage(0);
    return 0;
}

/* The high 16 bits of wparam (menu 0, accelerator 1) do not matter. */
static LRESULT OnCommand(HWND window, WPARAM wparam, LPARAM lparam)
{
    MainWindowState *state = StateOf(window);
    switch (LOWORD(wparam)) {
    case IDM_ABOUT:
        DialogBoxParamW(App_Instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), window, AboutDialogProc, 0);
        return 0;
    case IDM_EXIT:
        DestroyWindow(window);
        return 0;
    case IDC_BROWSE_BUTTON:
        RunBrowseCommand(state, &state->Commands);
        return 0;
    case IDC_CONVERT_BUTTON:
        RunConvertCommand(state, &state->Commands);
        return 0;
    default:
        return DefWindowProcW(window, WM_COMMAND, wparam, lparam);
    }
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE:
        return OnCreate(window);
    case WM_PAINT:
        return OnPaint(window);
    case WM_DESTROY:
        return OnDestroy(window);
    case WM_COMMAND:
        return OnCommand(window, wparam, lparam);
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

/* ------------------------------------------------------------------------
 * About box
 * ---------------------------------------------------------------------- */

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE; /* the platform focuses the first tab stop, the button */
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wparam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

/* ------------------------------------------------------------------------
 * Open dialog
 * ---------------------------------------------------------------------- */

int ChooseHexFile(MainWindowState *state)
{
    OPENFILENAMEW *request = &state->Open_File_Request;
    memset(request, 0, sizeof *request);
    request->lStructSize = sizeof(OPENFILENAMEW);
    request->hwndOwner = nullptr; /* no owner: the window stays enabled */
    request->lpstrFilter = HEX_FILE_FILTER;
    request->nFilterIndex = 1;
    state->Commands.Hex_File_Path[0] = 0; /* the dialog starts with an empty name */
    request->lpstrFile = state->Commands.Hex_File_Path;
    request->nMaxFile = HEX_PATH_SIZE;
    request->Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    return GetOpenFileNameW(request);
}
