/*
 * test_run.cpp - the run around the passes, in-process: the fatal paths,
 * which return to the caller and leave no output behind, and runs one
 * after another in the same process. (The output that is the input under
 * another name is a tool case.)
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "converter.h"
#include "program_run.h"
#include "settings.h"

namespace fs = std::filesystem;

namespace {

const char kRecord[] = ":0400100001020304E2\n";

/* A scratch folder per test, named after it. */
struct Scratch : ScratchFolder {
    Scratch()
        : ScratchFolder(std::string("run-") +
                        testing::UnitTest::GetInstance()->current_test_info()->name())
    {
    }
};

/* Fatal errors inside the core end the run, not the process: the call
   returns 1 with the message, the run's files and memory released, no
   output and no temporary file left, and the next run works. */
TEST(FatalErrors, ReturnToTheCaller)
{
    struct Case {
        std::vector<std::string> options;
        const char *output_link; /* app.bin made a link to this first, or null */
        const char *message;     /* the whole message, or its end after a path */
    };
    const Case cases[] = {
        {{"-t", "100", "-T", "100"},
         nullptr,
         "Floor address 00000100 higher than Ceiling address 00000100\n"},
        {{"-p", "zz"}, nullptr, "GetHex: some error occurred when parsing options.\n"},
        {{"-b"}, "/dev/full", "/app.bin cannot be opened.\n"},
        {{"-s", "100"},
         nullptr,
         "Starting address 00000100 is above the highest address 00000013.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        Scratch scratch;
        scratch.Write("app.hex", kRecord);
        if (c.output_link)
            fs::create_symlink(c.output_link, scratch.dir / "app.bin");
        std::vector<std::string> args = {"vorlaxe"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back((scratch.dir / "app.hex").string());
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        ResetConversionRecords();
        RunOutcome outcome;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = ConverterMainWithOutcome((int)args.size(), argv.data(), &outcome);
        testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1);
        std::string end = c.message;
        EXPECT_TRUE(err.size() >= end.size() &&
                    err.compare(err.size() - end.size(), end.size(), end) == 0)
            << err;
        EXPECT_FALSE(outcome.Image_Written);
        EXPECT_EQ(outcome.Message, err);
        EXPECT_EQ(State.Input_File, nullptr);
        EXPECT_EQ(State.Output_File, nullptr);
        EXPECT_EQ(State.Memory_Block, nullptr);
        if (!c.output_link) {
            EXPECT_FALSE(fs::exists(scratch.dir / "app.bin"));
        }
        for (const auto &entry : fs::directory_iterator(scratch.dir))
            EXPECT_NE(entry.path().filename().string().rfind(".vorlaxe-", 0), 0u) << entry.path();
    }
    ResetConversionRecords();
}

/* The process-wide records stay consistent across runs, as the window
   program, calling the core again and again with no options, needs: each
   run converts like the first, whatever an earlier run (with -e out) left
   behind, and releases its files and memory. */
TEST(RepeatedRuns, EachRunLikeTheFirst)
{
    Scratch scratch;
    /* 01 02 03 04 at 0x100, 05 06 at 0x108 */
    scratch.Write("app.hex", ":0401000001020304F1\n:020108000506EA\n:00000001FF\n");
    const std::string input = (scratch.dir / "app.hex").string();
    struct Run {
        int status;
        std::string out, image;
    };
    auto convert = [&](std::vector<std::string> args, const char *output) {
        args.insert(args.begin(), "vorlaxe");
        args.push_back(input);
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        Run run{ConverterMain((int)args.size(), argv.data()),
                testing::internal::GetCapturedStdout(), scratch.Read(output)};
        EXPECT_EQ(State.Input_File, nullptr);
        EXPECT_EQ(State.Output_File, nullptr);
        EXPECT_EQ(State.Memory_Block, nullptr);
        fs::remove(scratch.dir / output);
        return run;
    };
    ResetConversionRecords();
    Run first = convert({}, "app.bin");
    Run with_extension = convert({"-e", "out"}, "app.out");
    Run again = convert({}, "app.bin");
    ResetConversionRecords();

    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.image, std::string("\x01\x02\x03\x04\xFF\xFF\xFF\xFF\x05\x06", 10));
    EXPECT_EQ(with_extension.status, 0);
    EXPECT_EQ(with_extension.image, first.image);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.image, first.image);
    EXPECT_EQ(again.out, first.out);
}

} // namespace
