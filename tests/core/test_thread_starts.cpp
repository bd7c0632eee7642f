/*
 * test_thread_starts.cpp - runs on a system that gives no thread, or only
 * a few: they cost the parallelism and nothing else. The image, both
 * streams and the status are the serial run's, in both passes, with the
 * image written early behind pass 2's chunks and without.
 *
 * In-process through the passes' stand-in for a failing thread start, and
 * once for real: the built tool as a user at its process limit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hex_records.h"
#include "program_run.h"
#include "run.h"
#include "settings.h"

namespace {

/* Pages of 32-byte records with a gap in each, the bytes varied so that a
   misplaced or missing block shows. */
std::string PagedInput(unsigned pages)
{
    std::string text;
    for (unsigned page = 0; page < pages; page++) {
        text += HexRecord(4, 0, {0x08, (int)page}) + "\n";
        for (unsigned offset = 0; offset < 0x10000; offset += 32) {
            if (offset >= 0x8000 && offset < 0x8100)
                continue;
            std::vector<uint8_t> bytes(32);
            for (unsigned i = 0; i < 32; i++)
                bytes[i] = (uint8_t)(offset * 7 + i * 13 + page);
            text += HexRecord(0, offset, bytes) + "\n";
        }
    }
    return text + HexRecord(1, 0, {}) + "\n";
}

struct Conversion {
    int status = -1;
    std::string out, err, image;
    bool placed_in_chunks = false; /* pass 2 read its chunks (on threads or not) */
    uint64_t written_early = 0;
};

/* Fails the test (ending the process: a thread that waits forever cannot
   be stopped) when work does not return within a minute. */
void WithinAMinute(const char *what, const std::function<void()> &work)
{
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::thread watch([&] {
        std::unique_lock<std::mutex> hold(lock);
        if (!finished.wait_for(hold, std::chrono::minutes(1), [&] { return done; })) {
            fprintf(stderr, "%s: no end after a minute\n", what);
            fflush(stderr);
            _exit(1);
        }
    });
    work();
    {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    finished.notify_all();
    watch.join();
}

/* One whole run over hex in the folder, as the tool would make it (to
   app.bin) or as the library does (in memory), with the given split. */
Conversion Convert(const ScratchFolder &folder, const std::string &hex, bool in_memory,
                   const ParallelSplit &split, const char *label)
{
    folder.Write("app.hex", hex);
    std::remove((folder.dir / "app.bin").c_str());
    ResetConversionRecords();
    RunContext *run = new RunContext;
    EXPECT_TRUE(InitRunContext(run, nullptr, nullptr));
    run->Split = &split;
    run->In_Memory = in_memory;
    run->Hex = (const unsigned char *)hex.data();
    run->Hex_Size = hex.size();
    std::string path = (folder.dir / "app.hex").string();
    char *argv[] = {const_cast<char *>("vorlaxe"), path.data(), nullptr};
    Conversion c;
    WithinAMinute(label, [&] { c.status = RunConversion(run, 2, argv, nullptr); });
    c.out = run->Messages.Out_Sink.Text ? run->Messages.Out_Sink.Text : "";
    c.err = run->Messages.Err_Sink.Text ? run->Messages.Err_Sink.Text : "";
    c.image = in_memory ? std::string((const char *)run->Image, run->Image_Size)
                        : folder.Read("app.bin");
    c.placed_in_chunks = run->Reader.Plan.Placed;
    c.written_early = run->Image_Written_Early;
    free(run->Messages.Out_Sink.Text);
    free(run->Messages.Err_Sink.Text);
    free(run->Image);
    FreeRunContext(run);
    delete run;
    ResetConversionRecords();
    return c;
}

/* Thread starts failing from the first one on, or after a few of them
   (some in pass 1, none or some in pass 2): the run is the serial run, to
   a file (pass 2 writing the image early) and in memory (no early
   writes). Without the stand-in, the same runs take their threads. */
TEST(ThreadStarts, FailingStartsCostOnlyTheParallelism)
{
    ScratchFolder folder("threads");
    const std::string hex = PagedInput(6) + HexRecord(0, 0x8000, std::vector<uint8_t>(32, 0x5A)) +
                            "\n" + HexRecord(1, 0, {}) + "\n";
    ParallelSplit serial{};
    serial.Threads = 1;
    ParallelSplit split{};
    split.Threads = 4;
    split.Min_Chunk = 4000;
    split.Tail = 100;
    split.Window = 1500;
    split.Early_Piece = 1;
    for (bool in_memory : {false, true}) {
        Conversion expected = Convert(folder, hex, in_memory, serial, "serial");
        ASSERT_EQ(expected.status, 0) << expected.err;
        ASSERT_EQ(expected.image.size(), 6u << 16);
        for (int starts : {-1, 0, 1, 3, 5}) {
            std::string label = std::string(in_memory ? "in memory" : "to a file") +
                                (starts < 0 ? ", threads as the system gives them"
                                            : ", " + std::to_string(starts) + " thread starts");
            SCOPED_TRACE(label);
            unsigned left = (unsigned)starts;
            split.Thread_Starts_Left = starts < 0 ? nullptr : &left;
            Conversion c = Convert(folder, hex, in_memory, split, label.c_str());
            EXPECT_EQ(c.status, expected.status);
            EXPECT_EQ(c.out, expected.out);
            EXPECT_EQ(c.err, expected.err);
            EXPECT_TRUE(c.image == expected.image);
            EXPECT_TRUE(c.placed_in_chunks) << "the passes did not read in chunks";
            if (starts >= 0) {
                EXPECT_EQ(left, 0u) << "the run started fewer threads than it was allowed";
            }
            if (!in_memory) {
                EXPECT_GT(c.written_early, 0u) << "nothing was written early";
            }
        }
    }
}

/* The built tool on a 9 MB input (read in chunks wherever there is more
   than one processor) as a user that may have one process and no
   thread: the same image, streams and status as a run on one processor. */
TEST(ThreadStarts, ToolAtTheProcessLimit)
{
    std::vector<std::string> limited = {"bash", "-c", "ulimit -u 1 && exec \"$0\" \"$@\""};
    if (geteuid() == 0) {
        /* The limit does not hold for root. */
        if (!OnPath("setpriv"))
            GTEST_SKIP() << "setpriv is not on PATH: cannot run as an unprivileged user";
        ProgramRun probe = RunProgram(
            {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "true"});
        if (probe.status != 0)
            GTEST_SKIP() << "cannot drop privileges to user 65534: " << probe.err;
        limited.insert(limited.begin(),
                       {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    ScratchFolder folder("nproc");
    chmod(folder.dir.c_str(), 0777);
    folder.Write("app.hex", PagedInput(60));
    chmod((folder.dir / "app.hex").c_str(), 0644);

    std::vector<std::string> one_processor;
    if (OnPath("taskset"))
        one_processor = {"taskset", "-c", "0"};
    one_processor.push_back(VORLAXE_TOOL);
    one_processor.push_back("app.hex");
    ProgramRun expected = RunProgram(one_processor, folder.dir);
    ASSERT_EQ(expected.status, 0) << expected.err;
    std::string image = folder.Read("app.bin");
    ASSERT_EQ(image.size(), 60u << 16);
    std::remove((folder.dir / "app.bin").c_str());

    limited.push_back(VORLAXE_TOOL);
    limited.push_back("app.hex");
    RunLimits limits;
    limits.timeout_ms = 60000;
    ProgramRun run = RunProgram(limited, folder.dir, {}, limits);
    EXPECT_EQ(run.status, 0) << "137: killed after a minute without an end";
    EXPECT_EQ(run.out, expected.out);
    EXPECT_EQ(run.err, expected.err);
    EXPECT_TRUE(folder.Read("app.bin") == image);
}

} // namespace
