/*
 * test_check_tool.cpp - CRC check values through the built console tool:
 * random data written as an Intel HEX file, random CRC parameters given as
 * options, the stored value read back from the binary and compared with a
 * bit-by-bit model of the CRC written here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "crc_model.h"
#include "hex_records.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace {

/* The bit-by-bit model over a byte vector. */
uint32_t ModelCrc(int width, uint32_t poly, uint32_t init, bool ref_in, bool ref_out,
                  uint32_t xor_out, const std::vector<uint8_t> &data, size_t count)
{
    return ::ModelCrc(width, poly, init, ref_in, ref_out, xor_out, data.data(), count);
}

/* Data records of up to 16 bytes from address 0, then the end record. */
std::string HexFile(const std::vector<uint8_t> &data)
{
    std::string text;
    for (size_t at = 0; at < data.size(); at += 16) {
        size_t n = std::min<size_t>(16, data.size() - at);
        text += HexRecord(0, (unsigned)at, std::vector<uint8_t>(data.begin() + at, data.begin() + at + n)) + "\n";
    }
    return text + ":00000001FF\n";
}

std::string Hex(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%X", value);
    return text;
}

TEST(CheckTool, CrcMatchesBitwiseModel)
{
    const ScratchFolder scratch("check-tool");
    const fs::path &dir = scratch.dir;
    std::mt19937 random(4711);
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
        uint32_t expected = ModelCrc(width, poly, init, ref_in, ref_out, xor_out, image, length);

        fs::path hex = dir / "app.hex";
        WriteFileBytes(hex, HexFile(image));
        fs::remove(dir / "app.bin");
        const std::vector<std::string> command = {
            VORLAXE_TOOL, "-k", std::to_string(method), "-C", Hex(poly), Hex(init),
            truth[ref_in][round % 2], truth[ref_out][(round / 2) % 2], Hex(xor_out), "-E", "1",
            "-f", Hex((uint32_t)length), "-r", "0", Hex((uint32_t)length - 1), hex.string()};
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

} // namespace
