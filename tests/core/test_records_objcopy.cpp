/*
 * test_records_objcopy.cpp - the built tool against GNU objcopy on random
 * well-formed Intel HEX files: gaps, segment and linear address records,
 * LF and CR LF line ends. The binary images must be identical.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "hex_records.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace {

/* A random well-formed file: records at rising addresses with random gaps,
   none crossing a 64 KiB boundary, in one addressing mode. */
std::string RandomHexFile(std::mt19937 &random)
{
    bool segment = random() % 2;
    uint32_t base = segment ? (random() % 0x800) * 0x10 * 16 : (random() % 4) * 0x10000;
    std::string file;
    if (base || random() % 2) {
        unsigned value = segment ? base >> 4 : base >> 16;
        file += HexRecord(segment ? 2 : 4, 0, {(int)(value >> 8), (int)(value & 0xFF)}) + "\n";
    }
    uint32_t offset = random() % 0x100;
    int records = 1 + (int)(random() % 3000);
    for (int i = 0; i < records; i++) {
        unsigned length = 1 + random() % 32;
        if (offset + length > 0x10000) {
            /* next 64 KiB page (or the segment 64 KiB above) */
            base += 0x10000;
            unsigned value = segment ? base >> 4 : base >> 16;
            if (segment && value > 0xFFFF)
                break;
            file += HexRecord(segment ? 2 : 4, 0, {(int)(value >> 8), (int)(value & 0xFF)}) + "\n";
            offset = random() % 0x40;
        }
        std::vector<uint8_t> data(length);
        for (uint8_t &v : data)
            v = (uint8_t)random();
        file += HexRecord(0, offset, data) + "\n";
        offset += length;
        if (random() % 10 == 0)
            offset += random() % 0x400; /* a gap */
        if (random() % 200 == 0)
            file += HexRecord(segment ? 3 : 5, 0, {0, 0, 0, 0}) + "\n";
    }
    return file + HexRecord(1, 0, {}) + "\n";
}

TEST(RecordsAgainstObjcopy, RandomWellFormedFiles)
{
    if (RunProgram({"objcopy", "--version"}).status != 0)
        GTEST_SKIP() << "objcopy is not installed";
    const ScratchFolder folder("reader");
    const fs::path &scratch = folder.dir;

    std::mt19937 random(99);
    for (int file = 0; file < 40; file++) {
        std::string lf = RandomHexFile(random);
        WriteFileBytes(scratch / "ref.hex", lf);
        ProgramRun reference = RunProgram({"objcopy", "-I", "ihex", "-O", "binary", "--gap-fill", "0xff",
                                           (scratch / "ref.hex").string(), (scratch / "ref.img").string()});
        ASSERT_EQ(reference.status, 0) << reference.err;
        std::string expected = ReadFileBytes(scratch / "ref.img");

        std::string crlf;
        for (char c : lf)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        for (const std::string *text : {&lf, &crlf}) {
            fs::remove(scratch / "app.bin");
            WriteFileBytes(scratch / "app.hex", *text);
            ProgramRun run = RunProgram({VORLAXE_TOOL, (scratch / "app.hex").string()});
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "") << "file " << file;
            std::string image = ReadFileBytes(scratch / "app.bin");
            ASSERT_EQ(image.size(), expected.size()) << "file " << file;
            EXPECT_TRUE(image == expected) << "file " << file << (text == &crlf ? " CR LF" : " LF");
        }
    }
}

} // namespace
