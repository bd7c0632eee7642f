/*
 * Checks four values that InitConversionSession leaves in a conversion session: pad byte, ceiling
 * address, extension and checksum-error flag.
 */
#include <gtest/gtest.h>

#include "settings.h"

TEST(Records, ProcessStartDefaults)
{
    ConversionSession session;
    InitConversionSession(&session);
    EXPECT_EQ(session.Settings.Pad_Byte, 0xFFu);
    EXPECT_EQ(session.Settings.Ceiling_Address, 0xFFFFFFFFu);
    EXPECT_STREQ(session.Settings.Extension, "bin");
    EXPECT_FALSE(session.Checksum_Error);
}
