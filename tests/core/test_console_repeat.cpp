/*
 * test_console_repeat.cpp - repeated messages of the console layer (one
 * overlap message a byte, counted record after record and written in bulk)
 * keep every copy and the order of the stream: across the end of the
 * stream buffer, across many calls, and around other messages; and lines
 * of every length keep their bytes and order while a stream buffer grows
 * from its small start to its full size and is handed over.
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

/* Formatted lines, fixed texts and repeats of growing length on both
   streams: 40 bytes to past a whole buffer (which goes straight to the
   sink), so that every growth step and every hand-over is crossed. */
TEST(ConsoleRepeat, LinesKeptWhileTheBuffersGrow)
{
    MessageStreams m;
    ASSERT_TRUE(OpenMessageStreams(&m, nullptr, nullptr));
    std::string want_out, want_err;
    for (size_t length = 40, i = 0; length < 3 * (size_t)MESSAGE_BUFFER_SIZE;
         length += length / 3, i++) {
        std::string body(length, (char)('a' + i % 26));
        OutPrintf(&m, "%zu %s\n", i, body.c_str());
        want_out += std::to_string(i) + " " + body + "\n";
        ErrPuts(&m, VORLAXE_W_OVERLAP, NO_PLACE, body.c_str());
        ErrRepeat(&m, VORLAXE_W_OVERLAP, NO_PLACE, Overlap, strlen(Overlap), i);
        ErrPrintf(&m, VORLAXE_W_OVERLAP, "%zu\n", i);
        want_err += body;
        for (size_t k = 0; k < i; k++)
            want_err += Overlap;
        want_err += std::to_string(i) + "\n";
    }
    FlushMessages(&m);
    std::string out = m.Out_Sink.Text ? m.Out_Sink.Text : "";
    std::string err = m.Err_Sink.Text ? m.Err_Sink.Text : "";
    free(m.Out_Sink.Text);
    free(m.Err_Sink.Text);
    CloseMessageStreams(&m);
    ASSERT_EQ(out.size(), want_out.size());
    EXPECT_TRUE(out == want_out);
    ASSERT_EQ(err.size(), want_err.size());
    EXPECT_TRUE(err == want_err);
}

} // namespace
