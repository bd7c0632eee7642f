/*
 * test_other_converters.cpp - the built tool against other converters (GNU
 * objcopy, srec_cat) on generated Intel HEX files; the images must be
 * identical. Plain conversions of random well-formed files (gaps, segment
 * and linear address records, LF and CR LF line ends), and the pad value,
 * image start and image length.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "hex_records.h"
#include "program_run.h"
#include "random32.h"

namespace fs = std::filesystem;

namespace {

/* A random well-formed file: records at rising addresses with random gaps,
   none crossing a 64 KiB boundary, in one addressing mode. */
std::string RandomHexFile(Random32 &random)
{
    bool segment = random() % 2;
    // A segment base is a multiple of 0x100 up to 0x7FF00, so its low four bits are zero and base
    // >> 4 loses nothing: 0x12300 is written as 0x1230. A linear base is one of the first four 64
    // KiB pages and is written as base >> 16.
    uint32_t base = segment ? (random() % 0x800) * 0x10 * 16 : (random() % 4) * 0x10000;
    std::string file;
    // A nonzero base must be announced, or the data would land at its bare offset. For base 0 the
    // record is optional, so both forms of such a file turn up.
    if (base || random() % 2) {
        unsigned value = segment ? base >> 4 : base >> 16;
        file += HexRecord(segment ? 2 : 4, 0, {(int)(value >> 8), (int)(value & 0xFF)}) + "\n";
    }
    uint32_t offset = random() % 0x100;
    int records = 1 + (int)(random() % 3000);
    for (int i = 0; i < records; i++) {
        unsigned length = 1 + random() % 32;
        // A record may end exactly at the boundary: offset 0xFFF0 with 16 bytes stays, with 17 it
        // moves on. The test also catches an offset that a gap has already pushed past 0xFFFF, so
        // the 16-bit record address never overflows.
        if (offset + length > 0x10000) {
            /* next 64 KiB page (or the segment 64 KiB above) */
            base += 0x10000;
            unsigned value = segment ? base >> 4 : base >> 16;
            // A segment value has only 16 bits. From base 0x7FF00, eight steps reach 0xFFF0 and a
            // ninth would need 0x10FF0, so the file ends early there, still with its end record.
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
        // A start address record among the data carries no image bytes, so neither converter's
        // image may change because of it.
        if (random() % 200 == 0)
            file += HexRecord(segment ? 3 : 5, 0, {0, 0, 0, 0}) + "\n";
    }
    return file + HexRecord(1, 0, {}) + "\n";
}

TEST(OtherConverters, RandomWellFormedFilesAsObjcopy)
{
    if (RunProgram({"objcopy", "--version"}).status != 0)
        GTEST_SKIP() << "objcopy is not installed";
    const ScratchFolder folder("reader");
    const fs::path &scratch = folder.dir;

    // The fixed seed gives the same files on each run, so the file number in a failure message is
    // enough to find the input again.
    Random32 random(99);
    for (int file = 0; file < 40; file++) {
        std::string lf = RandomHexFile(random);
        WriteFileBytes(scratch / "ref.hex", lf);
        // The tool runs without -p below, so the gap fill named here has to match its default pad
        // byte for the images to agree.
        ProgramRun reference = RunProgram({"objcopy", "-I", "ihex", "-O", "binary", "--gap-fill",
                                           "0xff", (scratch / "ref.hex").string(),
                                           (scratch / "ref.img").string()});
        ASSERT_EQ(reference.status, 0) << reference.err;
        std::string expected = ReadFileBytes(scratch / "ref.img");

        // The same records with the other line end; one reference image serves both texts.
        std::string crlf;
        for (char c : lf)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        for (const std::string *text : {&lf, &crlf}) {
            // Without this, a run that wrote nothing would be compared with the image left by the
            // previous text, and the CR LF pass would succeed on the LF result.
            fs::remove(scratch / "app.bin");
            WriteFileBytes(scratch / "app.hex", *text);
            ProgramRun run = RunProgram({VORLAXE_TOOL, (scratch / "app.hex").string()});
            ASSERT_EQ(run.status, 0) << run.err;
            // Well-formed input must also convert without a message on standard error, not just
            // with status 0.
            EXPECT_EQ(run.err, "") << "file " << file;
            std::string image = ReadFileBytes(scratch / "app.bin");
            ASSERT_EQ(image.size(), expected.size()) << "file " << file;
            EXPECT_TRUE(image == expected) << "file " << file << (text == &crlf ? " CR LF" : " LF");
        }
    }
}

// The file text with the address span of its data; the image without extra padding is highest -
// lowest + 1 bytes long.
struct Generated {
    std::string hex;
    uint32_t lowest, highest; /* inclusive */
};

/* Non-overlapping records in shuffled order over up to three 64 KiB pages,
   each page reached through a type-04 record. */
Generated GenerateHex(Random32 &random)
{
    struct Piece {
        uint32_t address;
        std::vector<uint8_t> data;
    };
    std::vector<Piece> pieces;
    uint32_t address = random() % 0x18000;
    int count = 1 + (int)(random() % 40);
    for (int i = 0; i < count; i++) {
        uint32_t length = 1 + random() % 32;
        // At address 0xFFF8 a record of 0x10 bytes would cross, so it starts at 0x10000 instead
        // and leaves an 8-byte gap.
        if ((address & 0xFFFF) + length > 0x10000) /* keep each record inside its page */
            address = (address | 0xFFFF) + 1;
        Piece piece{address, std::vector<uint8_t>(length)};
        for (uint8_t &b : piece.data)
            b = (uint8_t)random();
        pieces.push_back(piece);
        // The next address is never below this record's end, which rules out overlaps. At least a
        // third of the records are followed directly by the next one, unless it has to move to a
        // new page.
        address += length + (random() % 3 == 0 ? 0 : random() % 300);
    }
    // The pieces are still in rising order here, so the first and last give the bounds; after the
    // shuffle they would not.
    Generated result{"", pieces.front().address,
                     pieces.back().address + (uint32_t)pieces.back().data.size() - 1};
    std::shuffle(pieces.begin(), pieces.end(), random);
    for (const Piece &piece : pieces) {
        // After shuffling, the previous record may belong to another page, so the upper half is
        // sent again each time: address 0x12345 becomes upper half 0x0001 and offset 0x2345.
        result.hex += HexRecord(4, 0,
                                {(uint8_t)(piece.address >> 24), (uint8_t)(piece.address >> 16)}) +
                      "\n";
        result.hex += HexRecord(0, piece.address & 0xFFFF, piece.data) + "\n";
    }
    result.hex += HexRecord(1, 0, {}) + "\n";
    return result;
}

// The 0x prefix is for the other tools, which would read bare digits as decimal. The tool under
// test takes its values as plain hexadecimal, so those are formatted separately below.
std::string HexNumber(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "0x%X", value);
    return text;
}

/* Records in shuffled order, each behind its type-04 record: the plain
   conversion, the pad value, the image start and the image length. Each
   case: our options and the other tool's command line over app.hex
   writing ref.bin. */
TEST(OtherConverters, PadStartAndLengthAgree)
{
    // One installed converter is enough to run the test; the cases of the other are passed over in
    // the loop.
    bool objcopy = OnPath("objcopy"), srec_cat = OnPath("srec_cat");
    if (!objcopy && !srec_cat)
        GTEST_SKIP() << "neither objcopy nor srec_cat is installed";
    const ScratchFolder scratch("converters");
    Random32 random(2024);
    for (int round = 0; round < 12; round++) {
        Generated file = GenerateHex(random);
        scratch.Write("app.hex", file.hex);
        uint32_t pad = random() & 0xFF;
        uint32_t extra = random() % 0x40;
        // The end is one past the last data byte, because srec_cat leaves the upper limit of a
        // range out.
        std::string low = HexNumber(file.lowest), end = HexNumber(file.highest + 1);
        std::string fill = HexNumber(pad);
        char pad_text[8];
        snprintf(pad_text, sizeof pad_text, "%X", pad);
        char length_text[16];
        // -l counts bytes from the image start while --pad-to names an end address. With data from
        // 0x100 to 0x1FF and extra 0x10, the length is 110 and the end address 0x210, which
        // describe the same image.
        snprintf(length_text, sizeof length_text, "%X", file.highest - file.lowest + 1 + extra);

        // srec_cat places each byte of a binary file at its address, so the case without -s shifts
        // the data down by the lowest address to begin at the first data byte. With -s 0 the image
        // begins at address 0, so the fill starts there and no shift is needed.
        struct Case {
            bool available;
            std::vector<std::string> ours;
            std::string theirs;
        } cases[] = {
            {objcopy, {}, "objcopy -I ihex -O binary --gap-fill 0xFF app.hex ref.bin"},
            {objcopy,
             {"-p", pad_text},
             "objcopy -I ihex -O binary --gap-fill " + fill + " app.hex ref.bin"},
            {objcopy,
             {"-p", pad_text, "-l", length_text},
             "objcopy -I ihex -O binary --gap-fill " + fill + " --pad-to " +
                 HexNumber(file.highest + 1 + extra) + " app.hex ref.bin"},
            {srec_cat,
             {"-p", pad_text},
             "srec_cat app.hex -Intel -fill " + fill + " " + low + " " + end + " -offset -" + low +
                 " -o ref.bin -Binary"},
            {srec_cat,
             {"-s", "0", "-p", pad_text},
             "srec_cat app.hex -Intel -fill " + fill + " 0 " + end + " -o ref.bin -Binary"},
        };
        for (const Case &c : cases) {
            if (!c.available)
                continue;
            std::vector<std::string> ours = {VORLAXE_TOOL};
            ours.insert(ours.end(), c.ours.begin(), c.ours.end());
            ours.push_back("app.hex");
            std::string shown;
            for (const std::string &word : ours)
                shown += "[" + word + "] ";
            SCOPED_TRACE("round " + std::to_string(round) + ": " + shown + " vs " + c.theirs);
            // Both outputs go before each case, so that neither side can be judged by a file from
            // an earlier one.
            fs::remove(scratch.dir / "ref.bin");
            fs::remove(scratch.dir / "app.bin");
            // The command lines use bare file names, so both programs must run inside the scratch
            // folder.
            ASSERT_EQ(RunProgram(SplitWords(c.theirs), scratch.dir).status, 0);
            ProgramRun run = RunProgram(ours, scratch.dir);
            ASSERT_EQ(run.status, 0) << run.err;
            std::string image = scratch.Read("app.bin"), reference = scratch.Read("ref.bin");
            EXPECT_EQ(image.size(), reference.size());
            EXPECT_TRUE(image == reference);
        }
    }
}

} // namespace
