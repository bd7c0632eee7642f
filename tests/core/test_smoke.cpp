#include <gtest/gtest.h>

#include "settings.h"

TEST(Records, ProcessStartDefaults)
{
    ResetConversionRecords();
    EXPECT_EQ(Settings.Pad_Byte, 0xFFu);
    EXPECT_EQ(Settings.Ceiling_Address, 0xFFFFFFFFu);
    EXPECT_STREQ(Settings.Extension, "bin");
}
