/*
 * test_run.cpp - the run around the passes, in-process: the fatal paths,
 * which return to the caller and leave no output behind, and runs one
 * after another in one session. (The output that is the input under
 * another name is a tool case.) And an input rewritten between the passes:
 * the run ends and the old output stays.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "converter.h"
#include "hex_records.h"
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

/* A file rewritten in place, as a build step regenerating it would. */
struct Rewrite {
    fs::path path;
    std::string text; /* empty: the file stays */
};

void RewriteFile(void *context)
{
    const Rewrite *rewrite = (const Rewrite *)context;
    if (rewrite->text.empty())
        return;
    FILE *file = fopen(rewrite->path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    fwrite(rewrite->text.data(), 1, rewrite->text.size(), file);
    fclose(file);
}

/* The input rewritten between the passes, its length and line count the
   same (a record's type or address changed), at the end (the serial rest
   of a chunked run), in the middle (inside a chunk), with and without a
   stored CRC, read serially and in chunks (writing the image early): the
   run ends with the message naming the input as given, status 1, the old
   output as it was and no temporary file. Unchanged, the same runs
   convert. */
TEST(ChangedInput, EndsTheRunAndKeepsTheOldOutput)
{
    const unsigned records = 400;
    auto record = [](unsigned i, int type, unsigned address) {
        std::vector<uint8_t> bytes(16);
        for (unsigned k = 0; k < 16; k++)
            bytes[k] = (uint8_t)(i * 7 + k);
        return HexRecord(type, address, bytes) + "\n";
    };
    std::string file = HexRecord(4, 0, {0x08, 0x00}) + "\n";
    for (unsigned i = 0; i < records; i++)
        file += record(i, 0, 16 * i);
    file += HexRecord(1, 0, {}) + "\n";
    auto changed = [&](unsigned i, int type, unsigned address) {
        std::string text = file;
        std::string old = record(i, 0, 16 * i);
        text.replace(text.find(old), old.size(), record(i, type, address));
        return text;
    };
    const std::vector<std::string> crc = {"-k",       "4",  "-C",       "4C11DB7", "FFFFFFFF",
                                          "t",        "t",  "FFFFFFFF", "-r",      "8000004",
                                          "FFFFFFFF", "-f", "8000000"};
    const struct {
        const char *label;
        std::string text;
        std::vector<std::string> options;
    } cases[] = {
        {"unchanged", "", {}},
        {"last record's type", changed(records - 1, 3, 16 * (records - 1)), {}},
        {"last record's address", changed(records - 1, 0, 0x20), {}},
        {"middle record's type", changed(records / 2, 3, 16 * (records / 2)), {}},
        {"middle record's address", changed(records / 2, 0, 16 * (records / 2) + 1), {}},
        {"unchanged, CRC stored", "", crc},
        {"last record's type, CRC stored", changed(records - 1, 3, 16 * (records - 1)), crc},
        {"middle record's address, CRC stored", changed(records / 2, 0, 0x20), crc},
    };
    ParallelSplit serial{};
    serial.Threads = 1;
    ParallelSplit chunked{};
    chunked.Threads = 3;
    chunked.Min_Chunk = 2000;
    chunked.Tail = 100;
    chunked.Window = 1500;
    chunked.Early_Piece = 1;
    const std::string old_image = "the previous build's image";
    for (const auto &c : cases) {
        for (const ParallelSplit *split : {&serial, &chunked}) {
            SCOPED_TRACE(std::string(c.label) + (split == &serial ? ", serial" : ", chunked"));
            Scratch scratch;
            scratch.Write("app.hex", file);
            scratch.Write("app.bin", old_image);
            ASSERT_EQ(c.text.empty() ? file.size() : c.text.size(), file.size());
            Rewrite rewrite{scratch.dir / "app.hex", c.text};
            Arguments a(c.options, (scratch.dir / "app.hex").string());
            ConversionSession session;
            InitConversionSession(&session);
            RunContext run;
            ASSERT_TRUE(InitRunContext(&run, stdout, stderr));
            run.Files = SystemFiles();
            run.Split = split;
            run.Between_Passes = RewriteFile;
            run.Between_Passes_Context = &rewrite;
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            int status = RunConversion(&run, &session, a.Count(), a.argv.data(), nullptr);
            testing::internal::GetCapturedStdout();
            std::string err = testing::internal::GetCapturedStderr();
            bool placed_in_chunks = run.Reader.Plan.Placed;
            FreeRunContext(&run);
            if (c.text.empty()) {
                EXPECT_EQ(status, 0) << err;
                EXPECT_EQ(scratch.Read("app.bin").size(), 16u * records);
                EXPECT_EQ(placed_in_chunks, split == &chunked);
                continue;
            }
            EXPECT_EQ(status, 1);
            /* Pass 2 read serially may have said what it met first (the
               changed record placed over data). */
            std::string message = "Input file " + a.args.back() + " changed while it was read.\n";
            EXPECT_TRUE(err.size() >= message.size() &&
                        err.compare(err.size() - message.size(), message.size(), message) == 0)
                << err;
            EXPECT_EQ(scratch.Read("app.bin"), old_image);
            for (const auto &entry : fs::directory_iterator(scratch.dir))
                EXPECT_NE(entry.path().filename().string().rfind(".vorlaxe-", 0), 0u)
                    << entry.path();
        }
    }
}

} // namespace
