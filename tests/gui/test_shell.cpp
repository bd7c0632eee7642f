/*
 * test_shell.cpp - the window program's shell on the platform stand-in,
 * driven through wWinMain: start-up, the window and its controls, the menu,
 * the accelerators, the About box, the ways out, and one conversion of a
 * real HEX file through the real core.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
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

HWND MainWindow() { return StandinFindWindow(u"VORLAXE"); }

const StandinWindow &Window(HWND window) { return *StandinGetWindow(window); }

class Shell : public testing::Test {
protected:
    void SetUp() override
    {
        StandinReset();
        ResetCommandState();
        App_Instance = nullptr;
        Status_Label = Browse_Button = Convert_Button = nullptr;
        Control_Font = nullptr;
        Steps.clear();
        Next_Step = 0;
        StandinSetIdleHook(RunNextStep);
    }
    void TearDown() override { ResetCommandState(); }

    /* Runs wWinMain through the steps; each step runs when the queue is
       empty, and the last one must end the program. */
    static int Run(std::vector<std::function<void()>> steps)
    {
        Steps = std::move(steps);
        WCHAR command_line[] = u"";
        int code = wWinMain(kInstance, nullptr, command_line, SW_SHOWDEFAULT);
        EXPECT_FALSE(StandinStalled()) << "the script ran out before the program ended";
        EXPECT_EQ(Next_Step, Steps.size());
        return code;
    }
    static void Post(HWND window, UINT message, WPARAM wparam, LPARAM lparam = 0)
    {
        StandinPost(window, message, wparam, lparam);
    }
    static std::function<void()> Exit()
    {
        return [] { Post(MainWindow(), WM_COMMAND, IDM_EXIT); };
    }
};

/* ------------------------------------------------------------------------
 * Start-up and the main window
 * ---------------------------------------------------------------------- */

TEST_F(Shell, StartsUpInOrder)
{
    EXPECT_EQ(Run({Exit()}), 0);
    std::vector<std::string> expected = {
        "LoadStringW 103",      "LoadStringW 109",       "RegisterClassExW",
        "CreateWindowExW VORLAXE", "CreateFontW",        "CreateWindowExW static",
        "CreateWindowExW button", "CreateWindowExW button", "SendMessageW WM_SETFONT",
        "SendMessageW WM_SETFONT", "SendMessageW WM_SETFONT", "ShowWindow 10",
        "UpdateWindow",         "LoadAcceleratorsW 109",
    };
    const std::vector<std::string> &log = StandinCallLog();
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + expected.size()), expected);
    /* WM_CREATE ran with App_Instance already set. */
    for (HWND control : {Status_Label, Browse_Button, Convert_Button})
        EXPECT_EQ(Window(control).Instance, kInstance);
}

TEST_F(Shell, WindowClassAndMainWindow)
{
    HWND main = nullptr;
    Run({[&] {
        main = MainWindow();
        Post(main, WM_COMMAND, IDM_EXIT);
    }});
    EXPECT_EQ(std::u16string(Window_Title), u"Vorlaxe");
    EXPECT_EQ(std::u16string(Window_Class_Name), u"VORLAXE");

    const WNDCLASSEXW *cls = StandinGetClass(u"VORLAXE");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->cbSize, sizeof(WNDCLASSEXW));
    EXPECT_EQ(cls->style, (UINT)(CS_HREDRAW | CS_VREDRAW));
    EXPECT_EQ(cls->lpfnWndProc, MainWindowProc);
    EXPECT_EQ(cls->cbClsExtra, 0);
    EXPECT_EQ(cls->cbWndExtra, 0);
    EXPECT_EQ(cls->hInstance, kInstance);
    EXPECT_EQ(StandinIconNumber(cls->hIcon), IDI_VORLAXE);
    EXPECT_EQ(StandinIconNumber(cls->hIconSm), IDI_SMALL);
    EXPECT_EQ(StandinCursorNumber(cls->hCursor), 32512);
    EXPECT_EQ((uintptr_t)cls->hbrBackground, 6u);
    EXPECT_EQ((uintptr_t)cls->lpszMenuName, (uintptr_t)IDC_VORLAXE);

    ASSERT_NE(main, nullptr);
    const StandinWindow &w = Window(main);
    EXPECT_EQ(w.Text, u"Vorlaxe");
    EXPECT_EQ(w.Ex_Style, 0u);
    EXPECT_EQ(w.Style & ~(DWORD)WS_VISIBLE, (DWORD)WS_OVERLAPPEDWINDOW);
    EXPECT_EQ((std::vector<int>{w.X, w.Y, w.Width, w.Height}), (std::vector<int>{200, 200, 465, 250}));
    EXPECT_EQ(w.Show_Command, SW_SHOWDEFAULT);
    EXPECT_EQ(w.Paint_Count, 1); /* painted once before the loop */
    EXPECT_FALSE(w.Alive);
}

TEST_F(Shell, ControlsAndTheirFont)
{
    HWND main = nullptr;
    Run({[&] {
        main = MainWindow();
        Post(main, WM_COMMAND, IDM_EXIT);
    }});
    const DWORD button = WS_CHILD | WS_VISIBLE | WS_BORDER | BS_FLAT;
    struct Case {
        HWND control;
        int id;
        std::u16string cls, text;
        int x, y, width, height;
        DWORD style;
    } cases[] = {
        {Status_Label, 1, u"static", u"    欢迎使用Vorlaxe：HEX文件转换成bin文件", 30, 20, 384, 32,
         WS_CHILD | WS_VISIBLE | WS_BORDER},
        {Browse_Button, 2, u"button", u"浏览...", 30, 110, 150, 50, button},
        {Convert_Button, 3, u"button", u"转换成bin", 230, 110, 150, 50, button},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const StandinWindow &w = Window(c.control);
        EXPECT_EQ(w.Parent, main);
        EXPECT_EQ(w.Id, c.id);
        EXPECT_EQ(w.Class_Name, c.cls);
        EXPECT_EQ(w.Text_History.front(), c.text);
        EXPECT_EQ((std::vector<int>{w.X, w.Y, w.Width, w.Height}),
                  (std::vector<int>{c.x, c.y, c.width, c.height}));
        EXPECT_EQ(w.Style, c.style);
        EXPECT_EQ(w.Ex_Style, 0u);
        EXPECT_EQ(w.Font, Control_Font);
        EXPECT_FALSE(w.Alive); /* destroyed with the main window */
    }
    /* The greeting: four blanks, then the text. */
    EXPECT_EQ(Window(Status_Label).Text_History.front().substr(0, 5), u"    欢");

    const StandinFont *font = StandinGetFont(Control_Font);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ((std::vector<long>{font->Height, font->Width, font->Escapement, font->Orientation,
                                 font->Weight, (long)font->Italic, (long)font->Underline,
                                 (long)font->Strike_Out, (long)font->Char_Set,
                                 (long)font->Out_Precision, (long)font->Clip_Precision,
                                 (long)font->Quality, (long)font->Pitch_And_Family}),
              (std::vector<long>{-15, -7, 0, 0, 400, 0, 0, 0, 1, 2, 1, 0, 0}));
    EXPECT_EQ(font->Face, u"微软雅黑");
}

TEST_F(Shell, WindowCreationFailingReturnsZero)
{
    StandinFailNextWindow();
    EXPECT_EQ(Run({}), 0);
    const std::vector<std::string> &log = StandinCallLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "ShowWindow 10"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "LoadAcceleratorsW 109"), 0);
}

/* The Exit item, the close box, Alt+F4 and a plain WM_CLOSE all destroy the
   window, and the loop ends with exit code 0. */
TEST_F(Shell, WaysOutEndTheLoopWithZero)
{
    struct Case {
        const char *name;
        UINT message;
        WPARAM wparam;
    } cases[] = {
        {"exit item", WM_COMMAND, IDM_EXIT},
        {"close box", WM_SYSCOMMAND, SC_CLOSE},
        {"Alt+F4", WM_SYSKEYDOWN, VK_F4},
        {"WM_CLOSE", WM_CLOSE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EXPECT_EQ(Run({[&] { Post(MainWindow(), c.message, c.wparam); }}), 0);
        EXPECT_EQ(MainWindow(), nullptr);
        EXPECT_FALSE(Window(Convert_Button).Alive);
    }
}

/* ------------------------------------------------------------------------
 * About box and accelerators
 * ---------------------------------------------------------------------- */

/* Opened by the menu, Alt+? and Alt+/ (1 in the high word), closed by its
   button, Enter, Esc and the close box; a new box each time. While it is
   open the main window takes no input. */
TEST_F(Shell, AboutBoxWaysInAndOut)
{
    std::vector<std::function<void()>> ways_in = {
        [] { Post(MainWindow(), WM_COMMAND, MAKEWPARAM(IDM_ABOUT, 0)); },
        [] { Post(MainWindow(), WM_SYSCHAR, '?'); },
        [] { Post(MainWindow(), WM_SYSCHAR, '/'); },
        [] { Post(MainWindow(), WM_COMMAND, MAKEWPARAM(IDM_ABOUT, 0)); },
    };
    std::vector<std::function<void()>> ways_out = {
        [] { StandinClick(StandinGetChild(StandinActiveDialog(), IDOK)); },
        [] { Post(StandinFocus(), WM_KEYDOWN, VK_RETURN); },
        [] { Post(StandinFocus(), WM_KEYDOWN, VK_ESCAPE); },
        [] { Post(StandinActiveDialog(), WM_SYSCOMMAND, SC_CLOSE); },
    };
    std::vector<bool> main_enabled;
    std::vector<std::function<void()>> steps;
    for (size_t i = 0; i < ways_in.size(); i++) {
        steps.push_back(ways_in[i]);
        steps.push_back([&] {
            ASSERT_NE(StandinActiveDialog(), nullptr);
            EXPECT_EQ(StandinFocus(), StandinGetChild(StandinActiveDialog(), IDOK));
            main_enabled.push_back(Window(MainWindow()).Enabled);
            StandinClick(Convert_Button); /* dropped: the owner is disabled */
        });
        steps.push_back(ways_out[i]);
    }
    steps.push_back(Exit());
    EXPECT_EQ(Run(steps), 0);

    EXPECT_EQ(StandinDialogResults(), (std::vector<INT_PTR>{IDOK, IDOK, IDCANCEL, IDCANCEL}));
    EXPECT_EQ(main_enabled, (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(Window(Status_Label).Text_History.size(), 1u); /* no command reached it */
}

/* The accelerators go to the window the keys were addressed to: with a
   button focused they open nothing, and without Alt neither do the keys. */
TEST_F(Shell, AcceleratorsActOnlyOnTheMainWindow)
{
    EXPECT_EQ(Run({[] { Post(Browse_Button, WM_SYSCHAR, '?'); },
                   [] { Post(Convert_Button, WM_SYSCHAR, '/'); },
                   [] { Post(MainWindow(), WM_CHAR, '?'); }, Exit()}),
              0);
    EXPECT_TRUE(StandinDialogResults().empty());
    EXPECT_EQ(Window(Status_Label).Text_History.size(), 1u);
}

/* ------------------------------------------------------------------------
 * The buttons through the platform
 * ---------------------------------------------------------------------- */

TEST_F(Shell, BrowseFillsTheOpenFileRequest)
{
    StandinQueueOpenFileAnswer(u"C:\\fw\\app.hex");
    StandinQueueOpenFileAnswer(nullptr);
    std::u16string path_after_choice;
    Run({[] { StandinClick(Browse_Button); },
         [&] {
             path_after_choice = Hex_File_Path;
             StandinClick(Browse_Button);
         },
         Exit()});

    const OPENFILENAMEW *request = StandinLastOpenFileRequest();
    EXPECT_EQ(request->lStructSize, sizeof(OPENFILENAMEW));
    EXPECT_EQ(request->hwndOwner, nullptr);
    EXPECT_EQ(StandinLastOpenFileFilter(), std::u16string(u"Intel HEX Files (*.HEX)\0*.hex\0\0", 31));
    EXPECT_EQ(request->nFilterIndex, 1u);
    EXPECT_EQ(request->lpstrFile, Hex_File_Path);
    EXPECT_EQ(request->nMaxFile, 260u);
    EXPECT_EQ(request->Flags, 0x1800u);
    /* Everything else zero. */
    OPENFILENAMEW rest = *request;
    rest.lStructSize = 0;
    rest.lpstrFilter = nullptr;
    rest.nFilterIndex = 0;
    rest.lpstrFile = nullptr;
    rest.nMaxFile = 0;
    rest.Flags = 0;
    OPENFILENAMEW zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(&rest, &zero, sizeof zero), 0);

    EXPECT_EQ(path_after_choice, u"C:\\fw\\app.hex");
    EXPECT_EQ(Hex_File_Path[0], 0); /* cleared for the second dialog */
    EXPECT_EQ(Window(Status_Label).Text_History,
              (std::vector<std::u16string>{u"    欢迎使用Vorlaxe：HEX文件转换成bin文件",
                                           u"C:\\fw\\app.hex", u"没有选择hex文件！"}));
}

std::string Narrow(const std::u16string &text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? (char)c : '?';
    return out;
}

/* The status line, 382 pixels inside its border, holds one line: in the
   stand-in's font model ASCII and each half of a surrogate pair take 7
   pixels (the font's width), other characters 14. A wider text ends in the
   ellipsis (14) after the longest start that fits with it, never after
   half a pair or a blank. */
TEST_F(Shell, StatusTextsAreShortenedToOneLine)
{
    const std::u16string a54(54, u'a'), wide27(27, u'固'), pair = u"\U0001F600";
    struct Case {
        std::u16string text, shown;
    } cases[] = {
        {u"短 text", u"短 text"},
        {a54, a54},                                               /* 378: fits */
        {a54 + u"a", std::u16string(52, u'a') + u"…"},            /* 385 */
        {wide27, wide27},                                         /* 378 */
        {wide27 + u"固", std::u16string(26, u'固') + u"…"},
        {std::u16string(51, u'a') + pair + u"bbbb", std::u16string(51, u'a') + u"…"},
        {std::u16string(51, u'a') + u" bbbb", std::u16string(51, u'a') + u"…"},
    };
    std::vector<std::u16string> shown;
    Run({[&] {
        for (const Case &c : cases)
            Operations.Show_Status(c.text.c_str());
        shown = Window(Status_Label).Text_History;
        Post(MainWindow(), WM_COMMAND, IDM_EXIT);
    }});
    ASSERT_EQ(shown.size(), std::size(cases) + 1); /* the greeting first */
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(shown[i + 1], cases[i].shown) << "case " << i << ": " << Narrow(cases[i].text);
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
    StandinQueueOpenFileAnswer(wide_hex.c_str());
    StandinQueueOpenFileAnswer(wide_bin.c_str());
    StandinQueueOpenFileAnswer(wide_hex.c_str());

    HWND main = nullptr;
    std::function<void()> browse = [] { StandinClick(Browse_Button); };
    std::function<void()> convert = [] { StandinClick(Convert_Button); };
    EXPECT_EQ(Run({browse, convert, browse, convert, browse, convert,
                   [&] {
                       main = MainWindow();
                       Post(main, WM_COMMAND, IDM_EXIT);
                   }}),
              0);

    EXPECT_NE(main, nullptr); /* still there after the failed conversion */
    std::vector<std::u16string> history = Window(Status_Label).Text_History;
    history.erase(history.begin());
    ASSERT_EQ(history.size(), 6u);
    /* The failure's message is longer than the status line: shortened. */
    const std::u16string failed_start = u" 转换失败：Input and output filenames (";
    EXPECT_EQ(history[3].substr(0, failed_start.size()), failed_start) << "shown: " << Narrow(history[3]);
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
