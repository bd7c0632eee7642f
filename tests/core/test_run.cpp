/*
 * test_run.cpp - the run around the passes where the file system matters:
 * the output that is the input under another name, write errors, and the
 * fatal paths, which return to the caller and leave no output behind.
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
    Scratch() : ScratchFolder(std::string("run-") + testing::UnitTest::GetInstance()->current_test_info()->name()) {}
};

/* Runs the built tool in the scratch folder with the arguments, standard
   input from /dev/null. */
ProgramRun RunTool(const Scratch &scratch, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {VORLAXE_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, scratch.dir);
}

/* The output path names the open input through a link: refused before the
   open for writing could truncate it. */
TEST(OutputNamesTheInput, RefusedAndInputKept)
{
    for (bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        Scratch scratch;
        scratch.Write("app.hex", kRecord);
        if (symbolic)
            fs::create_symlink("app.hex", scratch.dir / "app.bin");
        else
            fs::create_hard_link(scratch.dir / "app.hex", scratch.dir / "app.bin");
        ProgramRun run = RunTool(scratch, {"app.hex"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "Input and output filenames (app) are the same.\n");
        EXPECT_EQ(scratch.Read("app.hex"), kRecord);
        EXPECT_TRUE(fs::exists(fs::symlink_status(scratch.dir / "app.bin")));
    }
}

/* A full disk: the image cannot be written, which is a failure, not a
   truncated image with status 0. */
TEST(OutputWriteError, ReportedAndOutputRemoved)
{
    Scratch scratch;
    scratch.Write("app.hex", kRecord);
    fs::create_symlink("/dev/full", scratch.dir / "app.bin");
    ProgramRun run = RunTool(scratch, {"app.hex"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Output file app.bin cannot be written.\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.dir / "app.bin")));
}

/* Fatal errors inside the core end the run, not the process: the call
   returns 1 with the message, the run's files and memory released and no
   output left, and the next run works. */
TEST(FatalErrors, ReturnToTheCaller)
{
    struct Case {
        std::vector<std::string> options;
        const char *output_link; /* app.bin made a link to this first, or null */
        const char *message; /* the whole message, or its end after a path */
    };
    const Case cases[] = {
        {{"-t", "100", "-T", "100"}, nullptr, "Floor address 00000100 higher than Ceiling address 00000100\n"},
        {{"-p", "zz"}, nullptr, "GetHex: some error occurred when parsing options.\n"},
        {{"-b"}, "/dev/full", "/app.bin cannot be written.\n"},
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
        EXPECT_TRUE(err.size() >= end.size() && err.compare(err.size() - end.size(), end.size(), end) == 0) << err;
        EXPECT_FALSE(outcome.Image_Written);
        EXPECT_EQ(outcome.Message, err);
        EXPECT_EQ(State.Input_File, nullptr);
        EXPECT_EQ(State.Output_File, nullptr);
        EXPECT_EQ(State.Memory_Block, nullptr);
        if (!c.output_link) {
            EXPECT_FALSE(fs::exists(scratch.dir / "app.bin"));
        }
    }
    ResetConversionRecords();
}

/* The process-wide records stay consistent across runs: a second run in
   the same process converts exactly like the first. */
TEST(RepeatedRuns, SecondRunLikeTheFirst)
{
    Scratch scratch;
    scratch.Write("app.hex", kRecord);
    std::string input = (scratch.dir / "app.hex").string();
    ResetConversionRecords();
    for (int run = 0; run < 2; run++) {
        std::string arg = input;
        char arg0[] = "vorlaxe";
        char *argv[] = {arg0, arg.data(), nullptr};
        testing::internal::CaptureStdout();
        EXPECT_EQ(ConverterMain(2, argv), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(scratch.Read("app.bin"), std::string("\x01\x02\x03\x04", 4)) << "run " << run;
        EXPECT_EQ(State.Input_File, nullptr);
        EXPECT_EQ(State.Output_File, nullptr);
        EXPECT_EQ(State.Memory_Block, nullptr);
        fs::remove(scratch.dir / "app.bin");
    }
}

} // namespace
