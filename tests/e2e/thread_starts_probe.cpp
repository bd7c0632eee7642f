/*
 * thread_starts_probe.cpp - the Windows build's core with its thread
 * starts failing, from the first one on or after a few: whole runs, to a
 * file and in memory, in the current folder, each against the serial run
 * (see thread_start_runs.h). cli_under_wine.sh runs it under Wine. Prints
 * a line a case; exit status 0 when every run was the serial run, 1 when
 * one was not.
 */
#include <cstdio>
#include <string>

#include "thread_start_runs.h"

int main()
{
    const std::string hex = ThreadStartInput();
    ParallelSplit serial{};
    serial.Threads = 1;
    int failed = 0;
    for (bool in_memory : {false, true}) {
        const char *where = in_memory ? "in memory" : "to a file";
        Conversion expected = ConvertWithSplit(".", hex, in_memory, serial);
        if (expected.status != 0 || expected.image.size() != 6u << 16) {
            printf("%s, serial: status %d, %zu bytes: %s\n", where, expected.status,
                   expected.image.size(), expected.err.c_str());
            return 1;
        }
        for (int starts : ThreadStartCounts()) {
            std::string differs = CompareWithSerial(".", hex, in_memory, starts, expected);
            printf("%s, %d thread starts:%s\n", where, starts,
                   differs.empty() ? " as the serial run" : differs.c_str());
            fflush(stdout);
            failed += !differs.empty();
        }
    }
    return failed ? 1 : 0;
}
