/*
 * test_option_effects.cpp - what each option does to a whole run: the built
 * console tool converts a small file in a scratch folder, and its output
 * bytes, messages and status are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "hex_records.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace {

/* ------------------------------------------------------------------------
 * Files and runs
 * ---------------------------------------------------------------------- */

const std::string kEnd = ":00000001FF\n";

std::string Bytes(std::initializer_list<int> values)
{
    std::string text;
    for (int v : values)
        text += (char)v;
    return text;
}

std::string Pad(size_t count, int value = 0xFF) { return std::string(count, (char)value); }

/* A scratch folder per test, named after it. */
struct Scratch : ScratchFolder {
    Scratch() : ScratchFolder("options-" + TestName()) {}
    static std::string TestName()
    {
        const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
        return std::string(test->test_suite_name()) + "-" + test->name();
    }
};

struct ToolRun {
    int status;
    std::string out, err;
    std::string image; /* app.bin after the run, "" when absent */
};

/* Runs the tool in the scratch folder on app.hex (unless the arguments end
   with another name), standard input from input. */
ToolRun RunTool(const Scratch &scratch, std::vector<std::string> args, const std::string &input = "",
                bool append_name = true)
{
    if (append_name)
        args.push_back("app.hex");
    args.insert(args.begin(), VORLAXE_TOOL);
    scratch.Write("stdin.txt", input);
    fs::remove(scratch.dir / "app.bin");
    ProgramRun run = RunProgram(args, scratch.dir, scratch.dir / "stdin.txt");
    return {run.status, run.out, run.err, scratch.Read("app.bin")};
}

std::string Shown(const std::vector<std::string> &args)
{
    std::string text;
    for (const std::string &arg : args)
        text += "[" + arg + "] ";
    return text;
}

/* The image and messages of one option line over one input. */
struct EffectCase {
    std::vector<std::string> args;
    std::string image;
    std::string err; /* standard error, exactly */
};

void ExpectEffects(const std::string &input, const std::vector<EffectCase> &cases)
{
    Scratch scratch;
    scratch.Write("app.hex", input);
    for (const EffectCase &c : cases) {
        SCOPED_TRACE(Shown(c.args));
        ToolRun run = RunTool(scratch, c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.image, c.image);
        EXPECT_EQ(run.err, c.err);
    }
}

/* ------------------------------------------------------------------------
 * The image: pad value, start, floor and ceiling, length, block size
 * ---------------------------------------------------------------------- */

/* 01 02 03 04 at 0x100, 05 06 at 0x108. */
const std::string kAt100 = HexRecord(0, 0x100, {1, 2, 3, 4}) + "\n" + HexRecord(0, 0x108, {5, 6}) + "\n" + kEnd;

TEST(OptionEffects, PadValueAndImageStart)
{
    const std::string data = Bytes({1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 5, 6});
    ExpectEffects(kAt100,
                  {
                      {{}, data, ""},
                      {{"-p", "0"}, Bytes({1, 2, 3, 4, 0, 0, 0, 0, 5, 6}), ""},
                      /* the image takes the low 8 bits; no stored byte can
                         equal the whole value, so each is an overlap */
                      {{"-p", "1AB"}, Bytes({1, 2, 3, 4, 0xAB, 0xAB, 0xAB, 0xAB, 5, 6}),
                       [] {
                           std::string six;
                           for (int i = 0; i < 6; i++)
                               six += "Overlapped record detected\n";
                           return six;
                       }()},
                      {{"-s", "0"}, Pad(0x100) + data, ""},
                      {{"-s", "F0", "-p", "0"}, Pad(0x10, 0) + Bytes({1, 2, 3, 4, 0, 0, 0, 0, 5, 6}), ""},
                      /* a start above the first record skips it whole */
                      {{"-s", "102"}, Pad(6) + Bytes({5, 6}), "Data record skipped at      100\n"},
                  });
}

/* 0A 0B at 0x000, 1A 1B at 0x100, 2A 2B at 0x200. */
const std::string kThree =
    HexRecord(0, 0x000, {0x0A, 0x0B}) + "\n" + HexRecord(0, 0x100, {0x1A, 0x1B}) + "\n" + HexRecord(0, 0x200, {0x2A, 0x2B}) + "\n" + kEnd;

TEST(OptionEffects, FloorAndCeiling)
{
    const std::string middle = Bytes({0x1A, 0x1B}) + Pad(0xFE);
    ExpectEffects(kThree,
                  {
                      {{"-t", "100"}, middle + Bytes({0x2A, 0x2B}), "Data record skipped at        0\n"},
                      {{"-T", "1FF"}, Bytes({0x0A, 0x0B}) + Pad(0xFE) + Bytes({0x1A, 0x1B}),
                       "Data record skipped at      200\n"},
                      /* both limits move with the start: floor 100 - 80,
                         ceiling 101 + 80 */
                      {{"-s", "80", "-t", "100", "-T", "101"},
                       Pad(0x80) + Bytes({0x1A, 0x1B}),
                       "Data record skipped at        0\nData record skipped at      200\n"},
                      {{"-T", "101", "-s", "100"}, middle + Bytes({0x2A, 0x2B}), "Data record skipped at        0\n"},
                  });
}

TEST(OptionEffects, FloorLimitWrapsBelowTheStart)
{
    /* 100 - 200 wraps to FFFFFF00: every record is discarded in pass 1. */
    Scratch scratch;
    scratch.Write("app.hex", kThree);
    ToolRun run = RunTool(scratch, {"-t", "100", "-s", "200", "-v"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.image, "");
    EXPECT_NE(run.err.find("Physical Address: 00000200\nDiscard physical address less than FFFFFF00\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("No data records found in the input file.\n"), std::string::npos) << run.err;
}

TEST(OptionEffects, MaxLength)
{
    const std::string data = Bytes({1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 5, 6});
    ExpectEffects(kAt100, {
                              {{"-l", "10"}, data + Pad(6), ""},
                              {{"-l", "2"}, Bytes({1, 2}), "Data record skipped at      108\n"},
                              {{"-s", "0", "-l", "200"}, Pad(0x100) + data + Pad(0xF6), ""},
                          });
}

/* 18 bytes: two bytes at 0x00 and two at 0x10. */
const std::string kEighteen = HexRecord(0, 0x00, {1, 2}) + "\n" + HexRecord(0, 0x10, {3, 4}) + "\n" + kEnd;

TEST(OptionEffects, MinimumBlockSize)
{
    const std::string image = Bytes({1, 2}) + Pad(14) + Bytes({3, 4});
    struct Case {
        std::vector<std::string> args;
        std::string image;
        const char *tail; /* end of standard output */
    } cases[] = {
        {{"-m", "10"}, image + Pad(14),
         "Pad Byte          = FF\nExtended\nHighest address:  0000001F\nMax Length:       32\n\n"},
        {{"-m", "5"}, image + Pad(2), "Pad Byte          = FF\nExtended\nHighest address:  00000013\nMax Length:       20\n\n"},
        {{"-m", "9"}, image, "Pad Byte          = FF\n"},
        {{"-m", "10", "-l", "20"}, image + Pad(14), "Pad Byte          = FF\n"},
        {{"-m", "10", "-l", "11"}, Bytes({1, 2}) + Pad(14) + Bytes({3}) + Pad(15),
         "Pad Byte          = FF\nAttention Max Length changed by Minimum Block Size\n"
         "Extended\nHighest address:  0000001F\nMax Length:       32\n\n"},
    };
    Scratch scratch;
    scratch.Write("app.hex", kEighteen);
    for (const Case &c : cases) {
        SCOPED_TRACE(Shown(c.args));
        ToolRun run = RunTool(scratch, c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.image, c.image);
        ASSERT_GE(run.out.size(), strlen(c.tail));
        EXPECT_EQ(run.out.substr(run.out.size() - strlen(c.tail)), c.tail);
    }
    /* No multiple of 0: refused before any file is touched. */
    ToolRun zero = RunTool(scratch, {"-m", "0"});
    EXPECT_EQ(zero.status, 1);
    EXPECT_EQ(zero.err, ReadFileBytes(fs::path(VORLAXE_TEST_DATA) / "cli" / "cases" / "no_arguments" / "stderr"));
    EXPECT_FALSE(fs::exists(scratch.dir / "app.bin"));
}

/* ------------------------------------------------------------------------
 * Names, byte order, byte placement
 * ---------------------------------------------------------------------- */

TEST(OptionEffects, OutputExtension)
{
    Scratch scratch;
    scratch.Write("app.hex", kEighteen);
    for (std::string extension : {"out", "", "0123456789abcdef"}) {
        SCOPED_TRACE(extension);
        ToolRun run = RunTool(scratch, {"-e", extension});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(scratch.Read("app." + extension).size(), 18u);
        EXPECT_FALSE(fs::exists(scratch.dir / "app.bin"));
        fs::remove(scratch.dir / ("app." + extension));
    }
    ToolRun same = RunTool(scratch, {"-e", "hex"});
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err, "Input and output filenames (app) are the same.\n");
    EXPECT_EQ(scratch.Read("app.hex"), kEighteen);
}

TEST(OptionEffects, EndianOfStoredValues)
{
    /* -k 1 makes a forced value 16 bits wide; -E orders its bytes. */
    const std::string input = HexRecord(0, 0, {0, 0, 0, 0}) + "\n" + kEnd;
    ExpectEffects(input, {
                             {{"-k", "1", "-F", "1", "1234"}, Bytes({0, 0x34, 0x12, 0}), ""},
                             {{"-E", "1", "-k", "1", "-F", "1", "1234"}, Bytes({0, 0x12, 0x34, 0}), ""},
                             {{"-E", "2", "-k", "1", "-F", "1", "1234"}, Bytes({0, 0x34, 0x12, 0}), ""},
                         });
}

TEST(OptionEffects, SwapWordwise)
{
    /* Three bytes at image offset 1 go to offsets 0, 3 and 2. */
    const std::string input = HexRecord(0, 1, {0xAA, 0xBB, 0xCC}) + "\n" + kEnd;
    ExpectEffects(input, {
                             {{"-s", "0"}, Bytes({0xFF, 0xAA, 0xBB, 0xCC}), ""},
                             {{"-s", "0", "-w"}, Bytes({0xAA, 0xFF, 0xCC, 0xBB}), ""},
                         });
}

TEST(OptionEffects, WordAddresses)
{
    std::vector<uint8_t> sixteen(16);
    for (int i = 0; i < 16; i++)
        sixteen[i] = (uint8_t)(0x10 + i);
    /* Highest address 2 * F - 0 + 1 = 1F: 16 data bytes, 16 pad bytes. */
    ExpectEffects(HexRecord(0, 0, sixteen) + "\n" + kEnd,
                  {{{"-a"}, std::string(sixteen.begin(), sixteen.end()) + Pad(16), ""}});

    /* Word address W lands at offset 2 * (W - lowest), from the first line
       on, with or without a type-04 record of value 0 before it. */
    const std::string image = Bytes({0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF});
    const std::string words = HexRecord(0, 0x80, {0x11, 0x22}) + "\n" + HexRecord(0, 0x81, {0x33, 0x44}) + "\n" + kEnd;
    ExpectEffects(words, {{{"-a"}, image, ""}});
    ExpectEffects(HexRecord(4, 0, {0, 0}) + "\n" + words, {{{"-a"}, image, ""}});
}

/* ------------------------------------------------------------------------
 * Messages: trace, record checksums, batch mode
 * ---------------------------------------------------------------------- */

TEST(OptionEffects, VerboseTracesPassOne)
{
    const std::string input = HexRecord(0, 0x10, {1, 2, 3, 4}) + "\n" + HexRecord(4, 0, {0, 1}) + "\n" + kEnd;
    ExpectEffects(input, {
                             {{}, Bytes({1, 2, 3, 4}), ""},
                             {{"-v"}, Bytes({1, 2, 3, 4}),
                              "Physical Address: 00000010\n"
                              "Highest_Address: 00000013\n"
                              "Extended Linear Address record: 0001\n"
                              "Physical Address: 00010000\n"
                              "End of File record\n"},
                         });
}

TEST(OptionEffects, ChecksumVerification)
{
    /* 0x55 at 0 with checksum AB where AA is right, then a good record. */
    const std::string input = ":0100000055AB\n" + HexRecord(0, 1, {0x66}) + "\n" + kEnd;
    Scratch scratch;
    scratch.Write("app.hex", input);

    ToolRun quiet = RunTool(scratch, {});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.image, Bytes({0x55, 0x66}));

    ToolRun checked = RunTool(scratch, {"-c"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.err, "Checksum error in record 1: should be AA\nChecksum error detected.\n");
    EXPECT_EQ(checked.image, Bytes({0x55, 0x66})); /* still written */

    scratch.Write("app.hex", ":0100000055AA\n" + HexRecord(0, 1, {0x66}) + "\n" + kEnd);
    ToolRun clean = RunTool(scratch, {"-c"});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.err, "");
}

TEST(OptionEffects, BatchModeDoesNotPrompt)
{
    /* Standard input offers a good name; only the prompting run takes it. */
    Scratch scratch;
    scratch.Write("app.hex", kEighteen);
    ToolRun prompted = RunTool(scratch, {"missing.hex"}, "app.hex\n", false);
    EXPECT_EQ(prompted.status, 0);
    EXPECT_EQ(prompted.err, "Input file missing.hex cannot be opened. Enter new filename: ");
    EXPECT_EQ(prompted.image.size(), 18u);

    ToolRun batch = RunTool(scratch, {"-b", "missing.hex"}, "app.hex\n", false);
    EXPECT_EQ(batch.status, 1);
    EXPECT_EQ(batch.err, "Input file missing.hex cannot be opened.\n");
    EXPECT_FALSE(fs::exists(scratch.dir / "app.bin"));
}

} // namespace
