/*
 * main_window.cpp - the process entry, the main window class and procedure,
 * the About box, the open dialog, and the platform's side of the button
 * commands (the operations of commands.h).
 */
#include "shell.h"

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

HWND Status_Label;
HWND Browse_Button;
HWND Convert_Button;
HFONT Control_Font;

OPENFILENAMEW Open_File_Request;

/* ------------------------------------------------------------------------
 * Operations of the button commands
 * ---------------------------------------------------------------------- */

static void ShowStatusText(const Wide_Char *text)
{
    SetWindowTextW(Status_Label, text);
}

static int ConvertToAnsi(const Wide_Char *text, int length, char *buffer, int size)
{
    return WideCharToMultiByte(CP_ACP, 0, text, length, buffer, size, nullptr, nullptr);
}

static int ConvertFromAnsi(const char *text, int length, Wide_Char *buffer, int size)
{
    return MultiByteToWideChar(CP_ACP, 0, text, length, buffer, size);
}

static void InstallPlatformOperations(void)
{
    Operations.Show_Status = ShowStatusText;
    Operations.Choose_File = ChooseHexFile;
    Operations.Wide_To_Narrow = ConvertToAnsi;
    Operations.Narrow_To_Wide = ConvertFromAnsi;
    Operations.Call_Converter = ConverterMainWithOutcome;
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

static LRESULT OnCreate(HWND window)
{
    Control_Font = CreateFontW(-15, -7, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                               OUT_CHARACTER_PRECIS, CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, 0,
                               CONTROL_FONT_FACE);

    Status_Label = CreateControl(window, WIDE("static"), GREETING_TEXT,
                                 WS_CHILD | WS_VISIBLE | WS_BORDER, 30, 20, 384, 32,
                                 IDC_STATUS_LABEL);
    Browse_Button = CreateControl(window, WIDE("button"), BROWSE_BUTTON_TEXT,
                                  WS_CHILD | WS_VISIBLE | WS_BORDER | BS_FLAT, 30, 110, 150, 50,
                                  IDC_BROWSE_BUTTON);
    Convert_Button = CreateControl(window, WIDE("button"), CONVERT_BUTTON_TEXT,
                                   WS_CHILD | WS_VISIBLE | WS_BORDER | BS_FLAT, 230, 110, 150, 50,
                                   IDC_CONVERT_BUTTON);

    SendMessageW(Status_Label, WM_SETFONT, (WPARAM)Control_Font, 0);
    SendMessageW(Browse_Button, WM_SETFONT, (WPARAM)Control_Font, 0);
    SendMessageW(Convert_Button, WM_SETFONT, (WPARAM)Control_Font, 0);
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

static LRESULT OnDestroy(void)
{
    PostQuitMessage(0);
    return 0;
}

/* The high 16 bits of wparam (menu 0, accelerator 1) do not matter. */
static LRESULT OnCommand(HWND window, WPARAM wparam, LPARAM lparam)
{
    switch (LOWORD(wparam)) {
    case IDM_ABOUT:
        DialogBoxParamW(App_Instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), window, AboutDialogProc, 0);
        return 0;
    case IDM_EXIT:
        DestroyWindow(window);
        return 0;
    case IDC_BROWSE_BUTTON:
        RunBrowseCommand();
        return 0;
    case IDC_CONVERT_BUTTON:
        RunConvertCommand();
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
        return OnDestroy();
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

int ChooseHexFile(void)
{
    memset(&Open_File_Request, 0, sizeof Open_File_Request);
    Open_File_Request.lStructSize = sizeof(OPENFILENAMEW);
    Open_File_Request.hwndOwner = nullptr; /* no owner: the window stays enabled */
    Open_File_Request.lpstrFilter = HEX_FILE_FILTER;
    Open_File_Request.nFilterIndex = 1;
    Hex_File_Path[0] = 0; /* the dialog starts with an empty name */
    Open_File_Request.lpstrFile = Hex_File_Path;
    Open_File_Request.nMaxFile = HEX_PATH_SIZE;
    Open_File_Request.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    return GetOpenFileNameW(&Open_File_Request);
}
