/*
 * test_check.cpp - the check step run in-process on a small image: stored
 * bytes and both message streams compared exactly, the CRC against the
 * published check values and against a bit-by-bit model, the latter also
 * through the built tool with its parameters given as options.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "check.h"
#include "console.h"
#include "crc_model.h"
#include "hex_records.h"
#include "program_run.h"
#include "random32.h"
#include "test_run.h"

namespace fs = std::filesystem;

namespace {

/* ------------------------------------------------------------------------
 * Fixture: an image at a chosen address in a run's own context, the step
 * run with both streams written into memory.
 * ---------------------------------------------------------------------- */

struct Outcome {
    std::string out;
    std::string err;
};

class CheckStep : public testing::Test {
protected:
    /* The test's own run: its options, its state (the image), its messages
       into memory. */
    TestRun run = NewTestRun();
    ConversionSettings &settings = run->Settings;
    ConversionState &state = run->State;

    void SetUp() override { ASSERT_TRUE(run); }
    void TearDown() override { Fresh(); }

    /* The records a fresh run starts from, without leaking the image of a
       previous case. */
    void Fresh()
    {
        free(state.Memory_Block);
        state.Memory_Block = nullptr;
        InitConversionSettings(&settings);
        memset(&state, 0, sizeof state);
    }

    /* The image as Allocate_Memory_and_Rewind leaves it. */
    void SetImage(uint32_t lowest, const std::vector<uint8_t> &bytes)
    {
        free(state.Memory_Block);
        state.Memory_Block = nullptr;
        state.Lowest_Address = lowest;
        state.Max_Length = (uint32_t)bytes.size();
        state.Highest_Address = lowest + state.Max_Length - 1;
        if (!bytes.empty()) {
            state.Memory_Block = (uint8_t *)malloc(bytes.size());
            memcpy(state.Memory_Block, bytes.data(), bytes.size());
        }
    }

    std::vector<uint8_t> Image() const
    {
        return std::vector<uint8_t>(state.Memory_Block, state.Memory_Block + state.Max_Length);
    }

    Outcome Run()
    {
        StoredValue stored;
        ApplyCheckOrForce(&run->Messages, &settings, &state, &stored);
        Outcome o;
        o.out = TakeOut(run.get());
        o.err = TakeErr(run.get());
        return o;
    }

    void Check(int32_t method, uint32_t address)
    {
        settings.Check_Method = method;
        settings.Check_Address = address;
        settings.Check_Address_Set = true;
    }

    void Force(int32_t method, uint32_t address, uint32_t value)
    {
        settings.Check_Method = method;
        settings.Check_Address = address;
        settings.Force_Value = value;
        settings.Force_Value_Set = true;
    }

    void Range(uint32_t start, uint32_t end)
    {
        settings.Check_Range_Start = start;
        settings.Check_Range_End = end;
        settings.Check_Range_Set = true;
    }

    void CrcParameters(uint32_t poly, uint32_t init, bool ref_in, bool ref_out, uint32_t xor_out)
    {
        settings.Crc_Poly = poly;
        settings.Crc_Init = init;
        settings.Crc_RefIn = ref_in;
        settings.Crc_RefOut = ref_out;
        settings.Crc_XorOut = xor_out;
    }
};

const std::vector<uint8_t> kDigits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

/* ------------------------------------------------------------------------
 * Checksums on the eight-byte image FF 01 01 03 FF FF FF FF
 * ---------------------------------------------------------------------- */

TEST_F(CheckStep, ChecksumsOfTheEightByteImage)
{
    struct Case {
        int32_t method;
        int endian;
        uint32_t range_end;
        const char *out;
        uint8_t byte4, byte5;
    } cases[] = {
        {0, 0, 3, "8-bit Checksum = 04\nAddr 00000004 set to 04\n", 0x04, 0xFF},
        {0, 1, 3, "8-bit Checksum = 04\nAddr 00000004 set to 04\n", 0x04, 0xFF},
        {5, 0, 3, "16-bit Checksum = 0104\nAddr 00000004 set to 0104\n", 0x04, 0x01},
        {5, 1, 3, "16-bit Checksum = 0104\nAddr 00000004 set to 0104\n", 0x01, 0x04},
        {1, 0, 3, "16-bit Checksum = 0500\nAddr 00000004 set to 0500\n", 0x00, 0x05},
        {1, 1, 3, "16-bit Checksum = 0004\nAddr 00000004 set to 0004\n", 0x00, 0x04},
        /* odd range inside the image: the last word takes byte 3 */
        {1, 0, 2, "16-bit Checksum = 0500\nAddr 00000004 set to 0500\n", 0x00, 0x05},
        {1, 1, 2, "16-bit Checksum = 0004\nAddr 00000004 set to 0004\n", 0x00, 0x04},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "method " << c.method << " endian " << c.endian << " end " << c.range_end);
        Fresh();
        SetImage(0, {0xFF, 0x01, 0x01, 0x03, 0xFF, 0xFF, 0xFF, 0xFF});
        settings.Endian = c.endian;
        Check(c.method, 4);
        Range(0, c.range_end);
        Outcome o = Run();
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(Image(),
                  (std::vector<uint8_t>{0xFF, 0x01, 0x01, 0x03, c.byte4, c.byte5, 0xFF, 0xFF}));
    }
}

/* The default range of an odd-length image ends at the image end: the
   missing second byte is the pad byte, nothing is read past the buffer. */
TEST_F(CheckStep, WordChecksumTakesPadByteAfterImageEnd)
{
    for (int endian : {0, 1}) {
        Fresh();
        settings.Pad_Byte = 0x1AA; /* only the low 8 bits stand in */
        settings.Endian = endian;
        SetImage(0x100, {0x00, 0x00, 0x01, 0x02, 0x03});
        Check(1, 0x100);
        Outcome o = Run();
        /* words 0000, 0201 / 0102, AA03 / 03AA; the store comes after the sum */
        uint32_t sum = endian ? 0x0102 + 0x03AA : 0x0201 + 0xAA03;
        char expected[80];
        snprintf(expected, sizeof expected, "16-bit Checksum = %04X\nAddr 00000100 set to %04X\n",
                 sum, sum);
        EXPECT_EQ(o.out, expected);
    }
}

/* ------------------------------------------------------------------------
 * CRC check values over "123456789"
 * ---------------------------------------------------------------------- */

TEST_F(CheckStep, CrcCatalogueCheckValues)
{
    struct Case {
        const char *name;
        int32_t method;
        uint32_t poly, init;
        bool ref_in, ref_out;
        uint32_t xor_out, check;
    } cases[] = {
        {"CRC-8", 2, 0x07, 0x00, false, false, 0x00, 0xF4},
        {"CRC-8/MAXIM-DOW", 2, 0x31, 0x00, true, true, 0x00, 0xA1},
        {"CRC-8/SAE-J1850", 2, 0x1D, 0xFF, false, false, 0xFF, 0x4B},
        {"CRC-8/ROHC", 2, 0x07, 0xFF, true, true, 0x00, 0xD0},
        {"CRC-16/CCITT-FALSE", 3, 0x1021, 0xFFFF, false, false, 0x0000, 0x29B1},
        {"CRC-16/ARC", 3, 0x8005, 0x0000, true, true, 0x0000, 0xBB3D},
        {"CRC-16/MODBUS", 3, 0x8005, 0xFFFF, true, true, 0x0000, 0x4B37},
        {"CRC-16/XMODEM", 3, 0x1021, 0x0000, false, false, 0x0000, 0x31C3},
        {"CRC-16/KERMIT", 3, 0x1021, 0x0000, true, true, 0x0000, 0x2189},
        {"CRC-16/IBM-SDLC", 3, 0x1021, 0xFFFF, true, true, 0xFFFF, 0x906E},
        {"CRC-32", 4, 0x04C11DB7, 0xFFFFFFFF, true, true, 0xFFFFFFFF, 0xCBF43926},
        {"CRC-32/BZIP2", 4, 0x04C11DB7, 0xFFFFFFFF, false, false, 0xFFFFFFFF, 0xFC891918},
        {"CRC-32C", 4, 0x1EDC6F41, 0xFFFFFFFF, true, true, 0xFFFFFFFF, 0xE3069283},
        {"CRC-32/MPEG-2", 4, 0x04C11DB7, 0xFFFFFFFF, false, false, 0x00000000, 0x0376E6E7},
        {"CRC-32/JAMCRC", 4, 0x04C11DB7, 0xFFFFFFFF, true, true, 0x00000000, 0x340BC6D9},
        {"CRC-32/POSIX", 4, 0x04C11DB7, 0x00000000, false, false, 0xFFFFFFFF, 0x765E7680},
        /* RefOut false beside RefIn true: the register is reflected before
           the XorOut */
        {"CRC-32, RefOut false", 4, 0x04C11DB7, 0xFFFFFFFF, true, false, 0xFFFFFFFF,
         Reflect32(0xCBF43926 ^ 0xFFFFFFFF) ^ 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        for (int endian : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << " endian " << endian);
            Fresh();
            std::vector<uint8_t> image = kDigits;
            image.resize(16, 0xFF);
            SetImage(0, image);
            settings.Endian = endian;
            CrcParameters(c.poly, c.init, c.ref_in, c.ref_out, c.xor_out);
            Check(c.method, 9);
            Range(0, 8);
            Outcome o = Run();

            int bytes = c.method == 2 ? 1 : c.method == 3 ? 2 : 4;
            char expected[64];
            snprintf(expected, sizeof expected, "Addr 00000009 set to %0*X\n", 2 * bytes, c.check);
            EXPECT_EQ(o.out, expected);
            EXPECT_EQ(o.err, "");
            for (int i = 0; i < bytes; i++) {
                int shift = endian ? 8 * (bytes - 1 - i) : 8 * i;
                EXPECT_EQ(state.Memory_Block[9 + i], (uint8_t)(c.check >> shift)) << "byte " << i;
            }
            EXPECT_EQ(state.Memory_Block[9 + bytes], 0xFF);
        }
    }
}

/* Methods 2 to 4 over random data and random parameters, including RefIn !=
   RefOut and parameters with bits above the width (only the low bits act). */
TEST_F(CheckStep, CrcMatchesBitwiseModel)
{
    Random32 random(20240611);
    for (int round = 0; round < 300; round++) {
        int32_t method = 2 + round % 3;
        int width = method == 2 ? 8 : method == 3 ? 16 : 32;
        uint32_t poly = random(), init = random(), xor_out = random();
        bool ref_in = random() & 1, ref_out = random() & 1;
        size_t length = random() % 100;
        std::vector<uint8_t> image(length + 4);
        for (uint8_t &b : image)
            b = (uint8_t)random();
        uint32_t expected = ModelCrc(width, poly, init, ref_in, ref_out, xor_out, image.data(),
                                     length);
        SCOPED_TRACE(testing::Message()
                     << "width " << width << " poly " << std::hex << poly << " init " << init
                     << " in " << ref_in << " out " << ref_out << " xor " << xor_out << std::dec
                     << " length " << length);

        Fresh();
        SetImage(0x2000, image);
        CrcParameters(poly, init, ref_in, ref_out, xor_out);
        settings.Endian = 1;
        Check(method, 0x2000 + (uint32_t)length);
        if (length)
            Range(0x2000, 0x2000 + (uint32_t)length - 1);
        else
            Range(1, 0); /* empty */
        Outcome o = Run();
        uint32_t stored = 0;
        for (int i = 0; i < width / 8; i++)
            stored = stored << 8 | state.Memory_Block[length + i];
        ASSERT_EQ(stored, expected);
    }
}

/* Data records of up to 16 bytes from address 0, then the end record. */
std::string HexFile(const std::vector<uint8_t> &data)
{
    std::string text;
    for (size_t at = 0; at < data.size(); at += 16) {
        size_t n = std::min<size_t>(16, data.size() - at);
        text += HexRecord(0, (unsigned)at,
                          std::vector<uint8_t>(data.begin() + at, data.begin() + at + n)) +
                "\n";
    }
    return text + ":00000001FF\n";
}

std::string HexNumber(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%X", value);
    return text;
}

/* The same through the built console tool: the CRC parameters as options
   (truth values in either spelling, bits above the width masked by the
   parse), the value stored big-endian after the range and reported on
   standard output. */
TEST(CheckTool, CrcMatchesBitwiseModel)
{
    const ScratchFolder scratch("check-tool");
    const fs::path &dir = scratch.dir;
    Random32 random(4711);
    const char *truth[2][2] = {{"f", "False"}, {"t", "TRUE"}};

    for (int round = 0; round < 24; round++) {
        int method = 2 + round % 3;
        int width = method == 2 ? 8 : method == 3 ? 16 : 32;
        /* bits above the width are given too: the parser masks them */
        uint32_t poly = random(), init = random(), xor_out = random();
        bool ref_in = random() & 1, ref_out = random() & 1;
        size_t length = 1 + random() % 300;
        std::vector<uint8_t> image(length + 4); /* room for the value after the range */
        for (uint8_t &b : image)
            b = (uint8_t)random();
        uint32_t expected = ModelCrc(width, poly, init, ref_in, ref_out, xor_out, image.data(),
                                     length);

        fs::path hex = dir / "app.hex";
        WriteFileBytes(hex, HexFile(image));
        fs::remove(dir / "app.bin");
        const std::vector<std::string> command = {VORLAXE_TOOL,
                                                  "-k",
                                                  std::to_string(method),
                                                  "-C",
                                                  HexNumber(poly),
                                                  HexNumber(init),
                                                  truth[ref_in][round % 2],
                                                  truth[ref_out][(round / 2) % 2],
                                                  HexNumber(xor_out),
                                                  "-E",
                                                  "1",
                                                  "-f",
                                                  HexNumber((uint32_t)length),
                                                  "-r",
                                                  "0",
                                                  HexNumber((uint32_t)length - 1),
                                                  hex.string()};
        std::string shown;
        for (const std::string &word : command)
            shown += (shown.empty() ? "" : " ") + word;
        SCOPED_TRACE(shown);
        ProgramRun run = RunProgram(command);
        ASSERT_EQ(run.status, 0) << run.err;

        char line[64];
        snprintf(line, sizeof line, "Addr %08X set to %0*X\n", (unsigned)length, width / 4,
                 expected);
        EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
        std::string bin = ReadFileBytes(dir / "app.bin");
        ASSERT_EQ(bin.size(), image.size());
        uint32_t stored = 0; /* -E 1: most significant byte first */
        for (int i = 0; i < width / 8; i++)
            stored = stored << 8 | (uint8_t)bin[length + i];
        EXPECT_EQ(stored, expected);
    }
}

/* The sliced loop must give the byte-wise reference result for every
   width and direction, any length (short ones, the tail of a step, and
   long ones that run as several streams side by side), any alignment and
   any number of parts on separate threads. */
TEST_F(CheckStep, SlicedCrcEqualsBytewise)
{
    Random32 random(7);
    std::vector<uint8_t> data(40000 + 16);
    for (uint8_t &b : data)
        b = (uint8_t)random();
    CrcTable table;
    for (int width : {8, 16, 32}) {
        for (CrcDirection direction : {CRC_NORMAL, CRC_REFLECTED}) {
            for (int round = 0; round < 60; round++) {
                uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
                BuildCrcTable(&table, width, direction, random());
                uint32_t reg = random() & mask;
                size_t offset = random() % 8;
                size_t count = round < 34   ? (size_t)round
                               : round < 38 ? 4094 + (size_t)(round - 34)
                                            : random() % 40000;
                uint32_t want = CrcBytewise(&table, reg, data.data() + offset, count);
                ASSERT_EQ(CrcSliced(&table, reg, data.data() + offset, count), want)
                    << "width " << width << " direction " << direction << " count " << count;
                /* Cut into parts run side by side, empty ones included. */
                unsigned parts = 2 + random() % 9;
                ASSERT_EQ(CrcSlicedParts(&table, reg, data.data() + offset, count, parts), want)
                    << "width " << width << " direction " << direction << " count " << count
                    << " parts " << parts;
            }
        }
    }
}

/* ------------------------------------------------------------------------
 * Ranges
 * ---------------------------------------------------------------------- */

/* Empty ranges give the value of empty input: 0 for the sums, the initial
   register (after the RefOut step) XOR XorOut for a CRC. A range above the
   image is clamped at its end first and then empty. */
TEST_F(CheckStep, EmptyRanges)
{
    struct Case {
        int32_t method;
        uint32_t poly, init;
        bool ref_in, ref_out;
        uint32_t xor_out;
        uint32_t start, end;
        const char *out;
    } cases[] = {
        {0, 0, 0, false, false, 0, 0x15, 0x14, "8-bit Checksum = 00\nAddr 00000010 set to 00\n"},
        {1, 0, 0, false, false, 0, 0x15, 0x14,
         "16-bit Checksum = 0000\nAddr 00000010 set to 0000\n"},
        {5, 0, 0, false, false, 0, 0x15, 0x14,
         "16-bit Checksum = 0000\nAddr 00000010 set to 0000\n"},
        {4, 0x04C11DB7, 0xFFFFFFFF, true, true, 0xFFFFFFFF, 0x15, 0x14,
         "Addr 00000010 set to 00000000\n"},
        {3, 0x1021, 0xFFFF, false, false, 0, 0x15, 0x14, "Addr 00000010 set to FFFF\n"},
        {3, 0x1021, 0x1234, true, false, 0, 0x15, 0x14, "Addr 00000010 set to 1234\n"},
        {2, 0x07, 0x5A, false, false, 0x0F, 0x100, 0x200,
         "Modifying range end from 200 to 1F\nAddr 00000010 set to 55\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method);
        Fresh();
        SetImage(0x10, std::vector<uint8_t>(16, 0x33));
        CrcParameters(c.poly, c.init, c.ref_in, c.ref_out, c.xor_out);
        Check(c.method, 0x10);
        Range(c.start, c.end);
        Outcome o = Run();
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, "");
    }
}

TEST_F(CheckStep, RangeClampedAtBothEnds)
{
    SetImage(0x100, {1, 2, 3, 4, 5, 6, 7, 8});
    Check(0, 0x107);
    Range(0x10, 0xFFFFFFFF);
    Outcome o = Run();
    EXPECT_EQ(o.out, "Modifying range start from 10 to 100\n"
                     "Modifying range end from FFFFFFFF to 107\n"
                     "8-bit Checksum = 24\n"
                     "Addr 00000107 set to 24\n");
    EXPECT_EQ(state.Check_Range_Start, 0x100u); /* the range used */
    EXPECT_EQ(state.Check_Range_End, 0x107u);
    EXPECT_EQ(settings.Check_Range_Start, 0x10u); /* the option as given */
    EXPECT_EQ(settings.Check_Range_End, 0xFFFFFFFFu);
}

/* An image at the top of the address space: the range ending at FFFFFFFF
   is walked once (no wrap to 0), and a byte at the check address counts
   with its content before the store. */
TEST_F(CheckStep, RangeEndingAtTopOfAddressSpace)
{
    std::vector<uint8_t> image(16);
    for (size_t i = 0; i < image.size(); i++)
        image[i] = (uint8_t)(i + 1);
    for (int32_t method : {0, 1, 4, 5}) {
        SCOPED_TRACE(method);
        Fresh();
        SetImage(0xFFFFFFF0, image);
        CrcParameters(0x04C11DB7, 0xFFFFFFFF, true, true, 0xFFFFFFFF);
        Check(method, 0xFFFFFFF0);
        Outcome o = Run();
        EXPECT_EQ(o.err, "");
        if (method == 0) {
            EXPECT_EQ(o.out, "8-bit Checksum = 88\nAddr FFFFFFF0 set to 88\n");
        } else if (method == 5) {
            EXPECT_EQ(o.out, "16-bit Checksum = 0088\nAddr FFFFFFF0 set to 0088\n");
        } else if (method == 4) {
            EXPECT_EQ(state.Memory_Block[0],
                      (uint8_t)ModelCrc(32, 0x04C11DB7, 0xFFFFFFFF, true, true, 0xFFFFFFFF,
                                        image.data(), image.size()));
        }
    }
}

/* ------------------------------------------------------------------------
 * Forced values
 * ---------------------------------------------------------------------- */

TEST_F(CheckStep, ForcedValueSizesAndByteOrder)
{
    const std::string no_size = " gives it no size (0, 1 or 2 for 8, 16 or 32 bits)\n";
    struct Case {
        int32_t method;
        int endian;
        uint32_t value;
        const char *out;
        std::vector<uint8_t> image;
        std::string err;
    } cases[] = {
        /* the message shows the whole value, the image gets what fits, and
           a value cut to fit fails the run */
        {0,
         0,
         0x1234,
         "Addr 00000002 set to 1234\n",
         {0xFF, 0xFF, 0x34, 0xFF, 0xFF, 0xFF, 0xFF},
         "Forced value 1234 does not fit in 8 bits (-k 0)\n"},
        {0,
         1,
         0x1234,
         "Addr 00000002 set to 1234\n",
         {0xFF, 0xFF, 0x34, 0xFF, 0xFF, 0xFF, 0xFF},
         "Forced value 1234 does not fit in 8 bits (-k 0)\n"},
        {0, 0, 0xAB, "Addr 00000002 set to AB\n", {0xFF, 0xFF, 0xAB, 0xFF, 0xFF, 0xFF, 0xFF}, ""},
        {1,
         0,
         0x12345678,
         "Addr 00000002 set to 12345678\n",
         {0xFF, 0xFF, 0x78, 0x56, 0xFF, 0xFF, 0xFF},
         "Forced value 12345678 does not fit in 16 bits (-k 1)\n"},
        {1,
         1,
         0xABCD,
         "Addr 00000002 set to ABCD\n",
         {0xFF, 0xFF, 0xAB, 0xCD, 0xFF, 0xFF, 0xFF},
         ""},
        {2,
         0,
         0x12345678,
         "Addr 00000002 set to 12345678\n",
         {0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0xFF},
         ""},
        {2,
         1,
         0x12345678,
         "Addr 00000002 set to 12345678\n",
         {0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78, 0xFF},
         ""},
        /* methods that give no forced size store nothing: asked for and
           not stored, said so (the run then fails) */
        {3, 0, 0x12345678, "", std::vector<uint8_t>(7, 0xFF),
         "Forced value not stored: -k 3" + no_size},
        {4, 1, 0x12345678, "", std::vector<uint8_t>(7, 0xFF),
         "Forced value not stored: -k 4" + no_size},
        {5, 0, 0x12345678, "", std::vector<uint8_t>(7, 0xFF),
         "Forced value not stored: -k 5" + no_size},
        {-1, 0, 0x12345678, "", std::vector<uint8_t>(7, 0xFF),
         "Forced value not stored: -k -1" + no_size},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " endian " << c.endian);
        Fresh();
        SetImage(0, std::vector<uint8_t>(7, 0xFF));
        settings.Endian = c.endian;
        Force(c.method, 2, c.value);
        Outcome o = Run();
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(Image(), c.image);
    }
}

/* With -f and -F both given, only the forced value is stored: no range
   message, no checksum. */
TEST_F(CheckStep, ForcedValueWinsOverCheck)
{
    SetImage(0x100, {1, 2, 3, 4, 5, 6, 7, 8});
    Check(0, 0x100);
    Range(0, 0xFFFFFFFF);
    Force(0, 0x104, 0x55);
    Outcome o = Run();
    EXPECT_EQ(o.out, "Addr 00000104 set to 55\n");
    EXPECT_EQ(Image(), (std::vector<uint8_t>{1, 2, 3, 4, 0x55, 6, 7, 8}));
    EXPECT_EQ(state.Check_Range_Start, 0u); /* not clamped: no check ran */
}

/* ------------------------------------------------------------------------
 * Address test
 * ---------------------------------------------------------------------- */

/* The whole stored value must lie inside the image: the last byte takes a
   one-byte value, a 16- or 32-bit value must not hang over the end, and
   address + 3 must not wrap round at the top of the address space. */
TEST_F(CheckStep, AddressTestCountsTheStoredSize)
{
    struct Case {
        bool force;
        int32_t method;
        uint32_t lowest;
        uint32_t address;
        bool fits;
    } cases[] = {
        {true, 0, 0x100, 0x107, true},
        {false, 0, 0x100, 0x107, true},
        {false, 2, 0x100, 0x107, true},
        {true, 0, 0x100, 0x108, false},
        {true, 0, 0x100, 0x0FF, false},
        {true, 1, 0x100, 0x106, true},
        {true, 1, 0x100, 0x107, false},
        {false, 5, 0x100, 0x106, true},
        {false, 3, 0x100, 0x107, false},
        {true, 2, 0x100, 0x104, true},
        {true, 2, 0x100, 0x105, false},
        {false, 4, 0x100, 0x106, false},
        {false, 4, 0x100, 0x107, false},
        {true, 3, 0x100, 0x107, true},
        {true, 3, 0x100, 0x108, false},
        {true, 2, 0xFFFFFFF8, 0xFFFFFFFC, true},
        {true, 2, 0xFFFFFFF8, 0xFFFFFFFD, false},
        {false, 4, 0xFFFFFFF8, 0xFFFFFFFF, false},
        {true, 0, 0xFFFFFFF8, 0xFFFFFFFF, true},
    };
    const std::vector<uint8_t> original = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.force ? "force" : "check") << " method " << c.method
                                        << " address " << std::hex << c.address);
        Fresh();
        SetImage(c.lowest, original);
        if (c.force)
            Force(c.method, c.address, 0xA5); /* fits every size */
        else
            Check(c.method, c.address);
        Outcome o = Run();
        if (c.force && c.method > 2) {
            EXPECT_NE(o.err.find("Forced value not stored"), std::string::npos);
            EXPECT_EQ(Image(), original);
        } else if (c.fits) {
            EXPECT_EQ(o.err, "");
            if (c.method <= 2 || !c.force) {
                EXPECT_NE(Image(), original);
            }
        } else {
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(o.err, "Force/Check address outside of memory range\n");
            EXPECT_EQ(Image(), original);
        }
    }
}

TEST_F(CheckStep, NothingWithoutFlagsAndNothingInAnEmptyImage)
{
    /* defaults: Check_Address 0 lies outside, yet nothing is said */
    SetImage(0x100, {1, 2, 3});
    Outcome o = Run();
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(Image(), (std::vector<uint8_t>{1, 2, 3}));

    /* an image of length 0 has no buffer and holds no address */
    SetImage(0, {});
    state.Highest_Address = 0xFFFFFFFF;
    Check(4, 0);
    o = Run();
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Force/Check address outside of memory range\n");
}

} // namespace
