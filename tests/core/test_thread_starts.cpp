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

#include "program_run.h"
#include "thread_start_runs.h"

namespace {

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

/* Thread starts failing from the first one on, or after a few of them:
   the run is the serial run, to a file and in memory (see
   thread_start_runs.h). Without the stand-in, the same runs take their
   threads. */
TEST(ThreadStarts, FailingStartsCostOnlyTheParallelism)
{
    ScratchFolder folder("threads");
    const std::string hex = ThreadStartInput();
    ParallelSplit serial{};
    serial.Threads = 1;
    for (bool in_memory : {false, true}) {
        Conversion expected = ConvertWithSplit(folder.dir.string(), hex, in_memory, serial);
        ASSERT_EQ(expected.status, 0) << expected.err;
        ASSERT_EQ(expected.image.size(), 6u << 16);
        for (int starts : ThreadStartCounts()) {
            std::string label = std::string(in_memory ? "in memory, " : "to a file, ") +
                                std::to_string(starts) + " thread starts";
            std::string differs;
            WithinAMinute(label.c_str(), [&] {
                differs = CompareWithSerial(folder.dir.string(), hex, in_memory, starts, expected);
            });
            EXPECT_EQ(differs, "") << label;
        }
    }
}

/* The built tool on a 9 MB input (read in chunks wherever there is more
   than one processor) as a user that may have one process and no
   thread: the same image, streams and status as a run on one processor. */
TEST(ThreadStarts, ToolAtTheProcessLimit)
{
    /* A sanitizer's leak check at the end needs a thread of its own. */
    std::vector<std::string> limited = {
        "bash", "-c",
        "ulimit -u 1 && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 exec \"$0\" "
        "\"$@\""};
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
