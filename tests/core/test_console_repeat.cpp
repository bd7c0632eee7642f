/*
 * test_console_repeat.cpp - the repeated message of the console layer (one
 * overlap message a byte) keeps every copy and the order of the stream,
 * also where the copies run across the end of the stream buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "console.h"

TEST(ConsoleRepeat, EveryCopyInOrderAcrossTheBufferEnd)
{
    /* Counts that stay inside the buffer, fill it exactly, and run over it
       several times (the buffer holds 1 MiB; 27-byte messages). */
    static const char message[] = "Overlapped record detected\n";
    const size_t length = sizeof message - 1;
    for (size_t count : {size_t(0), size_t(1), size_t(7), size_t(38836), size_t(150000)}) {
        testing::internal::CaptureStderr();
        ErrPuts("before\n");
        ErrRepeat(message, length, count);
        ErrPrintf("after %d\n", 1);
        FlushMessages();
        std::string got = testing::internal::GetCapturedStderr();

        std::string want = "before\n";
        for (size_t i = 0; i < count; i++)
            want += message;
        want += "after 1\n";
        ASSERT_EQ(got.size(), want.size()) << count;
        EXPECT_TRUE(got == want) << count;
    }
}
