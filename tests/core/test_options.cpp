/*
 * test_options.cpp - the option parse: argument vectors and the settings they
 * leave, or the exact text on standard error and status 1.
 *
 * A failing parse ends the run, not the process: its standard error is
 * collected in memory and compared whole, usage text and check-method list
 * byte for byte against the tool cases' goldens.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console.h"
#include "program_run.h"
#include "options.h"
#include "test_run.h"
#include "vorlaxe.h"

namespace {

/* The texts as the tool cases hold them, so there is one copy of each. */
std::string Golden(const char *tool_case)
{
    return ReadFileBytes(std::string(VORLAXE_TEST_DATA) + "/cli/cases/" + tool_case + "/stderr");
}

const std::string kUsage = Golden("no_arguments");
const std::string kUsageWithPad12 = Golden("usage_shows_pad_of_the_same_line");
const std::string kMethodList = Golden("check_method_list");

const char kHexError[] = "GetHex: some error occurred when parsing options.\n";
const char kBinError[] = "GetBin: some error occurred when parsing options.\n";
const char kBoolError[] = "GetBoolean: some error occurred when parsing options.\n";

/* Left in Starting_Address by an earlier run: every parse must clear it. */
const uint32_t kEarlierStart = 0x4321;

/* Parses args (after a program name) into settings, with the messages of
   a run's own context; true when the parse returned, false when it ended
   the run. *err gets what it wrote to standard error. */
bool Parse(ConversionSettings *settings, std::vector<std::string> args, std::string *err = nullptr)
{
    args.insert(args.begin(), "vorlaxe");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    TestRun run = NewTestRun();
    EXPECT_TRUE(run);
    if (!run)
        return false;
    bool returned = true;
    try {
        ParseOptions(&run->Messages, settings, (int)args.size(), argv.data());
    } catch (const FatalRunError &) {
        returned = false;
    }
    std::string text = TakeErr(run.get());
    if (err)
        *err = text;
    return returned;
}

/* The options a process starts with. */
ConversionSettings StartSettings()
{
    ConversionSettings settings;
    InitConversionSettings(&settings);
    return settings;
}

/* Every field, so a parse that writes one it should not is caught too. */
void ExpectSameRecords(const ConversionSettings &a, const ConversionSettings &e,
                       uint32_t max_length, uint32_t expected_max_length)
{
#define SAME(field) EXPECT_EQ(a.field, e.field) << #field
    SAME(Pad_Byte);
    SAME(Minimum_Block_Size);
    SAME(Minimum_Block_Size_Set);
    SAME(Floor_Address);
    SAME(Floor_Address_Set);
    SAME(Ceiling_Address);
    SAME(Ceiling_Address_Set);
    SAME(Starting_Address);
    SAME(Starting_Address_Set);
    SAME(Max_Length_Set);
    SAME(Address_Alignment_Word);
    SAME(Batch_Mode);
    SAME(Verify_Checksums);
    SAME(Verbose);
    SAME(Swap_Wordwise);
    SAME(Endian);
    SAME(Check_Method);
    SAME(Check_Range_Start);
    SAME(Check_Range_End);
    SAME(Check_Range_Set);
    SAME(Check_Address);
    SAME(Check_Address_Set);
    SAME(Force_Value);
    SAME(Force_Value_Set);
    SAME(Crc_Poly);
    SAME(Crc_Init);
    SAME(Crc_RefIn);
    SAME(Crc_RefOut);
    SAME(Crc_XorOut);
#undef SAME
    EXPECT_STREQ(a.Extension, e.Extension);
    EXPECT_EQ(max_length, expected_max_length) << "Max_Length";
}

struct ParseCase {
    std::vector<std::string> args; /* without entry 0 */
    /* Changes the process-start settings into the expected ones; Max_Length
       is the length -l writes. Unused when error is set. */
    void (*expect)(ConversionSettings &s, uint32_t &max_length);
    std::string error; /* expected standard error of a failing parse; "" = it returns */
};

void Nothing(ConversionSettings &, uint32_t &) {}

const std::string k16 = "abcdefghijklmnop";

const ParseCase kCases[] = {
    /* Where the options end, and the file name. */
    {{"app.hex"}, Nothing, ""},
    {{"app.hex", "-v"}, Nothing, ""}, /* file name "-v"; -v never read */
    {{"-a", "", "-v", "app.hex"},
     [](ConversionSettings &s, uint32_t &) { s.Address_Alignment_Word = true; },
     ""},
    {{"-a", "-b", "-c", "-v", "-w", "app.hex"},
     [](ConversionSettings &s, uint32_t &) {
         s.Address_Alignment_Word = s.Batch_Mode = s.Verify_Checksums = s.Verbose =
             s.Swap_Wordwise = true;
     },
     ""},
    {{"-a"}, nullptr, kUsage},                                /* option in the file name's place */
    {{"-s"}, nullptr, kUsage},                                /* its value is missing */
    {{"-s", "100"}, nullptr, kUsage},                         /* its value is the last argument */
    {{"-p", "zz"}, nullptr, kHexError},                       /* bad value before missing name */
    {{"-r", "100", "x.hex"}, nullptr, kHexError},             /* the name read as the range end */
    {{"-k", "2", "-C", "7", "0", "t", "t"}, nullptr, kUsage}, /* fifth value missing */
    {{"-d"}, nullptr, kMethodList},                           /* ends before the position test */
    {{"-"}, nullptr, kUsage},
    {{"-ab", "x"}, nullptr, kUsage},
    {{"-p00", "x"}, nullptr, kUsage},
    {{"-x", "x"}, nullptr, kUsage},
    {{"--", "x"}, nullptr, kUsage},
    {{"-p", "12", "-q", "app.hex"}, nullptr, kUsageWithPad12},

    /* Hexadecimal values as "%x" reads them. */
    {{"-p", "0x1F", "a"}, [](ConversionSettings &s, uint32_t &) { s.Pad_Byte = 0x1F; }, ""},
    {{"-p", "12zz", "a"}, [](ConversionSettings &s, uint32_t &) { s.Pad_Byte = 0x12; }, ""},
    {{"-p", "-1", "a"}, [](ConversionSettings &s, uint32_t &) { s.Pad_Byte = 0xFFFFFFFF; }, ""},
    {{"-p", "-0x10", "a"}, [](ConversionSettings &s, uint32_t &) { s.Pad_Byte = 0xFFFFFFF0; }, ""},
    {{"-p", " \t+0Xab", "a"}, [](ConversionSettings &s, uint32_t &) { s.Pad_Byte = 0xAB; }, ""},
    {{"-p", "00000000FfFfFfFf", "a"},
     [](ConversionSettings &s, uint32_t &) { s.Pad_Byte = 0xFFFFFFFF; },
     ""},
    {{"-p", "100000000", "a"}, nullptr, kHexError}, /* 33 bits: refused, not cut */
    {{"-p", "", "a"}, nullptr, kHexError},
    {{"-p", "-", "a"}, nullptr, kHexError},
    {{"-p", "0x", "a"}, nullptr, kHexError},
    {{"-p", "0xg", "a"}, nullptr, kHexError},
    {{"-s", "-v", "a"}, nullptr, kHexError}, /* a value may begin with '-' */

    /* Each option's fields. */
    {{"-e", "-v", "a"}, [](ConversionSettings &s, uint32_t &) { strcpy(s.Extension, "-v"); }, ""},
    {{"-e", k16, "a"},
     [](ConversionSettings &s, uint32_t &) { strcpy(s.Extension, k16.c_str()); },
     ""},
    {{"-e", "", "a"}, [](ConversionSettings &s, uint32_t &) { s.Extension[0] = '\0'; }, ""},
    {{"-e", k16 + "q", "a"}, nullptr, kUsage},
    {{"-E", "3", "a"}, [](ConversionSettings &s, uint32_t &) { s.Endian = 1; }, ""},
    {{"-E", "1", "-E", "2", "a"}, Nothing, ""}, /* the later value wins */
    {{"-E", "-1", "a"}, [](ConversionSettings &s, uint32_t &) { s.Endian = 1; }, ""},
    {{"-E", "4294967295", "a"}, [](ConversionSettings &s, uint32_t &) { s.Endian = 1; }, ""},
    {{"-E", "4294967296", "a"}, nullptr, kBinError},
    {{"-E", "0x1", "a"}, Nothing, ""}, /* decimal: reads the 0 */
    {{"-E", "x", "a"}, nullptr, kBinError},
    {{"-f", "100", "-F", "200", "55", "a"},
     [](ConversionSettings &s, uint32_t &) {
         s.Check_Address = 0x200;
         s.Check_Address_Set = s.Force_Value_Set = true;
         s.Force_Value = 0x55;
     },
     ""},
    {{"-F", "200", "55", "-f", "100", "a"},
     [](ConversionSettings &s, uint32_t &) {
         s.Check_Address = 0x100;
         s.Check_Address_Set = s.Force_Value_Set = true;
         s.Force_Value = 0x55;
     },
     ""},
    {{"-k", "5", "a"}, [](ConversionSettings &s, uint32_t &) { s.Check_Method = 5; }, ""},
    {{"-k", "FFFFFFFF", "a"}, [](ConversionSettings &s, uint32_t &) { s.Check_Method = -1; }, ""},
    {{"-k", "6", "a"}, nullptr, kUsage},
    {{"-l", "800000", "a"},
     [](ConversionSettings &s, uint32_t &max_length) {
         s.Max_Length_Set = true;
         max_length = 0x800000;
     },
     ""},
    {{"-l", "800001", "a"}, nullptr, "Max_Length = 8388609\n"},
    {{"-m", "11", "a"},
     [](ConversionSettings &s, uint32_t &) {
         s.Minimum_Block_Size = 0x11;
         s.Minimum_Block_Size_Set = true;
     },
     ""},
    {{"-m", "0", "a"}, nullptr, kUsage},
    {{"-r", "10", "2", "-s", "30", "-t", "4", "-T", "50", "a"},
     [](ConversionSettings &s, uint32_t &) {
         s.Check_Range_Start = 0x10;
         s.Check_Range_End = 2;
         s.Check_Range_Set = true;
         s.Starting_Address = 0x30;
         s.Starting_Address_Set = true;
         s.Floor_Address = 4;
         s.Floor_Address_Set = true;
         s.Ceiling_Address = 0x50;
         s.Ceiling_Address_Set = true;
     },
     ""},

    /* CRC parameters, cut to the width -k chose before -C. */
    {{"-k", "3", "-C", "11021", "1FFFF", "t", "f", "0", "a"},
     [](ConversionSettings &s, uint32_t &) {
         s.Check_Method = 3;
         s.Crc_Poly = 0x1021;
         s.Crc_Init = 0xFFFF;
         s.Crc_RefIn = true;
     },
     ""},
    {{"-k", "2", "-C", "107", "1FF", "f", "F", "3FF", "a"},
     [](ConversionSettings &s, uint32_t &) {
         s.Check_Method = 2;
         s.Crc_Poly = 0x07;
         s.Crc_Init = 0xFF;
         s.Crc_XorOut = 0xFF;
     },
     ""},
    {{"-k", "4", "-C", "4C11DB7", "FFFFFFFF", "T", "True", "FFFFFFFF", "a"},
     [](ConversionSettings &s, uint32_t &) {
         s.Check_Method = 4;
         s.Crc_Poly = 0x4C11DB7;
         s.Crc_Init = s.Crc_XorOut = 0xFFFFFFFF;
         s.Crc_RefIn = s.Crc_RefOut = true;
     },
     ""},
    {{"-C", "1021", "FFFF", "t", "f", "0", "-k", "3", "a"},
     nullptr,
     "See file CRC list.txt for parameters\n"},
    {{"-k", "3", "-C", "1021", "0", "yes", "f", "0", "a"}, nullptr, kBoolError},
    {{"-k", "3", "-C", "1021", "0", "t", " f", "0", "a"},
     nullptr,
     kBoolError}, /* no blank skipped */
    {{"-k", "3", "-C", "1021", "0", "t", "", "0", "a"}, nullptr, kBoolError},
    {{"-k", "3", "-C", "1021", "0", "1", "f", "zz", "a"},
     nullptr,
     kBoolError}, /* values in order */
};

TEST(ParseOptions, ArgumentVectors)
{
    for (const ParseCase &c : kCases) {
        std::string shown;
        for (const std::string &arg : c.args)
            shown += "[" + arg + "] ";
        SCOPED_TRACE(shown);
        if (!c.error.empty()) {
            ConversionSettings settings = StartSettings();
            std::string err;
            EXPECT_FALSE(Parse(&settings, c.args, &err));
            EXPECT_EQ(err, c.error);
            continue;
        }
        ConversionSettings actual = StartSettings();
        actual.Starting_Address = kEarlierStart;
        EXPECT_TRUE(Parse(&actual, c.args));
        uint32_t actual_max_length = actual.Max_Length;
        /* the process-start values, then what the case changes */
        ConversionSettings expected = StartSettings();
        uint32_t expected_max_length = expected.Max_Length;
        c.expect(expected, expected_max_length);
        ExpectSameRecords(actual, expected, actual_max_length, expected_max_length);
    }
}

/* --strict reads each value whole and takes no argument between the
   options and the file name: what the lenient parse above reads as far as
   it goes (or passes over) is refused. */
TEST(ParseOptions, StrictReadsEveryArgumentInFull)
{
    const std::string stray = "Argument blinky.hex is neither an option nor the file name.\n";
    const struct {
        std::vector<std::string> args;
        std::string error; /* "" = it returns */
    } cases[] = {
        {{"-p", "12z", "a"}, kHexError},
        {{"-l", "12 ", "a"}, kHexError},
        {{"-r", "0", "FFz", "a"}, kHexError},
        {{"-E", "2", "a"}, kBinError},
        {{"-k", "3", "-C", "1021", "0", "tx", "f", "0", "a"}, kBoolError},
        {{"-b", "blinky.hex", "a"}, stray + kUsage},
        {{"-s", "0", "blinky.hex", "-p", "00", "a"}, stray + kUsage},
        /* what stays as it was */
        {{"-p", " +0x1F", "-E", "1", "-k", "3", "-C", "1021", "0", "True", "F", "0", "a"}, ""},
        {{"a"}, ""},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &arg : c.args)
            shown += "[" + arg + "] ";
        SCOPED_TRACE(shown);
        ConversionSettings settings = StartSettings();
        settings.Strict = true;
        std::string err;
        EXPECT_EQ(Parse(&settings, c.args, &err), c.error.empty());
        EXPECT_EQ(err, c.error);
    }
}

/* The window program calls the core again and again: a parse clears no
   flag and keeps every value, except the starting address it must reset. */
TEST(ParseOptions, SettingsOutliveTheParse)
{
    ConversionSettings settings = StartSettings();
    Parse(&settings, {"-a", "-w", "-s", "100", "-p", "0", "-e", "txt", "-l", "20", "app.hex"});
    ConversionSettings first = settings;
    Parse(&settings, {"app.hex"});
    first.Starting_Address = 0;
    ExpectSameRecords(settings, first, settings.Max_Length, 0x20);
}

} // namespace

namespace {

/* The console tool steps over a letter option's values by OptionValueCount:
   for every letter, the parse must take exactly that many, so that -b right
   after them is read as an option. A letter that is no option has none. */
TEST(OptionValueCount, AsManyAsTheParseTakes)
{
    const std::vector<std::vector<std::string>> options = {
        {"-a"},
        {"-c"},
        {"-v"},
        {"-w"},
        {"-e", "img"},
        {"-E", "1"},
        {"-f", "10"},
        {"-k", "2"},
        {"-l", "100"},
        {"-m", "10"},
        {"-p", "00"},
        {"-s", "10"},
        {"-t", "10"},
        {"-T", "100"},
        {"-F", "10", "55"},
        {"-r", "0", "10"},
        {"-k", "2", "-C", "7", "0", "t", "f", "0"},
    };
    for (const std::vector<std::string> &option : options) {
        const std::string &letter = option[option.size() == 8 ? 2 : 0];
        EXPECT_EQ(OptionValueCount(letter[1]), (int)option.size() - (option.size() == 8 ? 3 : 1))
            << letter;
        ConversionSettings settings = StartSettings();
        std::vector<std::string> args = option;
        args.insert(args.end(), {"-b", "app.hex"});
        EXPECT_TRUE(Parse(&settings, args)) << letter;
        EXPECT_TRUE(settings.Batch_Mode) << letter;
    }
    EXPECT_EQ(OptionValueCount('b'), 0);
    EXPECT_EQ(OptionValueCount('d'), 0);
    for (char letter : {'x', 'q', '-', 'B', '\0'})
        EXPECT_EQ(OptionValueCount(letter), -1) << letter;
}

/* The typed call reads and writes the members through the rows' links (and
   the long options'): each member that stands for a setting must be linked
   once, or one direction would drop it, and each settings field at most
   once. The members that are no setting are in no row. */
TEST(OptionRows, LinkEveryTypedMemberOnce)
{
    std::map<size_t, int> members, fields;
    auto note = [&](const OptionLink &link) {
        if (link.Kind == LINK_NONE || link.Member == NO_MEMBER)
            return;
        members[link.Member]++;
        fields[link.Field]++;
    };
    size_t count;
    const OptionRow *rows = OptionRows(&count);
    for (size_t i = 0; i < count; i++)
        for (const OptionLink &link : rows[i].Links)
            note(link);
    const OptionLink *long_links = LongOptionLinks(&count);
    for (size_t i = 0; i < count; i++)
        note(long_links[i]);

    const std::set<std::string> no_setting = {"size", "file_starts", "file_start_count", "no_map"};
#define MEMBER_OFFSET(member, value) {#member, offsetof(vorlaxe_options, member)},
    const std::map<std::string, size_t> all = {VORLAXE_OPTIONS_DEFAULTS(MEMBER_OFFSET)};
#undef MEMBER_OFFSET
    for (const auto &[name, offset] : all)
        EXPECT_EQ(members.count(offset) ? members[offset] : 0, no_setting.count(name) ? 0 : 1)
            << name;
    EXPECT_EQ(members.size(), all.size() - no_setting.size());
    for (const auto &[field, times] : fields)
        EXPECT_EQ(times, 1) << "the field at offset " << field;
}

/* Each row's lines of the usage text open with its own letter: a row whose
   letter and lines came apart would print one option's help for another. */
TEST(OptionRows, UsageLinesOpenWithTheirLetter)
{
    size_t count;
    const OptionRow *rows = OptionRows(&count);
    for (size_t i = 0; i < count; i++) {
        std::string usage = rows[i].Usage;
        EXPECT_EQ(usage.substr(0, 4), std::string("  -") + rows[i].Letter) << usage;
        EXPECT_EQ(usage.back(), '\n') << usage;
    }
}

} // namespace
