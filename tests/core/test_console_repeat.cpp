/*
 * test_console_repeat.cpp - repeated messages of the console layer (one
 * overlap message a byte, counted record after record and written in bulk)
 * keep every copy and the order of the stream: across the end of the
 * stream buffer, across many calls, and around other messages.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"

namespace {

const char Overlap[] = "Overlapped record detected\n";
const char Other[] = "0 byte length Data record ignored\n";

/* One step: count copies of text, or (text null) a formatted line. */
struct Step {
    const char *text;
    size_t count;
};

TEST(ConsoleRepeat, EveryCopyInOrder)
{
    /* The stream buffer and the block of ready copies hold 1 MiB, that is
       38836 copies of the overlap message. */
    const std::vector<std::vector<Step>> cases = {
        {{Overlap, 1}, {nullptr, 0}},
        {{Overlap, 7}},
        {{Overlap, 38836}, {nullptr, 0}},
        {{Overlap, 150000}},
        {{Overlap, 32}, {Overlap, 32}, {nullptr, 0}, {Overlap, 5}},
        {{Overlap, 38835}, {Overlap, 1}, {Overlap, 2}, {nullptr, 0}},
        {{Overlap, 20}, {Other, 3}, {Overlap, 4}, {Other, 40000}},
    };
    for (size_t c = 0; c < cases.size(); c++) {
        MessageStreams m;
        ASSERT_TRUE(OpenMessageStreams(&m, nullptr, nullptr)); /* into memory */
        std::string want;
        ErrPuts(&m, VORLAXE_W_OVERLAP, NO_PLACE, "before\n");
        want += "before\n";
        int line = 0;
        for (const Step &step : cases[c]) {
            if (step.text) {
                ErrRepeat(&m, VORLAXE_W_OVERLAP, NO_PLACE, step.text, strlen(step.text),
                          step.count);
                for (size_t i = 0; i < step.count; i++)
                    want += step.text;
            } else {
                ErrPrintf(&m, VORLAXE_W_OVERLAP, "between %d\n", ++line);
                want += "between " + std::to_string(line) + "\n";
            }
        }
        FlushMessages(&m); /* also what is still only counted */
        std::string got = m.Err_Sink.Text ? m.Err_Sink.Text : "";
        free(m.Err_Sink.Text);
        free(m.Out_Sink.Text);
        CloseMessageStreams(&m);
        ASSERT_EQ(got.size(), want.size()) << "case " << c;
        EXPECT_TRUE(got == want) << "case " << c;
    }
}

} // namespace
