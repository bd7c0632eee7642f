/*
 * test_commands.cpp - the two button commands against fakes of the
 * platform's operations: what reaches the core, what the status line
 * shows, and a fatal error of the core that must not end the program.
 */
#include <gtest/gtest.h>

#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "converter.h"

namespace fs = std::filesystem;

namespace {

/* ------------------------------------------------------------------------
 * Fakes
 * ---------------------------------------------------------------------- */

/* What the window keeps of the commands. */
CommandState Window_Commands;

std::vector<std::u16string> Shown;                       /* status texts in order */
std::deque<std::optional<std::u16string>> Dialog_Script; /* nullopt: cancelled */
int Dialog_Runs;
void (*During_Dialog)(void);

struct CoreCall {
    int argc;
    std::string entry0, entry1;
    bool entry1_is_narrow_path;
    bool in_window_session; /* the window's own session, the same for every run */
};
std::vector<CoreCall> Core_Calls;
void (*Core_Behaviour)(RunOutcome *); /* e.g. a fatal error; null: returns 0 */

void FakeShow(MainWindowState *, const Wide_Char *text) { Shown.push_back(text); }

int FakeChoose(MainWindowState *)
{
    Dialog_Runs++;
    Window_Commands.Hex_File_Path[0] = 0;
    if (During_Dialog)
        During_Dialog();
    std::optional<std::u16string> answer;
    if (!Dialog_Script.empty()) {
        answer = Dialog_Script.front();
        Dialog_Script.pop_front();
    }
    if (!answer)
        return 0;
    memcpy(Window_Commands.Hex_File_Path, answer->c_str(),
           (answer->size() + 1) * sizeof(Wide_Char));
    return 1;
}

/* The ANSI code page of the fakes: 936 (GBK) or 65001 (UTF-8). */
unsigned Ansi_Code_Page;

/* Between the code page and UTF-16, as the platform converts: a character
   the target cannot hold becomes '?' (U+FFFD when decoding), and one unit
   of the source is passed over. */
std::string Convert(const char *to, const char *from, const void *bytes, size_t size, size_t unit)
{
    iconv_t converter = iconv_open(to, from);
    std::string out;
    /* iconv takes a pointer to non-constant input it never writes. */
    char *in = const_cast<char *>(static_cast<const char *>(bytes));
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

const char *CodePage() { return Ansi_Code_Page == 65001 ? "UTF-8" : "GBK"; }

/* Both ways as the platform's calls: with no buffer the size needed, 0
   when the buffer is short. */
int FakeToNarrow(const Wide_Char *text, int length, char *buffer, int size)
{
    std::string out = Convert(CodePage(), "UTF-16LE", text, length * 2u, 2);
    if (!buffer || !size)
        return (int)out.size();
    return (int)out.size() > size ? 0 : (int)(std::copy(out.begin(), out.end(), buffer) - buffer);
}

int FakeToWide(const char *text, int length, Wide_Char *buffer, int size)
{
    std::string out = Convert("UTF-16LE", CodePage(), text, length, 1);
    int units = (int)out.size() / 2;
    if (buffer && size && units <= size)
        memcpy(buffer, out.data(), out.size());
    return !buffer || !size ? units : units <= size ? units : 0;
}

int FakeCore(ConversionSession *session, int argc, char **argv, RunOutcome *outcome)
{
    Core_Calls.push_back({argc, argv[0], argv[1], argv[1] == Window_Commands.Narrow_Path,
                          session == &Window_Commands.Session});
    outcome->Status = 0;
    outcome->Image_Written = true;
    outcome->Message[0] = '\0';
    if (Core_Behaviour)
        Core_Behaviour(outcome);
    return outcome->Status;
}

class Commands : public testing::Test {
protected:
    void SetUp() override
    {
        Ansi_Code_Page = 936;
        ResetCommandState(&Window_Commands);
        Shown.clear();
        Dialog_Script.clear();
        Dialog_Runs = 0;
        During_Dialog = nullptr;
        Core_Calls.clear();
        Core_Behaviour = nullptr;
        Operations = {FakeShow, FakeChoose, FakeToNarrow, FakeToWide, FakeCore};
    }
    void TearDown() override { ResetCommandState(&Window_Commands); }

    static void Choose(const std::u16string &path)
    {
        Dialog_Script.push_back(path);
        RunBrowseCommand(nullptr, &Window_Commands);
    }
    static void Cancel()
    {
        Dialog_Script.push_back(std::nullopt);
        RunBrowseCommand(nullptr, &Window_Commands);
    }
};

/* ------------------------------------------------------------------------
 * Choosing and converting
 * ---------------------------------------------------------------------- */

TEST_F(Commands, ConvertBeforeAnyChoiceOnlyComplains)
{
    RunConvertCommand(nullptr, &Window_Commands);
    EXPECT_EQ(Shown, std::vector<std::u16string>{u"  还没有装载HEX文件！"});
    EXPECT_TRUE(Core_Calls.empty());
}

TEST_F(Commands, CancelledDialogForgetsTheEarlierChoice)
{
    Choose(u"C:\\fw\\app.hex");
    Cancel();
    RunConvertCommand(nullptr, &Window_Commands);
    EXPECT_EQ(Shown, (std::vector<std::u16string>{u"C:\\fw\\app.hex", u"没有选择hex文件！",
                                                  u"  还没有装载HEX文件！"}));
    EXPECT_TRUE(Core_Calls.empty());
}

TEST_F(Commands, ChosenPathReachesTheCoreWithSlashes)
{
    Choose(u"C:\\fw\\app.hex");
    EXPECT_EQ(std::u16string(Window_Commands.Hex_File_Path), u"C:\\fw\\app.hex");
    RunConvertCommand(nullptr, &Window_Commands);

    ASSERT_EQ(Core_Calls.size(), 1u);
    EXPECT_EQ(Core_Calls[0].argc, 2);
    EXPECT_EQ(Core_Calls[0].entry0, "");
    EXPECT_EQ(Core_Calls[0].entry1, "C:/fw/app.hex");
    EXPECT_TRUE(Core_Calls[0].entry1_is_narrow_path);
    EXPECT_TRUE(Core_Calls[0].in_window_session);
    EXPECT_EQ(std::u16string(Window_Commands.Hex_File_Path), u"C:/fw/app.hex"); /* in place */
    EXPECT_EQ(Shown.back(), u" 转换完成！");
    /* Released after the call, and no entry points into released memory. */
    EXPECT_EQ(Window_Commands.Narrow_Path, nullptr);
    EXPECT_STREQ(Window_Commands.Core_Arguments[1], "");
}

TEST_F(Commands, EveryConversionGetsAFreshNarrowPath)
{
    Choose(u"C:\\a\\long\\folder\\name\\app.hex");
    RunConvertCommand(nullptr, &Window_Commands);
    RunConvertCommand(nullptr,
                      &Window_Commands); /* the same file again, now with slashes already */
    Choose(u"D:\\b.hex");
    RunConvertCommand(nullptr, &Window_Commands);
    ASSERT_EQ(Core_Calls.size(), 3u);
    EXPECT_EQ(Core_Calls[0].entry1, "C:/a/long/folder/name/app.hex");
    EXPECT_EQ(Core_Calls[1].entry1, "C:/a/long/folder/name/app.hex");
    EXPECT_EQ(Core_Calls[2].entry1, "D:/b.hex"); /* nothing left of the longer one */
}

/* The narrow form in the ANSI code page; UTF-8 needs more than 2n bytes
   here (10 units, 21 bytes), so a buffer of 2n + 1 would lose the
   terminator. */
TEST_F(Commands, ChinesePathInTheAnsiCodePage)
{
    struct Case {
        unsigned code_page;
        std::string narrow;
    } cases[] = {
        {936, "/\xD0\xA1\xD0\xA1\xD0\xA1\xD0\xA1/\xD0\xA1.hex"},
        {65001, "/\xE5\xB0\x8F\xE5\xB0\x8F\xE5\xB0\x8F\xE5\xB0\x8F/\xE5\xB0\x8F.hex"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code_page);
        Core_Calls.clear();
        Ansi_Code_Page = c.code_page;
        Choose(u"\\小小小小\\小.hex");
        RunConvertCommand(nullptr, &Window_Commands);
        ASSERT_EQ(Core_Calls.size(), 1u);
        EXPECT_EQ(Core_Calls[0].entry1, c.narrow);
    }
}

/* No owner: the buttons stay clickable while the dialog is shown. */
TEST_F(Commands, ButtonsPressedWhileTheDialogIsShownDoNothing)
{
    Choose(u"C:\\fw\\old.hex"); /* Window_Commands.File_Chosen is true from here */
    During_Dialog = [] {
        RunConvertCommand(nullptr, &Window_Commands);
        RunBrowseCommand(nullptr, &Window_Commands);
    };
    Choose(u"C:\\fw\\new.hex");
    EXPECT_TRUE(Core_Calls.empty());
    EXPECT_EQ(Dialog_Runs, 2);
    EXPECT_EQ(Shown.back(), u"C:\\fw\\new.hex");
}

/* ------------------------------------------------------------------------
 * How a run of the core ended
 * ---------------------------------------------------------------------- */

TEST_F(Commands, FatalErrorOfTheCoreEndsOnlyTheConversion)
{
    Ansi_Code_Page = 936;
    Core_Behaviour = [](RunOutcome *outcome) {
        outcome->Status = 1;
        outcome->Image_Written = false;
        strcpy(outcome->Message, "Input and output filenames (C:/\xD0\xA1/x) are the same.\n");
    };
    Choose(u"C:\\小\\x.bin");
    RunConvertCommand(nullptr, &Window_Commands);
    EXPECT_EQ(Shown.back(), u" 转换失败：Input and output filenames (C:/小/x) are the same.");
    EXPECT_EQ(Window_Commands.Narrow_Path, nullptr);

    Core_Behaviour = nullptr;
    RunConvertCommand(nullptr, &Window_Commands); /* the program goes on working */
    EXPECT_EQ(Shown.back(), u" 转换完成！");
    EXPECT_EQ(Core_Calls.size(), 2u);
}

/* A run that wrote its image but returned 1 says so, with the first
   message that made it fail, not as a plain success. */
TEST_F(Commands, ImageWrittenWithInputErrors)
{
    Core_Behaviour = [](RunOutcome *outcome) {
        outcome->Status = 1;
        strcpy(outcome->Message, "Error in line 3 of hex file\n");
    };
    Choose(u"C:\\fw\\app.hex");
    RunConvertCommand(nullptr, &Window_Commands);
    EXPECT_EQ(Shown.back(), u" 转换完成，但有错误：Error in line 3 of hex file");
    EXPECT_EQ(Window_Commands.Narrow_Path, nullptr);
}

/* With the real core: the file name limit counts the bytes of the ANSI
   form. 259 ASCII units convert; the same 259 units with one double-byte
   character make 260 bytes, which the core refuses, and the window lives on. */
TEST_F(Commands, FileNameLimitOfTheRealCore)
{
    Operations.Call_Converter = [](ConversionSession *session, int argc, char **argv,
                                   RunOutcome *outcome) {
        return ConvertInSession(session, argc, argv, nullptr, outcome);
    };
    Ansi_Code_Page = 936;
    fs::path root = fs::temp_directory_path() / ("vorlaxe-gui-limit-" + std::to_string(getpid()));
    fs::remove_all(root);
    std::string prefix = root.string() + "/" + std::string(150, 'd') + "/";
    fs::create_directories(prefix);
    std::string name_259 = prefix + std::string(259 - prefix.size() - 4, 'f') + ".hex";
    ASSERT_EQ(name_259.size(), 259u);
    std::ofstream(name_259) << ":0400100001020304E2\n:00000001FF\n";

    std::u16string wide_259(name_259.begin(), name_259.end());
    Choose(wide_259);
    RunConvertCommand(nullptr, &Window_Commands);
    EXPECT_EQ(Shown.back(), u" 转换完成！");
    std::string bin = name_259.substr(0, 255) + ".bin";
    EXPECT_TRUE(fs::exists(bin));

    std::u16string wide_260 = wide_259.substr(0, 10) + u"小" + wide_259.substr(11);
    ASSERT_EQ(wide_260.size(), 259u);
    Choose(wide_260);
    RunConvertCommand(nullptr, &Window_Commands);
    EXPECT_EQ(Shown.back(), u" 转换失败：filename length exceeds 260 characters.");

    Choose(wide_259);
    RunConvertCommand(nullptr, &Window_Commands);
    EXPECT_EQ(Shown.back(), u" 转换完成！");
    fs::remove_all(root);
}

} // namespace
