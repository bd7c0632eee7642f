/*
 * test_run.cpp - the run around the passes, in-process: the fatal paths,
 * which return to the caller and leave no output behind, and runs one
 * after another in one session. (The output that is the input under
 * another name is a tool case.)
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "converter.h"
#include "program_run.h"
#include "run.h"
#include "test_run.h"

namespace fs = std::filesystem;

namespace {

const char kRecord[] = ":0400100001020304E2\n";

/* The vector of a run: a program name, args, the file name last. */
struct Arguments {
    std::vector<std::string> args;
    std::vector<char *> argv;
    Arguments(std::vector<std::string> options, const std::string &input) : args(options)
    {
        args.insert(args.begin(), "vorlaxe");
        args.push_back(input);
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
    }
    int Count() const { return (int)args.size(); }
};

/* What a run wrote to its streams. */
struct Streams {
    std::string out, err;
};

/* One run in the session, in a context of its own as a front end makes
   it, its messages into memory; afterwards the run's files and image must
   be released. */
int RunInSession(ConversionSession *session, Arguments &a, RunOutcome *outcome = nullptr,
                 Streams *streams = nullptr)
{
    TestRun run = NewTestRun();
    EXPECT_TRUE(run);
    if (!run)
        return -1;
    int status = RunConversion(run.get(), session, a.Count(), a.argv.data(), outcome);
    EXPECT_EQ(run->State.Input_File, nullptr);
    EXPECT_EQ(run->State.Output_File, nullptr);
    EXPECT_EQ(run->State.Memory_Block, nullptr);
    if (streams) {
        streams->out = TakeOut(run.get());
        streams->err = TakeErr(run.get());
    }
    return status;
}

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
        Arguments a(c.options, (scratch.dir / "app.hex").string());
        ConversionSession session;
        InitConversionSession(&session);
        RunOutcome outcome;
        Streams streams;
        int status = RunInSession(&session, a, &outcome, &streams);
        const std::string &err = streams.err;
        EXPECT_EQ(status, 1);
        std::string end = c.message;
        EXPECT_TRUE(err.size() >= end.size() &&
                    err.compare(err.size() - end.size(), end.size(), end) == 0)
            << err;
        EXPECT_FALSE(outcome.Image_Written);
        EXPECT_EQ(outcome.Message, err);
        if (!c.output_link) {
            EXPECT_FALSE(fs::exists(scratch.dir / "app.bin"));
        }
        for (const auto &entry : fs::directory_iterator(scratch.dir))
            EXPECT_NE(entry.path().filename().string().rfind(".vorlaxe-", 0), 0u) << entry.path();
    }
}

/* The runs of one session stay consistent, as the window program, calling
   the core again and again with no options, needs: each run converts like
   the first, whatever an earlier run (with -e out) left behind, and
   releases its files and memory. */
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
    ConversionSession session;
    InitConversionSession(&session);
    auto convert = [&](std::vector<std::string> options, const char *output) {
        Arguments a(options, input);
        Streams streams;
        int status = RunInSession(&session, a, nullptr, &streams);
        Run run{status, streams.out, scratch.Read(output)};
        fs::remove(scratch.dir / output);
        return run;
    };
    Run first = convert({}, "app.bin");
    Run with_extension = convert({"-e", "out"}, "app.out");
    Run again = convert({}, "app.bin");

    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.image, std::string("\x01\x02\x03\x04\xFF\xFF\xFF\xFF\x05\x06", 10));
    EXPECT_EQ(with_extension.status, 0);
    EXPECT_EQ(with_extension.image, first.image);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.image, first.image);
    EXPECT_EQ(again.out, first.out);
}

/* What a later run of the session sees of the earlier ones: the options
   (never cleared; the start asked for is, at every parse), the check range
   as the check step cut it, the image length as the block fill grew it,
   and a checksum error once reported. Each case is a series of runs over
   the same file; the last run's image and status are checked. */
TEST(RepeatedRuns, LaterRunsSeeWhatTheSessionKeeps)
{
    struct Case {
        const char *label;
        std::vector<std::vector<std::string>> runs; /* the options of each run */
        std::string image;                          /* of the last run */
        int status;
    };
    const std::string data("\x01\x02\x03\x04\xFF\xFF\xFF\xFF\x05\x06", 10);
    const std::string pad6(6, '\xFF');
    const Case cases[] = {
        {"a pad value stays",
         {{"-p", "0"}, {}},
         std::string("\x01\x02\x03\x04\0\0\0\0\x05\x06", 10),
         0},
        /* -s 100 leaves Starting_Address_Set; the next parse clears the
           address to 0, so that run's image starts at 0. */
        {"the start asked for does not", {{"-s", "100"}, {}}, std::string(0x100, '\xFF') + data, 0},
        /* -l 12 -m 10: 12 bytes grown to 20 by the fill; the next run takes
           the grown length as its own, which -m 3 then fills up to 21 (12
           would have needed no fill). */
        {"a length grown by -m",
         {{"-l", "12", "-m", "10"}, {"-m", "3"}},
         data + std::string(0x17, '\xFF'),
         0},
        /* The range cut to 100..109 is what the next run sums over, also
           where its image starts at 0 (the range as given would take in
           the 100 pad bytes below the data: 0311, not 0411). */
        {"the clamped check range",
         {{"-k", "5", "-f", "100", "-r", "0", "FFFF"}, {"-s", "0", "-f", "108"}},
         std::string(0x100, '\xFF') + data.substr(0, 8) + "\x11\x04",
         0},
        /* -c (and -e x) over a bad record, then a run without options over
           the file mended: -c stays, and so does the error once reported. */
        {"a checksum error", {{"-c", "-e", "x"}, {}}, data, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Scratch scratch;
        ConversionSession session;
        InitConversionSession(&session);
        int status = -1;
        for (size_t i = 0; i < c.runs.size(); i++) {
            bool last = i + 1 == c.runs.size();
            bool bad = std::string(c.label) == "a checksum error" && !last;
            scratch.Write("app.hex", bad ? ":0401000001020304F0\n:020108000506EA\n"
                                         : ":0401000001020304F1\n:020108000506EA\n");
            Arguments a(c.runs[i], (scratch.dir / "app.hex").string());
            status = RunInSession(&session, a);
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(scratch.Read("app.bin"), c.image);
    }
}

} // namespace
