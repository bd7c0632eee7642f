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

#include "program_run.h"

namespace fs = std::filesystem;

namespace {

std::string Record(unsigned type, unsigned offset, const std::vector<unsigned> &data)
{
    char text[16];
    snprintf(text, sizeof text, ":%02X%04X%02X", (unsigned)data.size(), offset, type);
    std::string line = text;
    unsigned sum = (unsigned)data.size() + (offset >> 8) + offset + type;
    for (unsigned v : data) {
        snprintf(text, sizeof text, "%02X", v);
        line += text;
        sum += v;
    }
    snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + text;
}

/* A random well-formed file: records at rising addresses with random gaps,
   none crossing a 64 KiB boundary, in one addressing mode. */
std::string RandomHexFile(std::mt19937 &random)
{
    bool segment = random() % 2;
    uint32_t base = segment ? (random() % 0x800) * 0x10 * 16 : (random() % 4) * 0x10000;
    std::string file;
    if (base || random() % 2) {
        unsigned value = segment ? base >> 4 : base >> 16;
        file += Record(segment ? 2 : 4, 0, {value >> 8, value & 0xFF});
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
            file += Record(segment ? 2 : 4, 0, {value >> 8, value & 0xFF});
            offset = random() % 0x40;
        }
        std::vector<unsigned> data(length);
        for (unsigned &v : data)
            v = random() % 256;
        file += Record(0, offset, data);
        offset += length;
        if (random() % 10 == 0)
            offset += random() % 0x400; /* a gap */
        if (random() % 200 == 0)
            file += Record(segment ? 3 : 5, 0, {0, 0, 0, 0});
    }
    return file + Record(1, 0, {});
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
