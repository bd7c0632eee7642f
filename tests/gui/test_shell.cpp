/*
 * test_shell.cpp - the window program's shell on the platform stand-in,
 * driven through wWinMain: what it asks of the platform at start-up, the
 * class, the window and its controls, the state the window owns and frees,
 * the message loop, the commands, the About box's answers, the status
 * line's shortening, and one conversion of a real HEX file through the
 * real core. The real About box, keys and ways out are the Wine test's.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "resource.h"
#include "shell.h"
#include "standin.h"

namespace fs = std::filesystem;

namespace {

/* ------------------------------------------------------------------------
 * Running the program with a script of input steps
 * ---------------------------------------------------------------------- */

const HINSTANCE kInstance = (HINSTANCE)(uintptr_t)0x400000;

std::vector<std::function<void()>> Steps;
size_t Next_Step;

void RunNextStep(void)
{
    if (Next_Step < Steps.size())
        Steps[Next_Step++]();
}

/* The main window, alive or not: the first top-level window made. */
HWND Main()
{
    for (size_t i = 0; i < Standin.Windows.size(); i++)
        if (!Standin.Windows[i].Parent)
            return (HWND)(i + 1);
    return nullptr;
}

const StandinWindow &Of(HWND window) { return Standin.Windows.at((uintptr_t)window - 1); }

HWND Child(int id)
{
    for (size_t i = 0; i < Standin.Windows.size(); i++)
        if (Standin.Windows[i].Parent == Main() && Standin.Windows[i].Id == id)
            return (HWND)(i + 1);
    return nullptr;
}

bool Logged(const std::string &line)
{
    return std::find(Standin.Calls.begin(), Standin.Calls.end(), line) != Standin.Calls.end();
}

MainWindowState *State() { return (MainWindowState *)GetWindowLongPtrW(Main(), GWLP_USERDATA); }

/* What a button does when clicked: tell its parent. */
void Click(int id)
{
    StandinPost(Main(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)Child(id));
}

std::function<void()> Exit()
{
    return [] { StandinPost(Main(), WM_COMMAND, IDM_EXIT); };
}

/* The logged calls from the first one that is start on. */
std::vector<std::string> CallsFrom(const std::string &start)
{
    auto first = std::find(Standin.Calls.begin(), Standin.Calls.end(), start);
    EXPECT_NE(first, Standin.Calls.end()) << start;
    return std::vector<std::string>(first, Standin.Calls.end());
}

class Shell : public testing::Test {
protected:
    void SetUp() override
    {
        StandinReset();
        App_Instance = nullptr;
        Steps.clear();
        Next_Step = 0;
        Standin.Idle_Hook = RunNextStep;
    }

    /* Runs wWinMain through the steps; each runs when the queue is empty,
       and the last one must end the program. */
    static int Run(std::vector<std::function<void()>> steps)
    {
        Steps = std::move(steps);
        WCHAR command_line[] = u"";
        int code = wWinMain(kInstance, nullptr, command_line, SW_SHOWDEFAULT);
        EXPECT_FALSE(Standin.Stalled) << "the script ran out before the program ended";
        EXPECT_EQ(Next_Step, Steps.size());
        return code;
    }
};

/* ------------------------------------------------------------------------
 * Start-up, the class, the window and what it owns
 * ---------------------------------------------------------------------- */

TEST_F(Shell, StartsUpInOrder)
{
    EXPECT_EQ(Run({Exit()}), 0);
    HWND main = Main(), status = Child(1), browse = Child(2), convert = Child(3);
    HFONT font = (HFONT)1;
    const DWORD label = WS_CHILD | WS_VISIBLE | WS_BORDER, button = label | BS_FLAT;
    std::vector<std::string> expected = {
        StandinLine("LoadStringW", kInstance, 103, 100),
        StandinLine("LoadStringW", kInstance, 109, 100),
        "RegisterClassExW",
        /* No menu argument for the main window: the class's menu. */
        StandinLine("CreateWindowExW", 0, "VORLAXE", "Vorlaxe", WS_OVERLAPPEDWINDOW, 200, 200, 465,
                    250, nullptr, 0, kInstance),
        StandinLine("CreateFontW", -15, -7, 0, 0, 400, 0, 0, 0, 1, 2, 1, 0, 0, "微软雅黑"),
        /* The controls with App_Instance: it was set before WM_CREATE ran. */
        StandinLine("CreateWindowExW", 0, "static", "    欢迎使用Vorlaxe：HEX文件转换成bin文件",
                    label, 30, 20, 384, 32, main, 1, kInstance),
        StandinLine("CreateWindowExW", 0, "button", "浏览...", button, 30, 110, 150, 50, main, 2,
                    kInstance),
        StandinLine("CreateWindowExW", 0, "button", "转换成bin", button, 230, 110, 150, 50, main, 3,
                    kInstance),
        StandinLine("SendMessageW", status, WM_SETFONT, font, 0),
        StandinLine("SendMessageW", browse, WM_SETFONT, font, 0),
        StandinLine("SendMessageW", convert, WM_SETFONT, font, 0),
        StandinLine("ShowWindow", main, SW_SHOWDEFAULT),
        StandinLine("UpdateWindow", main),
        StandinLine("BeginPaint", main),
        StandinLine("EndPaint", main),
        StandinLine("LoadAcceleratorsW", kInstance, IDC_VORLAXE),
    };
    ASSERT_GE(Standin.Calls.size(), expected.size());
    EXPECT_EQ(
        std::vector<std::string>(Standin.Calls.begin(), Standin.Calls.begin() + expected.size()),
        expected);
}

TEST_F(Shell, WindowClassAndMainWindow)
{
    Run({Exit()});
    /* From the resource script's string table. */
    EXPECT_EQ(std::u16string(Window_Title), u"Vorlaxe");
    EXPECT_EQ(std::u16string(Window_Class_Name), u"VORLAXE");

    const WNDCLASSEXW &cls = Standin.Class;
    EXPECT_EQ(std::u16string(cls.lpszClassName), u"VORLAXE");
    EXPECT_EQ(cls.cbSize, sizeof(WNDCLASSEXW));
    EXPECT_EQ(cls.style, (UINT)(CS_HREDRAW | CS_VREDRAW));
    EXPECT_EQ(cls.lpfnWndProc, MainWindowProc);
    EXPECT_EQ(cls.cbClsExtra, 0);
    EXPECT_EQ(cls.cbWndExtra, 0);
    EXPECT_EQ(cls.hInstance, kInstance);
    EXPECT_EQ(cls.hIcon, LoadIconW(kInstance, MAKEINTRESOURCEW(IDI_VORLAXE)));
    EXPECT_EQ(cls.hIconSm, LoadIconW(kInstance, MAKEINTRESOURCEW(IDI_SMALL)));
    EXPECT_EQ(cls.hCursor, LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ((uintptr_t)cls.hbrBackground, 6u);
    EXPECT_EQ((uintptr_t)cls.lpszMenuName, (uintptr_t)IDC_VORLAXE);
}

TEST_F(Shell, ControlsFontAndWindowState)
{
    MainWindowState state{};
    Run({[&] {
        state = *State();
        Exit()();
    }});
    /* Their creation and font are StartsUpInOrder's; here the state holds
       them, and they go with the main window. */
    HWND controls[] = {state.Status_Label, state.Browse_Button, state.Convert_Button};
    for (int id = 1; id <= 3; id++) {
        SCOPED_TRACE(id);
        ASSERT_NE(controls[id - 1], nullptr);
        EXPECT_EQ(controls[id - 1], Child(id));
        EXPECT_TRUE(
            Logged(StandinLine("SendMessageW", Child(id), WM_SETFONT, state.Control_Font, 0)));
        EXPECT_FALSE(Of(Child(id)).Alive);
    }

    ASSERT_EQ(state.Control_Font, (HFONT)1);  /* the one font made */
    EXPECT_TRUE(Standin.Fonts.at(0).Deleted); /* by WM_DESTROY, with the state */
}

/* The window's creation fails when its state, the font or a control cannot
   be made: wWinMain then returns 0 and shows nothing, and what WM_CREATE
   made is freed without a WM_DESTROY (the sanitizer build sees a leak). */
TEST_F(Shell, WindowCreationFailingReturnsZero)
{
    for (const char *failing : {"CreateWindowExW 0 VORLAXE", "CreateFontW",
                                "CreateWindowExW 0 static", "CreateWindowExW 0 button"}) {
        SCOPED_TRACE(failing);
        SetUp();
        Standin.Failing_Calls = {failing};
        EXPECT_EQ(Run({}), 0);
        for (const std::string &call : Standin.Calls)
            EXPECT_TRUE(call.rfind("ShowWindow", 0) && call.rfind("LoadAcceleratorsW", 0)) << call;
        for (const StandinFont &font : Standin.Fonts)
            EXPECT_TRUE(font.Deleted);
        for (const StandinWindow &window : Standin.Windows)
            EXPECT_FALSE(window.Alive);
    }
}

/* ------------------------------------------------------------------------
 * The message loop, the commands and the About box
 * ---------------------------------------------------------------------- */

/* Every message goes to the accelerators first, with the window it is
   addressed to: a key for the About box sent to a button opens nothing.
   A translated message is not dispatched. Exit destroys the window, which
   frees its font and ends the loop. */
TEST_F(Shell, MessageLoopAndExit)
{
    EXPECT_EQ(Run({[] { StandinPost(Child(2), STANDIN_ACCELERATOR_KEY, IDM_ABOUT); },
                   [] { StandinPost(Main(), STANDIN_ACCELERATOR_KEY, IDM_ABOUT); }, Exit()}),
              0);
    HWND main = Main();
    HACCEL table = LoadAcceleratorsW(kInstance, MAKEINTRESOURCEW(IDC_VORLAXE));
    Standin.Calls.pop_back();
    EXPECT_EQ(
        CallsFrom(StandinLine("TranslateAcceleratorW", Child(2), table, STANDIN_ACCELERATOR_KEY)),
        (std::vector<std::string>{
            StandinLine("TranslateAcceleratorW", Child(2), table, STANDIN_ACCELERATOR_KEY),
            StandinLine("TranslateAcceleratorW", main, table, STANDIN_ACCELERATOR_KEY),
            StandinLine("DialogBoxParamW", kInstance, IDD_ABOUTBOX, main, AboutDialogProc, 0),
            StandinLine("TranslateAcceleratorW", main, table, WM_COMMAND),
            StandinLine("TranslateMessage", WM_COMMAND),
            StandinLine("DispatchMessageW", main, WM_COMMAND),
            StandinLine("DestroyWindow", main),
            StandinLine("DeleteObject", 1),
            StandinLine("PostQuitMessage", 0),
            StandinLine("DestroyWindow", Child(1)),
            StandinLine("DestroyWindow", Child(2)),
            StandinLine("DestroyWindow", Child(3)),
        }));
}

/* What each message makes the window procedure ask of the platform. */
TEST_F(Shell, MessagesAndCommands)
{
    const UINT other = WM_USER + 7;
    struct Case {
        UINT message;
        WPARAM wparam;
        std::vector<std::string> calls; /* kInstance and the main window, 1 */
    } cases[] = {
        {WM_COMMAND,
         MAKEWPARAM(IDM_ABOUT, 0),
         {StandinLine("DialogBoxParamW", kInstance, IDD_ABOUTBOX, 1, AboutDialogProc, 0)}},
        {WM_COMMAND,
         MAKEWPARAM(IDM_ABOUT, 1),
         {StandinLine("DialogBoxParamW", kInstance, IDD_ABOUTBOX, 1, AboutDialogProc, 0)}},
        {WM_COMMAND, MAKEWPARAM(IDM_EXIT, 1), {"DestroyWindow 1"}},
        {WM_COMMAND, 999, {StandinLine("DefWindowProcW", 1, WM_COMMAND, 999)}},
        {WM_CLOSE, 0, {StandinLine("DefWindowProcW", 1, WM_CLOSE, 0), "DestroyWindow 1"}},
        {WM_PAINT, 0, {"BeginPaint 1", "EndPaint 1"}},
        {other, 5, {StandinLine("DefWindowProcW", 1, other, 5)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.calls[0]);
        SetUp();
        bool ends = c.calls.back() == "DestroyWindow 1";
        std::vector<std::function<void()>> steps = {
            [&] { StandinPost(Main(), c.message, c.wparam); }};
        if (!ends)
            steps.push_back(Exit());
        EXPECT_EQ(Run(steps), 0);
        std::vector<std::string> calls = CallsFrom(StandinLine("DispatchMessageW", 1, c.message));
        calls.erase(calls.begin());
        calls.resize(std::min(calls.size(), c.calls.size()));
        EXPECT_EQ(calls, c.calls);
    }
}

/* The quit message's exit code is what wWinMain returns. */
TEST_F(Shell, ReturnsTheQuitCode)
{
    EXPECT_EQ(Run({[] { PostQuitMessage(7); }}), 7);
    DestroyWindow(Main()); /* the window outlived the loop; its state goes with it */
}

TEST_F(Shell, AboutBoxAnswers)
{
    HWND dialog = (HWND)77;
    struct Case {
        UINT message;
        WPARAM wparam;
        INT_PTR result;
        std::vector<std::string> calls;
    } cases[] = {
        {WM_INITDIALOG, 0, TRUE, {}},
        {WM_COMMAND, IDOK, TRUE, {StandinLine("EndDialog", dialog, IDOK)}},
        {WM_COMMAND, MAKEWPARAM(IDCANCEL, 1), TRUE, {StandinLine("EndDialog", dialog, IDCANCEL)}},
        {WM_COMMAND, IDM_ABOUT, FALSE, {}},
        {WM_CLOSE, 0, FALSE, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message * 100000 + c.wparam);
        Standin.Calls.clear();
        EXPECT_EQ(AboutDialogProc(dialog, c.message, c.wparam, 0), c.result);
        EXPECT_EQ(Standin.Calls, c.calls);
    }
}

/* ------------------------------------------------------------------------
 * The buttons through the platform
 * ---------------------------------------------------------------------- */

TEST_F(Shell, BrowseFillsTheOpenFileRequest)
{
    Standin.Open_File_Answers = {u"C:\\fw\\app.hex", std::nullopt};
    std::u16string path_after_choice, path_after_cancel;
    const Wide_Char *window_path = nullptr; /* the window's Hex_File_Path */
    Run({[] { Click(2); },
         [&] {
             path_after_choice = State()->Commands.Hex_File_Path;
             Click(2);
         },
         [&] {
             window_path = State()->Commands.Hex_File_Path;
             path_after_cancel = window_path;
             Exit()();
         }});

    const OPENFILENAMEW *request = &Standin.Last_Request;
    EXPECT_EQ(request->lStructSize, sizeof(OPENFILENAMEW));
    EXPECT_EQ(request->hwndOwner, nullptr);
    EXPECT_EQ(Standin.Last_Filter, std::u16string(u"Intel HEX Files (*.HEX)\0*.hex\0\0", 31));
    EXPECT_EQ(request->nFilterIndex, 1u);
    EXPECT_EQ(request->lpstrFile, window_path);
    EXPECT_EQ(request->nMaxFile, 260u);
    EXPECT_EQ(request->Flags, 0x1800u);
    /* Everything else zero. */
    OPENFILENAMEW rest = *request;
    rest.lStructSize = rest.nFilterIndex = rest.nMaxFile = rest.Flags = 0;
    rest.lpstrFilter = nullptr;
    rest.lpstrFile = nullptr;
    OPENFILENAMEW zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(&rest, &zero, sizeof zero), 0);

    EXPECT_EQ(path_after_choice, u"C:\\fw\\app.hex");
    EXPECT_EQ(path_after_cancel, u""); /* cleared for the second dialog */
    EXPECT_EQ(Of(Child(1)).Texts,
              (std::vector<std::u16string>{u"    欢迎使用Vorlaxe：HEX文件转换成bin文件",
                                           u"C:\\fw\\app.hex", u"没有选择hex文件！"}));
}

/* The status line, 382 pixels inside its border, holds one line: in the
   stand-in's measure ASCII and each half of a surrogate pair take 7 pixels
   (the font's width), other characters 14. A wider text ends in the
   ellipsis (14) after the longest start that fits with it, never after
   half a pair or a blank. */
TEST_F(Shell, StatusTextsAreShortenedToOneLine)
{
    const std::u16string a54(54, u'a'), wide27(27, u'固'), pair = u"\U0001F600";
    struct Case {
        std::u16string text, shown;
    } cases[] = {
        {u"短 text", u"短 text"},
        {a54, a54},                                    /* 378: fits */
        {a54 + u"a", std::u16string(52, u'a') + u"…"}, /* 385 */
        {wide27, wide27},                              /* 378 */
        {wide27 + u"固", std::u16string(26, u'固') + u"…"},
        {std::u16string(51, u'a') + pair + u"bbbb", std::u16string(51, u'a') + u"…"},
        {std::u16string(51, u'a') + u" bbbb", std::u16string(51, u'a') + u"…"},
    };
    Run({[&] {
        for (const Case &c : cases)
            Operations.Show_Status(State(), c.text.c_str());
        Exit()();
    }});
    const std::vector<std::u16string> &shown = Of(Child(1)).Texts;
    ASSERT_EQ(shown.size(), std::size(cases) + 1); /* the greeting first */
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(shown[i + 1], cases[i].shown) << "case " << i;
}

std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

/* A real HEX file through the stand-in and the real core; a file named
   x.bin in between fails without ending the program, and the next
   conversion works again. */
TEST_F(Shell, ConvertsARealHexFile)
{
    fs::path dir = fs::temp_directory_path() / ("vorlaxe-gui-shell-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "app.hex") << ":020000000102FB\n:02001000A1B29B\n:00000001FF\n";
    std::ofstream(dir / "x.bin") << "keep";
    std::string hex = (dir / "app.hex").string(), bin = (dir / "x.bin").string();
    std::u16string wide_hex(hex.begin(), hex.end()), wide_bin(bin.begin(), bin.end());
    Standin.Open_File_Answers = {wide_hex, wide_bin, wide_hex};

    std::function<void()> browse = [] { Click(2); }, convert = [] { Click(3); };
    EXPECT_EQ(Run({browse, convert, browse, convert, browse, convert, Exit()}), 0);

    std::vector<std::u16string> history = Of(Child(1)).Texts;
    history.erase(history.begin());
    ASSERT_EQ(history.size(), 6u);
    /* The failure's message is longer than the status line: shortened. */
    const std::u16string failed_start = u" 转换失败：Input and output filenames (";
    EXPECT_EQ(history[3].substr(0, failed_start.size()), failed_start);
    EXPECT_EQ(history[3].back(), u'…');
    history.erase(history.begin() + 3);
    EXPECT_EQ(history, (std::vector<std::u16string>{wide_hex, u" 转换完成！", wide_bin, wide_hex,
                                                    u" 转换完成！"}));

    std::string expected = std::string("\x01\x02", 2) + std::string(14, '\xFF') + "\xA1\xB2";
    EXPECT_EQ(ReadFile(dir / "app.bin"), expected);
    EXPECT_EQ(ReadFile(dir / "x.bin"), "keep");
    fs::remove_all(dir);
}

} // namespace
