/*
 * icon_file_test.cpp - the committed icon file of the window program: the
 * eight images in their sizes and colour depths, each one well formed, and
 * the picture (a window with a blue title bar on a transparent ground)
 * decoding the same in every depth.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "program_run.h"

namespace {

const std::string kIconFile = std::string(VORLAXE_TEST_DATA) + "/../resources/vorlaxe.ico";

struct Expected {
    int Size, Bits;
};
// Both tests use the index here as the index of the directory entry, so the order must match the
// order in the icon file.
const Expected kImages[8] = {{32, 4}, {16, 4},  {48, 8},  {32, 8},
                             {16, 8}, {48, 32}, {32, 32}, {16, 32}};

// Little-endian read. The uint8_t casts keep bytes from 0x80 up from being sign-extended, and the
// caller must make sure that at + 1 lies inside the string.
uint32_t U16(const std::string &b, size_t at) { return (uint8_t)b[at] | (uint8_t)b[at + 1] << 8; }
uint32_t U32(const std::string &b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// Plain ints, so that sums such as Red + 100 in the tests cannot wrap at 255.
struct Rgba {
    int Red, Green, Blue, Alpha;
};

/* Pixel (x, y), y counted from the top, of one stored image; the alpha of
   a palette image comes from its AND mask. */
Rgba PixelAt(const std::string &image, int size, int bits, int x, int y)
{
    size_t palette = bits <= 8 ? (size_t)4 << bits : 0;
    // Rows are padded to whole 4-byte units: 48 pixels at 1 bit need 6 bytes but take 8.
    size_t colour_row = (size * bits + 31) / 32 * 4, mask_row = (size + 31) / 32 * 4;
    // Rows are stored bottom-up, so y = 0 is the last one, behind the 40-byte header and the
    // palette.
    size_t colour = 40 + palette + colour_row * (size - 1 - y);
    size_t mask = 40 + palette + colour_row * size + mask_row * (size - 1 - y);
    // The leftmost pixel is the high bit of its mask byte. This is read at every depth, so 32-bit
    // images need their mask rows too.
    bool transparent = (uint8_t)image[mask + x / 8] & (0x80 >> (x % 8));
    if (bits == 32) {
        size_t p = colour + 4 * x;
        return {(uint8_t)image[p + 2], (uint8_t)image[p + 1], (uint8_t)image[p],
                (uint8_t)image[p + 3]};
    }
    // With 4 bits, an even x is the high half of the byte: x = 5 reads the low half of byte 2.
    int index = bits == 8 ? (uint8_t)image[colour + x]
                          : ((uint8_t)image[colour + x / 2] >> (x % 2 ? 0 : 4)) & 15;
    size_t entry = 40 + 4 * index;
    return {(uint8_t)image[entry + 2], (uint8_t)image[entry + 1], (uint8_t)image[entry],
            transparent ? 0 : 255};
}

TEST(IconFile, HoldsTheEightImagesWellFormed)
{
    std::string file = ReadFileBytes(kIconFile);
    // Fatal, because the directory reads below need all 134 bytes.
    ASSERT_GE(file.size(), 6u + 8 * 16) << kIconFile;
    EXPECT_EQ(U16(file, 0), 0u);
    EXPECT_EQ(U16(file, 2), 1u) << "type 1 is an icon";
    ASSERT_EQ(U16(file, 4), 8u);

    size_t next = 6 + 8 * 16; /* images follow the directory, back to back */
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE("image " + std::to_string(i));
        const Expected want = kImages[i];
        size_t entry = 6 + 16 * i;
        EXPECT_EQ((uint8_t)file[entry], want.Size);
        EXPECT_EQ((uint8_t)file[entry + 1], want.Size);
        // The field is one byte, so 256 colours cannot be written in it and 0 stands there.
        EXPECT_EQ((uint8_t)file[entry + 2], want.Bits == 4 ? 16 : 0) << "colour count";
        EXPECT_EQ(U16(file, entry + 4), 1u) << "planes";
        EXPECT_EQ(U16(file, entry + 6), (uint32_t)want.Bits);
        uint32_t length = U32(file, entry + 8), offset = U32(file, entry + 12);
        ASSERT_EQ(offset, next);
        // Widened to size_t so that a huge offset plus length does not wrap in 32 bits and pass.
        ASSERT_LE((size_t)offset + length, file.size());
        next = offset + length;

        std::string image = file.substr(offset, length);
        EXPECT_EQ(U32(image, 0), 40u);
        EXPECT_EQ(U32(image, 4), (uint32_t)want.Size);
        EXPECT_EQ(U32(image, 8), 2u * want.Size) << "height counts both masks";
        EXPECT_EQ(U16(image, 14), (uint32_t)want.Bits);
        EXPECT_EQ(U32(image, 16), 0u) << "uncompressed";
        size_t palette = want.Bits <= 8 ? (size_t)4 << want.Bits : 0;
        size_t rows = (want.Size * want.Bits + 31) / 32 * 4 + (want.Size + 31) / 32 * 4;
        // For 16 pixels at 4 bits: 40 + 64 + (8 + 4) * 16 = 296 bytes.
        EXPECT_EQ(length, 40 + palette + rows * want.Size);
    }
    // Nothing may follow the last image.
    EXPECT_EQ(next, file.size());
}

TEST(IconFile, EveryImageShowsABlueTitleBarOnATransparentGround)
{
    std::string file = ReadFileBytes(kIconFile);
    ASSERT_EQ(file.size() > 6 ? U16(file, 4) : 0u, 8u);
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE("image " + std::to_string(i));
        const int size = kImages[i].Size, bits = kImages[i].Bits;
        std::string image = file.substr(U32(file, 6 + 16 * i + 12), U32(file, 6 + 16 * i + 8));

        Rgba corner = PixelAt(image, size, bits, 0, 0);
        EXPECT_EQ(corner.Alpha, 0) << "the corner lies outside the window";

        // The sample points scale with the size, so one check serves all images: (4, 4) at 16
        // pixels, (12, 12) at 48.
        Rgba title = PixelAt(image, size, bits, size / 4, size / 4);
        EXPECT_EQ(title.Alpha, 255);
        EXPECT_GT(title.Blue, title.Red + 100) << "title bar is blue (colour order B, G, R)";
        EXPECT_GT(title.Blue, title.Green + 40);

        Rgba client = PixelAt(image, size, bits, size / 2, size * 3 / 4);
        EXPECT_EQ(client.Alpha, 255);
        EXPECT_GT(client.Red + client.Green + client.Blue, 3 * 160) << "client area is light";
    }
}

} // namespace
