/*
 * test_records_paths.cpp - the formatted-input emulation, and the proof
 * that the fast path and the exact path of the reader agree: a table of
 * odd lines and a randomized comparison, both passes, every field, image
 * byte and message.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console.h"
#include "hexscan.h"
#include "line_mutator.h"
#include "random32.h"
#include "records_internal.h"
#include "records_support.h"
#include "test_run.h"

namespace {

/* ------------------------------------------------------------------------
 * The conversions
 * ---------------------------------------------------------------------- */

TEST(HexScan, ConversionRules)
{
    // The width counts the sign and the "0x" prefix but not leading blanks, while used counts all
    // of them: six blanks and the 5 make 7 at width 2. With "0X1f2" at width 4 the prefix takes
    // two places, which leaves 1f. A minus negates in 32 bits, so "-FFF" gives 0xFFFFF001.
    struct {
        const char *text;
        int width;
        bool ok;
        uint32_t value; /* when ok */
        int used;       /* characters consumed, when ok */
    } cases[] = {
        {"1f", 2, true, 0x1F, 2},
        {"ABCDE", 4, true, 0xABCD, 4},
        {"7g", 2, true, 7, 1},
        {" \t\v\f\r\n5", 2, true, 5, 7}, /* white space is not counted */
        {"+5", 2, true, 5, 2},
        {"-1", 2, true, 0xFFFFFFFF, 2},
        {"-FFF", 4, true, 0xFFFFF001, 4},
        {"-0x", 2, true, 0, 2},  /* the width ends the item at "-0" */
        {"0x5", 2, false, 0, 0}, /* "0x" alone is no number */
        {"0x5", 4, true, 5, 3},
        {"0X1f2", 4, true, 0x1F, 4},
        {"0xg", 4, false, 0, 0},
        {"0x", 4, false, 0, 0},
        {"-0x1", 4, true, 0xFFFFFFFF, 4},
        {"+0x1", 3, false, 0, 0},
        {"0", 2, true, 0, 1},
        {"+", 2, false, 0, 0},
        {"- 1", 4, false, 0, 0},
        {"", 2, false, 0, 0},
        {"   ", 2, false, 0, 0},
        {"g1", 2, false, 0, 0},
    };
    for (const auto &c : cases) {
        const char *p = c.text;
        // A value no row expects, so a scan that fails but still writes its target shows up below.
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(ScanHex(&p, c.width, &value), c.ok) << '"' << c.text << "\" %" << c.width;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(p - c.text, c.used) << c.text;
        } else {
            EXPECT_EQ(value, 0xDEADBEEFu) << c.text; /* target untouched */
            // Both sides are const char pointers, so this compares addresses: a failed scan must
            // leave the caller's position at the start, even where blanks were skipped first, as
            // in "   ".
            EXPECT_EQ(p, c.text);
        }
    }
}

/* Without an 'x' the C library's scanf follows the standard to the letter,
   so it can judge random text (with an 'x' some libraries accept a bare
   "0x", which the standard does not). */
TEST(HexScan, AgreesWithTheCLibraryOnTextWithoutPrefix)
{
    // Blanks, signs, digits, hex letters of both cases, and characters that end a number. The draw
    // below uses sizeof minus 1 so that the terminator is never picked.
    const char alphabet[] = " \t\n+-09afAFgG:\r";
    Random32 random(7);
    for (int i = 0; i < 200000; i++) {
        char text[8];
        // At most 6 characters, which with the terminator fits text[8]. A length of 0 tests the
        // empty string.
        size_t length = random() % 7;
        for (size_t k = 0; k < length; k++)
            text[k] = alphabet[random() % (sizeof alphabet - 1)];
        text[length] = '\0';
        for (int width : {2, 4}) {
            const char *format = width == 2 ? "%2x%n" : "%4x%n";
            unsigned expected = 0;
            // %n does not add to sscanf's return value, so a result of 1 means the number itself
            // converted. If it did not, %n is never reached and used stays -1, which is why used
            // is compared only on success.
            int used = -1;
            bool expected_ok = sscanf(text, format, &expected, &used) == 1;
            const char *p = text;
            uint32_t value = 0;
            ASSERT_EQ(ScanHex(&p, width, &value), expected_ok) << '"' << text << '"' << width;
            if (expected_ok) {
                ASSERT_EQ(value, expected) << text;
                ASSERT_EQ(p - text, used) << text;
            }
        }
    }
}

/* A record field is whole only with as many digits as its width; blanks
   before it do not count. The flag gathers: it is never cleared. */
TEST(HexScan, FieldsOfFewerDigitsThanTheirWidthAreShort)
{
    // Shortness goes by digits, not by characters consumed: "0x12" fills its width of 4 but holds
    // two digits, so it is short, and so is "-FFF" with three.
    struct {
        const char *text;
        int width;
        bool is_short;
        uint32_t value;
    } cases[] = {
        {"1f", 2, false, 0x1F},      {" \t1f", 2, false, 0x1F},
        {"3Z", 2, true, 3},          {"3", 2, true, 3},
        {"-1", 2, true, 0xFFFFFFFF}, {"+5", 2, true, 5},
        {"ABCD", 4, false, 0xABCD},  {"ABC", 4, true, 0xABC},
        {"0x12", 4, true, 0x12},     {"-FFF", 4, true, 0xFFFFF001},
    };
    for (const auto &c : cases) {
        const char *p = c.text;
        uint32_t value = 0;
        bool is_short = false;
        ASSERT_TRUE(ScanHexField(&p, c.width, &value, &is_short)) << c.text;
        EXPECT_EQ(is_short, c.is_short) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        // A second scan of the same text with the flag already set. The rows with whole fields
        // matter here, since they are the ones where a scan might reset it.
        const char *again = c.text;
        bool gathered = true;
        ScanHexField(&again, c.width, &value, &gathered);
        EXPECT_TRUE(gathered) << c.text;
    }
    const char *none = "zz";
    uint32_t value = 7;
    bool is_short = false;
    EXPECT_FALSE(ScanHexField(&none, 2, &value, &is_short));
    EXPECT_FALSE(is_short); /* a field that does not scan fails; it is not short */
    EXPECT_EQ(value, 7u);
}

TEST(HexScan, RecordHeaderCountsConversionsAndKeepsFailedTargets)
{
    // The count is the number of fields converted, up to four with the data text. Scanning stops
    // at the first field that fails, so ":0x1" gives 0: the two-character length takes "0x" and
    // finds no digit. The data ends at a blank, hence "AB" from "AB CD".
    struct {
        const char *line;
        int count;
        uint32_t length, address, type;
        const char *data;
        bool is_short;
    } cases[] = {
        {":10010000AB", 4, 0x10, 0x0100, 0x00, "AB", false},
        {": 10 0100 00 AB", 4, 0x10, 0x0100, 0x00, "AB", false}, /* blanks are no digits */
        {": 1 0x12 -1  \tAB CD", 4, 1, 0x12, 0xFFFFFFFF, "AB", true},
        {":1001000", 3, 0x10, 0x0100, 0, "old", true}, /* a one-digit type, then nothing */
        {":100100", 2, 0x10, 0x0100, 9, "old", false},
        {":10010000  ", 3, 0x10, 0x0100, 0, "old", false},
        {"10010000AB", 0, 9, 9, 9, "old", false},
        {" :10010000AB", 0, 9, 9, 9, "old", false},
        {":", 0, 9, 9, 9, "old", false},
        {":0x1", 0, 9, 9, 9, "old", false},
    };
    for (const auto &c : cases) {
        // The 9s and "old" mark targets that were never written; the rows name them again for each
        // field the scan does not reach.
        uint32_t length = 9, address = 9, type = 9;
        char data[64] = "old";
        bool is_short = false;
        int count = ScanRecordHeader(c.line, &length, &address, &type, data, &is_short);
        EXPECT_EQ(count, c.count) << c.line;
        EXPECT_EQ(is_short, c.is_short) << c.line;
        EXPECT_EQ(length, c.length) << c.line;
        EXPECT_EQ(address, c.address) << c.line;
        EXPECT_EQ(type, c.count >= 3 ? c.type : 9u) << c.line;
        EXPECT_STREQ(data, c.data) << c.line;
    }
}

/* ------------------------------------------------------------------------
 * Fast path against exact path
 * ---------------------------------------------------------------------- */

/* Everything a line can change. */
struct Outcome {
    std::string messages, image;
    LineState line; /* the reader's line and record state */
    uint32_t lowest, highest;
    bool checksum_error;
    bool fatal; /* the line ended the run */
    uint32_t kept;

    // Compares every member, so a field added to Outcome joins the comparison without a change
    // here. RunLine must then fill it, or it stays zero on both sides and proves nothing.
    bool operator==(const Outcome &) const = default;
};

// Text for a failure report. The image is left out, so two outcomes that print alike but compare
// unequal differ in their image bytes.
std::string Describe(const Outcome &o)
{
    char text[512];
    snprintf(text, sizeof text,
             "line %lld len %X phys %X low %X high %X sum %02X err %d fatal %d mode %d seg %X up "
             "%X wo %X addr %X type %X ck %X kept %u malformed %d",
             (long long)o.line.Line_Number, o.line.Record_Length, o.line.Phys_Addr, o.lowest,
             o.highest, o.line.Record_Checksum, o.checksum_error, o.fatal, (int)o.line.Address_Mode,
             o.line.Segment_Address, o.line.Upper_Linear_Address, o.line.Word_Offset,
             o.line.Record_Address, o.line.Record_Type, o.line.Checksum_Byte, o.kept,
             o.line.Line_Malformed);
    // The data field and messages are appended outside the buffer because a record can carry 510
    // data digits, which with the numbers would overrun text and be cut off.
    return std::string(text) + " data [" + o.line.Data_Field + "] messages [" + o.messages + "]";
}

/* The starting point of one comparison: settings, state and image. */
struct Start {
    ConversionSettings settings;
    ConversionState state;
    RecordReaderState reader;
    std::vector<uint8_t> image;
};

// Fills the run's own Settings and State and keeps copies in the Start. The reader is set up with
// the addresses of the run's objects, so a Start must be replayed by RunLine on the same run. The
// draws come from one sequence: adding or removing one changes every later case.
Start MakeStart(RunContext *run, Random32 &random, RecordPass pass)
{
    Start s{};
    ConversionSettings &settings = run->Settings;
    ConversionState &state = run->State;
    InitConversionSettings(&settings);
    memset(&state, 0, sizeof state);
    settings.Verbose = random() % 2;
    settings.Verify_Checksums = random() % 2;
    settings.Swap_Wordwise = random() % 4 == 0;
    settings.Address_Alignment_Word = random() % 4 == 0;
    // One start in five has 0x1FF, a pad value wider than a byte; the rest split evenly between
    // 0xFF and 0x00. The image fill below keeps only the low byte, so 0x1FF fills with 0xFF.
    settings.Pad_Byte = random() % 5 == 0 ? 0x1FF : random() % 2 ? 0xFF : 0x00;
    settings.Floor_Address_Set = random() % 4 == 0;
    // The floor falls in 0x1000 to 0x103F and the ceiling in 0x1000 to 0x10FF, so both can cut
    // through the image, and the ceiling can lie below the floor.
    settings.Floor_Address = 0x1000 + random() % 0x40;
    settings.Ceiling_Address_Set = random() % 4 == 0;
    settings.Ceiling_Address = 0x1000 + random() % 0x100;
    settings.Starting_Address = random() % 3 == 0 ? random() % 0x20 : 0;
    s.settings = settings;

    uint32_t record_length = random() % 4;
    uint32_t lengths[] = {0x100, 0xFF, 0x10, 1};
    state.Max_Length = lengths[random() % 4];
    // The scan starts from an inverted, empty range. The place pass starts from the range the
    // image covers: a length of 0x10 gives 0x1000 to 0x100F.
    state.Lowest_Address = pass == PASS_SCAN ? 0xFFFFFFFF : 0x1000;
    state.Highest_Address = pass == PASS_SCAN ? 0 : 0x1000 + state.Max_Length - 1;
    // Half of the scans start as if earlier records had already set a range, so that a line may
    // fall below, inside or above it.
    if (pass == PASS_SCAN && random() % 2) {
        state.Lowest_Address = 0x1010;
        state.Highest_Address = 0x1020;
    }
    int64_t line_number = (int32_t)(random() % 100);
    s.state = state;

    InitRecordReaderState(&s.reader, &run->Messages, &settings, &state);
    BeginRecordPass(&s.reader, pass);
    // These fields are set after BeginRecordPass so that its setup cannot replace them. They stand
    // for what an earlier line left behind, which matters because a line that fails partway keeps
    // the old value of each field it did not reach.
    s.reader.Record_Length = record_length;
    s.reader.Line_Number = line_number;
    s.reader.Address_Mode = (AddressMode)(random() % 3);
    s.reader.Segment_Address = random() % 2 ? 0x100 : 0;
    s.reader.Upper_Linear_Address = 0;
    // Wraps to 0xFFFFF000. Added to 0x1005 in 32 bits it gives 5, the index of that address in an
    // image starting at 0x1000.
    s.reader.Word_Offset = 0u - 0x1000;
    s.reader.Record_Address = 0x1000 + random() % 8;
    s.reader.Record_Type = random() % 3;
    strcpy(s.reader.Data_Field, random() % 2 ? "0102030405" : "1");
    s.reader.Checksum_Byte = random() % 256;

    s.image.assign(state.Max_Length, (uint8_t)settings.Pad_Byte);
    // Scattered bytes that may differ from the pad value, as if data had been placed before.
    // Positions may repeat; in an image of one byte all eight writes hit the same place.
    for (int k = 0; k < 8; k++)
        s.image[random() % s.image.size()] = (uint8_t)random();
    return s;
}

Outcome RunLine(RunContext *run, const Start &s, RecordPass pass, const std::string &text,
                bool has_lf, bool allow_fast, bool *took_fast)
{
    // Assigned into the run's own objects, not swapped for others, because the reader was set up
    // with their addresses.
    run->Settings = s.settings;
    run->State = s.state;
    ConversionState &state = run->State;
    RecordReaderState &reader = run->Reader;
    reader = s.reader;
    // The line works on a copy, so the Start is unchanged and the other path begins from the same
    // bytes.
    std::vector<uint8_t> image = s.image;
    state.Memory_Block = image.data();
    bool fast = false, fatal = false;
    try {
        fast = HandleRecordLine(&reader, pass, text.data(), text.size(), has_lf, allow_fast);
    } catch (const FatalRunError &) {
        // A throw leaves fast false, so a fatal line counts as not taken by the fast path. The
        // state is still collected below, which compares what the line changed before it ended the
        // run.
        fatal = true;
    }
    if (took_fast)
        *took_fast = fast;
    Outcome o{};
    o.fatal = fatal;
    o.messages = TakeErr(run);
    o.image.assign(image.begin(), image.end());
    // Takes only the LineState part of the reader; Records_Kept is therefore copied separately.
    o.line = reader;
    o.lowest = state.Lowest_Address;
    o.highest = state.Highest_Address;
    o.checksum_error = state.Checksum_Error;
    o.kept = reader.Records_Kept;
    // The image vector dies on return, and the run must not keep a pointer into it.
    state.Memory_Block = nullptr;
    return o;
}

/* Runs the line on both paths from the same start; true when the fast
   path took it. */
bool ExpectPathsAgree(RunContext *run, const Start &s, RecordPass pass, const std::string &text,
                      bool has_lf, const std::string &label)
{
    bool took_fast = false;
    Outcome exact = RunLine(run, s, pass, text, has_lf, false, nullptr);
    Outcome fast = RunLine(run, s, pass, text, has_lf, true, &took_fast);
    // An EXPECT, because ASSERT needs a function returning void. The descriptions are built only
    // when the outcomes differ.
    EXPECT_EQ(exact, fast) << label << " pass " << pass << "\n exact: " << Describe(exact)
                           << "\n fast:  " << Describe(fast);
    return took_fast;
}

std::string Printable(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += c;
        } else {
            char hex[8];
            // The cast keeps a byte from 0x80 up, negative where char is signed, from being
            // sign-extended to eight digits. A carriage return prints as \x0D.
            snprintf(hex, sizeof hex, "\\x%02X", (unsigned char)c);
            out += hex;
        }
    }
    return out;
}

TEST(RecordPaths, OddLinesAgree)
{
    // Texts holding a NUL give their length, or the string would end there. One literal is split
    // after \0 because "\055" would be read as a single octal escape; its 9 + 1 + 4 characters
    // make the 14.
    struct {
        std::string text;
        // A wrong checksum does not keep a line off the fast path: ":0110000055aa" sums to 0x110,
        // not to a multiple of 0x100, and is still expected to be taken.
        bool fast_in_place; /* the fast path must take it in pass 2 */
    } lines[] = {
        {":0100000055AA", true},
        {":0110000055aa", true},
        {":00000001FF", true},
        {":020000040001F9", true},
        {":020000021000EC", true},
        {":00000006FA", true},
        {":10100000000102030405060708090A0B0C0D0E0F"
         "00",
         true},
        {":FF100000" + std::string(510, 'a') + "11", true},
        {":01000000 55AA", false},
        {":0100000055AA ", false},
        {":0100000055AA\t", false},
        {":0100000055AAFF", false},
        {":0100000055A", false},
        {":0100000055", false},
        {":01000000", false},
        {":010000", false},
        {":", false},
        {"", false},
        {std::string("\0", 1), false},
        {std::string(":0100000055\0AA", 14), false},
        {std::string(":01000000\0"
                     "55AA",
                     14),
         false},
        {":01000000+5AA", false},
        {":010000005-AA", false},
        {":0x00000055AA", false},
        {":-1000000AABB", false},
        {":0210000000x1AA", false},
        {":02100000000x1AA", false},
        {":01000000gg00", false},
        {":0200000400", false},
        {":02000004zz", false},
        {":02000004-001F9", false},
        {":02000002 100 0EC", false},
        {"x0100000055AA", false},
        {" :0100000055AA", false},
        {":01 000000 55AA", false},
        {": 01 0000 00 55AA", false}, /* blanks before whole fields */
        {":010000003ZAA", false},     /* a data byte of one digit */
        {":01000000555", false},      /* a checksum of one digit */
        {":02000004 001F9", false},   /* an address record's value of three digits */
        {":0100000055AA\r", false},
        {":0300000011\r22\r33", false},
        {":04000000AABB", false},
        {std::string(1022, ':'), false},
    };
    TestRun run = NewTestRun();
    ASSERT_TRUE(run);
    Random32 random(11);
    for (const auto &line : lines) {
        // Each round draws new settings and state. Every third round, 14 of the 40, hands the line
        // over without its line feed.
        for (int round = 0; round < 40; round++) {
            for (RecordPass pass : {PASS_SCAN, PASS_PLACE}) {
                Start s = MakeStart(run.get(), random, pass);
                bool fast = ExpectPathsAgree(run.get(), s, pass, line.text, round % 3 != 0,
                                             Printable(line.text));
                // The path is pinned only for the place pass, where it must be the same whatever
                // start was drawn. For the scan only the agreement is checked.
                if (pass == PASS_PLACE) {
                    EXPECT_EQ(fast, line.fast_in_place) << Printable(line.text);
                }
            }
        }
    }
}

/* A well-formed record near the image, often with a wrong checksum. */
std::string RandomRecord(Random32 &random)
{
    static const int types[] = {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0xFF};
    int type = types[random() % (sizeof types / sizeof types[0])];
    // Types 2 and 4 get the two bytes their address value needs. Of the others, one in eight has
    // up to 255 bytes and the rest at most 16.
    unsigned count = type == 2 || type == 4 ? 2
                     : random() % 8 == 0    ? random() % 256
                                            : random() % 17;
    // Half of the addresses run from 0xFF8 to 0x1117, across both ends of an image at 0x1000 of at
    // most 0x100 bytes; the others are anywhere in 16 bits.
    unsigned address = random() % 2 ? 0x1000 - 8 + random() % 0x120 : random() % 0x10000;
    std::string line;
    char text[16];
    snprintf(text, sizeof text, ":%02X%04X%02X", count, address, (unsigned)type);
    line = text;
    // The whole address can be added for its low byte, since only the low 8 bits of the sum are
    // used.
    unsigned sum = count + (address >> 8) + address + (unsigned)type;
    for (unsigned i = 0; i < count; i++) {
        // Address records carry a value of 0 to 2.
        unsigned v = type == 2 || type == 4 ? (i == 0 ? 0 : random() % 3) : random() % 256;
        snprintf(text, sizeof text, random() % 2 ? "%02X" : "%02x", v);
        line += text;
        sum += v;
    }
    // The checksum brings the sum to a multiple of 0x100: 01 + 55 = 0x56 gives AA. One in four is
    // made one too high, here AB. The outer mask turns 0x100, from a sum ending in 00, into 00.
    snprintf(text, sizeof text, "%02X", (0x100 - (sum & 0xFF) + (random() % 4 == 0)) & 0xFF);
    return line + text;
}

TEST(RecordPaths, RandomAndMutatedLinesAgree)
{
    TestRun run = NewTestRun();
    ASSERT_TRUE(run);
    Random32 random(2024);
    // Indexed by the pass value itself, so both pass constants must stay below 3.
    int fast_taken[3] = {0, 0, 0};
    const int rounds = 60000;
    for (int i = 0; i < rounds; i++) {
        std::string line = RandomRecord(random);
        if (random() % 3 != 0) {
            MutateLine(random, line);
            if (line.size() > LINE_PIECE_MAX - 1) /* the longest piece the reader is handed */
                line.resize(LINE_PIECE_MAX - 1);
        }
        bool has_lf = random() % 8 != 0;
        for (RecordPass pass : {PASS_SCAN, PASS_PLACE}) {
            Start s = MakeStart(run.get(), random, pass);
            fast_taken[pass] += ExpectPathsAgree(run.get(), s, pass, line, has_lf, Printable(line));
        }
        // Stops at the first difference, or one fault could fill the log with thousands of
        // reports.
        if (HasFailure())
            break;
    }
    /* The comparison means something only if both paths were used a lot. */
    EXPECT_GT(fast_taken[PASS_SCAN], rounds / 3);
    EXPECT_GT(fast_taken[PASS_PLACE], rounds / 4);
    // Keeps at least a quarter of the place-pass lines, 15000 of 60000, off the fast path; fatal
    // lines count among these.
    EXPECT_LT(fast_taken[PASS_PLACE], rounds * 3 / 4);
}

} // namespace
