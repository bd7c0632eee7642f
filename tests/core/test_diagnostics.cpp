/*
 * test_diagnostics.cpp - the typed call of vorlaxe.h: every message code
 * from an input that gives it (code, severity, line, offset, address,
 * text); the diagnostics are the standard error stream line by line; the
 * typed call converts as the option-vector call does; what the result
 * says about the image, its map and the stored value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hex_records.h"
#include "tool_cases.h"
#include "vorlaxe.h"

namespace fs = std::filesystem;

namespace {

// The console tool's own case folders under the test data directory; the comparison of the typed
// call with the vector call takes its inputs from here.
const fs::path kCases = fs::path(VORLAXE_TEST_DATA) / "cli" / "cases";

/* The lines joined with LF, each ended by one. */
std::string Lines(const std::vector<std::string> &lines)
{
    // The last line gets its LF too, so no input built here ends in an unterminated record, and an
    // empty list gives an empty string. LineOffset counts one byte per line end and so depends on
    // this.
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

// The pointers borrow the strings' own storage: args has to outlive the returned vector and must
// not be changed while it is in use.
std::vector<const char *> Pointers(const std::vector<std::string> &args)
{
    std::vector<const char *> argv;
    for (const std::string &arg : args)
        argv.push_back(arg.c_str());
    return argv;
}

/* Parses the options as the tool would and converts with them: a refusal
   comes from the parse, everything else from the conversion. --strict
   among them is the options' strict. */
struct Converted {
    // Set up by the initializer before the parse, because a refused parse fills this same object
    // and the destructor frees it on either path.
    vorlaxe_conversion c = VORLAXE_CONVERSION_INIT;
    // args comes by value because --strict is cut out of this copy before the parse. file_starts
    // and then are only read inside the constructor, so a temporary passed by the caller lives
    // long enough.
    Converted(const std::string &hex, std::vector<std::string> args,
              const std::vector<uint64_t> &file_starts = {}, const std::string *then = nullptr)
    {
        vorlaxe_options options = VORLAXE_OPTIONS_INIT;
        // Only the first --strict is taken out; a second one would go on to the option parser.
        auto strict = std::find(args.begin(), args.end(), "--strict");
        options.strict = strict != args.end();
        if (options.strict)
            args.erase(strict);
        // Built after the erase, since removing an element moves the strings behind it and would
        // leave earlier pointers naming the wrong text.
        std::vector<const char *> argv = Pointers(args);
        // A nonzero return is a refusal: c then already holds its diagnostics and status, and no
        // conversion runs. Tests of option errors read the same c as tests of conversion errors.
        if (vorlaxe_parse_options((int)argv.size(), argv.empty() ? nullptr : argv.data(), &options,
                                  &c) != 0)
            return;
        // Set after the parse, as the file starts have no option of their own in these tests. No
        // starts are passed as a null pointer with count 0.
        options.file_starts = file_starts.empty() ? nullptr : file_starts.data();
        options.file_start_count = file_starts.size();
        /* then: a merge of hex (a.hex) and then (b.hex). */
        const vorlaxe_input inputs[] = {{"a.hex", (const unsigned char *)hex.data(), hex.size()},
                                        {"b.hex",
                                         then ? (const unsigned char *)then->data() : nullptr,
                                         then ? then->size() : 0}};
        // Both calls write the same c, so a test reads a merge and a single input alike. The names
        // a.hex and b.hex of a merge turn up in its messages, as in "b.hex:2 writes over a.hex:1."
        int status = then ? vorlaxe_convert_inputs(inputs, 2, &options, &c)
                          : vorlaxe_convert((const unsigned char *)hex.data(), hex.size(), &options,
                                            &c);
        // The returned status and the one kept in the result have to agree on every run, so tests
        // check c.status alone.
        EXPECT_EQ(status, c.status);
    }
    ~Converted() { vorlaxe_free_conversion(&c); }
    // A copy would hold the same result pointers, and both destructors would free them.
    Converted(const Converted &) = delete;
    Converted &operator=(const Converted &) = delete;

    // Joins the texts in the order they were reported. Diagnostics that were counted but not kept
    // are absent, so the result equals the full error text only while diagnostic_count equals
    // diagnostic_total.
    std::string JoinedTexts() const
    {
        std::string joined;
        for (size_t i = 0; i < c.diagnostic_count; i++)
            joined += c.diagnostics[i].text;
        return joined;
    }
    // Searches in report order and gives null if the code was not reported. The pointer leads into
    // c and is good only as long as this object lives.
    const vorlaxe_diagnostic *First(int code) const
    {
        for (size_t i = 0; i < c.diagnostic_count; i++)
            if (c.diagnostics[i].code == code)
                return &c.diagnostics[i];
        return nullptr;
    }
};

// The common record of most cases: 4 bytes from 10 to 13 (hex), 19 characters long, so with its LF
// the next line starts at offset 20.
const std::string kData = HexRecord(0, 0x10, {1, 2, 3, 4}); /* 00000010..13 */
constexpr int64_t kNone = -1;
// A 64-bit -1 lies outside the 32-bit address range, so every address from 00000000 to FFFFFFFF
// can still be expected, 0 included.
constexpr int64_t kNoAddress = -1;

// One row of the table: the run made from args and lines must report code, and its first
// diagnostic with that code is compared with the remaining fields. Other diagnostics in the same
// run are allowed, as long as they do not change the status expected for the code's severity.
struct DiagnosticCase {
    int code;
    std::vector<std::string> args;
    std::vector<std::string> lines;
    int64_t line;     /* expected line, 0 for none */
    int64_t address;  /* expected address, kNoAddress for none */
    std::string text; /* expected text; a text ending in "..." is a prefix */
    /* A merge's: the lines of its second input (line and offset count
       there); none: one input. */
    std::vector<std::string> merged_with = {};
};

/* The offset of the start of line (from 1) in lines joined by LF. */
int64_t LineOffset(const std::vector<std::string> &lines, int64_t line)
{
    if (line == 0)
        return kNone;
    int64_t offset = 0;
    for (int64_t i = 0; i + 1 < line; i++)
        offset += (int64_t)lines[(size_t)i].size() + 1;
    return offset;
}

// The table is a function-local static, built on the first call and shared by both tests that walk
// it, so the per-code checks and the completeness check cannot drift apart.
const std::vector<DiagnosticCase> &Cases()
{
    // Extended segment 1000, which moves the following data up by 1000 * 10 = 10000 (hex).
    const std::string segment = HexRecord(2, 0, {0x10, 0x00});
    // Upper address half 0001, so data at 0010 lands at 00010010. Segment and linear records give
    // the same base here; the cases with both expect the one that comes second to be ignored.
    const std::string linear = HexRecord(4, 0, {0x00, 0x01});
    // Inputs are built to sit just on the edge. Out of memory: bytes at 00000000 and FFFFFFFF span
    // 100000000 bytes. Word address: 80000000 doubled is 100000000, one past 32 bits. Dropped
    // byte: with -w the third of three bytes, offset 2, swaps to offset 3, address 13, past an
    // image that ends at 12. Check over data: -l 4 leaves 10 to 13, so a 2-byte CRC at the end
    // falls on the data at 12 and 13.
    static const std::vector<DiagnosticCase> cases = {
        /* fatal: the options */
        {VORLAXE_E_USAGE,
         {"-x"},
         {kData},
         0,
         kNoAddress,
         "\nusage: Vorlaxe [OPTIONS] filename\n..."},
        {VORLAXE_E_CHECK_METHOD_LIST,
         {"-d"},
         {kData},
         0,
         kNoAddress,
         "Check methods/value size:\n0:  Checksum  8-bit\n..."},
        {VORLAXE_E_OPTION_HEX,
         {"-p", "zz"},
         {kData},
         0,
         kNoAddress,
         "GetHex: some error occurred when parsing options.\n"},
        {VORLAXE_E_OPTION_DECIMAL,
         {"-E", "x"},
         {kData},
         0,
         kNoAddress,
         "GetBin: some error occurred when parsing options.\n"},
        {VORLAXE_E_STRAY_ARGUMENT,
         {"--strict", "-b", "blinky.hex"},
         {kData},
         0,
         kNoAddress,
         "Argument blinky.hex is neither an option nor the file name.\n"},
        {VORLAXE_E_OPTION_BOOLEAN,
         {"-k", "4", "-C", "1", "1", "x", "f", "0"},
         {kData},
         0,
         kNoAddress,
         "GetBoolean: some error occurred when parsing options.\n"},
        {VORLAXE_E_CRC_PARAMETERS,
         {"-C", "1", "1", "t", "f", "0"},
         {kData},
         0,
         kNoAddress,
         "See file CRC list.txt for parameters\n"},
        {VORLAXE_E_MAX_LENGTH, {"-l", "900000"}, {kData}, 0, kNoAddress, "Max_Length = 9437184\n"},
        /* fatal: the run */
        {VORLAXE_E_FLOOR_CEILING,
         {"-t", "10", "-T", "10"},
         {kData},
         0,
         kNoAddress,
         "Floor address 00000010 higher than Ceiling address 00000010\n"},
        {VORLAXE_E_IMAGE_PAST_TOP,
         {"-s", "FFFFFFF0", "-l", "100"},
         {kData},
         0,
         kNoAddress,
         "Image of length 00000100 from FFFFFFF0 would pass address FFFFFFFF.\n"},
        {VORLAXE_E_UNKNOWN_CRC,
         {"--crc=CRC-99"},
         {kData},
         0,
         kNoAddress,
         "Unknown CRC CRC-99; closest: CRC-8, CRC-16, CRC-B.\n"},
        {VORLAXE_E_START_ABOVE_DATA,
         {"-s", "100"},
         {kData},
         0,
         kNoAddress,
         "Starting address 00000100 is above the highest address 00000013.\n"},
        {VORLAXE_E_OUT_OF_MEMORY,
         {},
         {HexRecord(0, 0, {1}), HexRecord(4, 0, {0xFF, 0xFF}), HexRecord(0, 0xFFFF, {2})},
         0,
         kNoAddress,
         "Can't allocate memory.\n"},
        {VORLAXE_E_WORD_ADDRESS,
         {"-a"},
         {HexRecord(0, 0, {1}), HexRecord(4, 0, {0x80, 0x00}), HexRecord(0, 0, {2})},
         3,
         0x80000000,
         "Word address 80000000 in line 3: its byte offset 100000000 from the image start "
         "00000000 needs more than 32 bits.\n"},
        /* errors: the image is written, the status is 1 */
        {VORLAXE_E_MALFORMED_LINE,
         {},
         {kData, ":zz"},
         2,
         kNoAddress,
         "Error in line 2 of hex file\n"},
        {VORLAXE_E_MALFORMED_DATA,
         {},
         {":0400100001ZZ0304E2"},
         1,
         0x11,
         "ReadDataBytes: error in line 1 of hex file\n"},
        {VORLAXE_E_RECORD_CHECKSUM,
         {"-c"},
         {kData, HexRecord(0, 0x14, {5}, 1)},
         2,
         kNoAddress,
         "Checksum error in record 2: should be E6\n"},
        {VORLAXE_E_CHECKSUM_SUMMARY,
         {"-c"},
         {HexRecord(0, 0x14, {5}, 1)},
         0,
         kNoAddress,
         "Checksum error detected.\n"},
        {VORLAXE_E_IGNORED_SEGMENT,
         {},
         {linear, segment, kData},
         2,
         kNoAddress,
         "Ignored extended segment address record 2\n"},
        {VORLAXE_E_IGNORED_LINEAR,
         {},
         {segment, linear, kData},
         2,
         kNoAddress,
         "Ignored extended linear address record 2\n"},
        {VORLAXE_E_FORCE_NO_SIZE,
         {"-k", "3", "-F", "10", "1"},
         {kData},
         0,
         0x10,
         "Forced value not stored: -k 3 gives it no size (0, 1 or 2 for 8, 16 or 32 bits)\n"},
        {VORLAXE_E_CHECK_NO_METHOD,
         {"-k", "FFFFFFFF", "-f", "10"},
         {kData},
         0,
         0x10,
         "Check value not stored: -k -1 selects no check method (0 to 5)\n"},
        {VORLAXE_E_CHECK_OUTSIDE,
         {"-f", "100"},
         {kData},
         0,
         0x100,
         "Force/Check address outside of memory range\n"},
        {VORLAXE_E_FORCE_TOO_WIDE,
         {"-F", "10", "1234"},
         {kData},
         0,
         0x10,
         "Forced value 1234 does not fit in 8 bits (-k 0)\n"},
        {VORLAXE_E_CHECK_OVER_DATA,
         {"-l", "4", "--crc=CRC-16/ARC", "--crc-at-end"},
         {kData},
         0,
         0x12,
         "Check value not stored: data in its place at the end of the image (00000012-00000013); "
         "give the image room with -l\n"},
        /* errors of --strict: no image */
        {VORLAXE_E_OVERLAP,
         {"--strict", "-p", "0"},
         {kData, HexRecord(0, 0x20, {1}), HexRecord(0, 0x12, {0, 0, 0})},
         3,
         0x12,
         "Overlap at 00000012-00000013: line 3 writes over line 1.\n"},
        {VORLAXE_E_UNKNOWN_TYPE,
         {"--strict"},
         {kData, HexRecord(6, 0, std::vector<uint8_t>{})},
         2,
         kNoAddress,
         "Unknown record type 06 in line 2 of hex file\n"},
        {VORLAXE_E_BYTE_DROPPED,
         {"--strict", "-w"},
         {HexRecord(0, 0x10, {1, 2, 3})},
         1,
         0x13,
         "Data byte dropped in line 1: swapped offset 00000003 is past the image end\n"},
        {VORLAXE_E_COUNT_FOR_TYPE,
         {"--strict"},
         {HexRecord(4, 0, {1}), kData},
         1,
         kNoAddress,
         "Byte count 01 in line 1 is wrong for a record of type 04\n"},
        {VORLAXE_E_NO_DATA,
         {"--strict"},
         {HexRecord(1, 0, std::vector<uint8_t>{})},
         0,
         kNoAddress,
         "No data records found in the input file.\n"},
        /* warnings */
        {VORLAXE_W_OVERLAP,
         {},
         {kData, HexRecord(0, 0x12, {9, 9, 9})},
         2,
         0x12,
         "Overlapped record detected\n"},
        {VORLAXE_W_RECORD_SKIPPED,
         {"-s", "12"},
         {kData, HexRecord(0, 0x14, {5})},
         1,
         0x10,
         "Data record skipped at       10\n"},
        {VORLAXE_W_EMPTY_RECORD,
         {},
         {kData, HexRecord(0, 0x20, std::vector<uint8_t>{})},
         2,
         kNoAddress,
         "0 byte length Data record ignored\n"},
        {VORLAXE_W_UNKNOWN_TYPE,
         {},
         {kData, HexRecord(6, 0, std::vector<uint8_t>{})},
         2,
         kNoAddress,
         "Unknown record type\n"},
        {VORLAXE_W_NO_DATA,
         {},
         {HexRecord(1, 0, std::vector<uint8_t>{})},
         0,
         kNoAddress,
         "No data records found in the input file.\n"},
        {VORLAXE_W_BYTE_DROPPED,
         {"-w"},
         {HexRecord(0, 0x10, {1, 2, 3})},
         1,
         0x13,
         "Data byte dropped in line 1: swapped offset 00000003 is past the image end\n"},
        {VORLAXE_W_OVERLAP_PAIR,
         {},
         {kData},
         2,
         0x12,
         "Overlap at 00000012-00000013: b.hex:2 writes over a.hex:1.\n",
         {HexRecord(0, 0x20, {1}), HexRecord(0, 0x12, {0, 0, 0})}},
        /* trace */
        {VORLAXE_T_END_OF_FILE,
         {"-v"},
         {kData, HexRecord(1, 0, std::vector<uint8_t>{})},
         2,
         kNoAddress,
         "End of File record\n"},
        {VORLAXE_T_SEGMENT,
         {"-v"},
         {segment, kData},
         1,
         kNoAddress,
         "Extended Segment Address record: 1000\n"},
        {VORLAXE_T_START_SEGMENT,
         {"-v"},
         {kData, HexRecord(3, 0, {0, 0, 0x10, 0})},
         2,
         kNoAddress,
         "Start Segment Address record: ignored\n"},
        {VORLAXE_T_LINEAR,
         {"-v"},
         {linear, kData},
         1,
         kNoAddress,
         "Extended Linear Address record: 0001\n"},
        {VORLAXE_T_START_LINEAR,
         {"-v"},
         {kData, HexRecord(5, 0, {0, 0, 0x10, 0})},
         2,
         kNoAddress,
         "Start Linear Address record: ignored\n"},
        {VORLAXE_T_UNKNOWN_TYPE,
         {"-v"},
         {kData, HexRecord(6, 0, std::vector<uint8_t>{})},
         2,
         kNoAddress,
         "Unknown record type: 6 at 2\n"},
        {VORLAXE_T_PHYSICAL_ADDRESS,
         {"-v"},
         {linear, kData},
         1,
         0x10000,
         "Physical Address: 00010000\n"},
        {VORLAXE_T_BELOW_FLOOR,
         {"-v", "-t", "20"},
         {kData, HexRecord(0, 0x20, {1})},
         1,
         0x10,
         "Discard physical address less than 00000020\n"},
        {VORLAXE_T_ABOVE_CEILING,
         {"-v", "-T", "11"},
         {kData},
         1,
         0x10,
         "Discard physical address more than 00000011\n"},
        {VORLAXE_T_HIGHEST, {"-v"}, {kData}, 1, 0x13, "Highest_Address: 00000013\n"},
    };
    return cases;
}

/* Codes only a run over files can give (the console tool's cases show
   them): names, opening, writing, prompts, reading. */
const std::set<int> kFileOnlyCodes = {
    VORLAXE_E_FILENAME_LENGTH, VORLAXE_E_INPUT_UNOPENABLE, VORLAXE_E_OUTPUT_UNOPENABLE,
    VORLAXE_E_SAME_FILE,       VORLAXE_E_OUTPUT_WRITE,     VORLAXE_E_READ_ERROR,
    VORLAXE_W_INPUT_PROMPT,    VORLAXE_W_OUTPUT_PROMPT,    VORLAXE_E_STDOUT_WRITE,
    VORLAXE_E_INPUT_CHANGED,
};

// Runs each row of the table and compares the whole diagnostic, then what the result says about
// the run: fatal flag, image, usage flag and status, all of which follow from severity, code and
// --strict.
TEST(Diagnostics, EachCodeFromAnInputThatGivesIt)
{
    for (const DiagnosticCase &test : Cases()) {
        SCOPED_TRACE("code " + std::to_string(test.code));
        bool strict = std::count(test.args.begin(), test.args.end(), "--strict") != 0;
        bool merge = !test.merged_with.empty();
        // Kept in a named string because the run takes its address; without a merge it is empty
        // and not passed at all.
        const std::string then = Lines(test.merged_with);
        Converted run(Lines(test.lines), test.args, {}, merge ? &then : nullptr);
        const vorlaxe_diagnostic *d = run.First(test.code);
        // Stops the whole test, not just this row, since every check below reads through d. The
        // error text is printed to show what the run reported in its place.
        ASSERT_NE(d, nullptr) << run.c.err_text;
        EXPECT_EQ(d->severity, vorlaxe_code_severity(test.code));
        EXPECT_EQ(d->line, test.line);
        // In a merge, line and offset count within the second input, so the offset is worked out
        // from that input's lines alone.
        EXPECT_EQ(d->offset, LineOffset(merge ? test.merged_with : test.lines, test.line));
        EXPECT_EQ(d->has_address != 0, test.address != kNoAddress);
        // Compared only when one is expected: cast to 32 bits, the marker would become FFFFFFFF,
        // which is a real address.
        if (test.address != kNoAddress) {
            EXPECT_EQ(d->address, (uint32_t)test.address);
        }
        const std::string &want = test.text;
        // A trailing "..." cuts the comparison to the text before it, which keeps long usage and
        // method listings out of the table. All other texts must match to the last character, line
        // end included.
        if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0)
            EXPECT_EQ(std::string(d->text).substr(0, want.size() - 3),
                      want.substr(0, want.size() - 3));
        else
            EXPECT_EQ(d->text, want);
        /* A fatal code ends the run without an image; the others do not. */
        EXPECT_EQ(run.c.fatal != 0, d->severity == VORLAXE_FATAL);
        /* Under --strict an error of any kind leaves no image. */
        if (strict && d->severity >= VORLAXE_ERROR) {
            EXPECT_EQ(run.c.image, nullptr);
        }
        /* An unknown CRC's message and a stray argument come before the
           usage text. */
        EXPECT_EQ(run.c.usage_refusal != 0, test.code == VORLAXE_E_USAGE ||
                                                test.code == VORLAXE_E_UNKNOWN_CRC ||
                                                test.code == VORLAXE_E_STRAY_ARGUMENT);
        // The status belongs to the whole run, not to this one diagnostic. A fatal end gives 1, or
        // 2 under --strict; an error gives 1.
        if (d->severity == VORLAXE_FATAL) {
            EXPECT_EQ(run.c.status, strict ? 2 : 1);
        } else if (d->severity == VORLAXE_ERROR) {
            EXPECT_EQ(run.c.status, 1);
        } else {
            // A warning or trace must leave the status at 0, so rows for these codes need an input
            // that causes no error at all.
            EXPECT_EQ(run.c.status, 0) << run.c.err_text;
        }
    }
}

/* Every code has a case here and a name (vorlaxe_code_name), and no
   other number has either; a name is unique and its letter is its
   severity's (E for fatal and error, W, T). */
TEST(Diagnostics, EveryCodeIsInTheTable)
{
    // Starts from the codes that cannot come from a buffer, so that they count as covered without
    // a row in the table.
    std::set<int> tested = kFileOnlyCodes;
    for (const DiagnosticCase &test : Cases())
        tested.insert(test.code);
    std::set<std::string> names;
    for (int code = -1; code <= 1000; code++) { /* codes lie in 1..999 */
        int severity = vorlaxe_code_severity(code);
        const char *name = vorlaxe_code_name(code);
        // A negative severity marks a number that is no code. Such numbers must have neither name
        // nor row, which also catches a row left behind after its code was removed.
        if (severity < 0) {
            EXPECT_EQ(name, nullptr) << "code " << code << " is no code but has a name";
            EXPECT_FALSE(tested.count(code)) << "code " << code << " is no code but has a case";
            continue;
        }
        EXPECT_TRUE(tested.count(code)) << "code " << code << " has no case";
        // Has to stop the test on null, because the name is made into a std::string right after.
        ASSERT_NE(name, nullptr) << "code " << code << " has no name (core/common/console.cpp)";
        // insert reports false in second when the name is already in the set, which is how a name
        // given to two codes shows.
        EXPECT_TRUE(names.insert(name).second) << name << " names two codes";
        const char letter = severity == VORLAXE_TRACE     ? 'T'
                            : severity == VORLAXE_WARNING ? 'W'
                                                          : 'E';
        // "VORLAXE_" is 8 characters, and the letter with its underscore makes 10, the length
        // compared.
        EXPECT_EQ(std::string(name).substr(0, 10), std::string("VORLAXE_") + letter + "_")
            << "code " << code;
    }
    EXPECT_STREQ(vorlaxe_code_name(VORLAXE_E_READ_ERROR), "VORLAXE_E_READ_ERROR");
    EXPECT_EQ(vorlaxe_code_severity(0), -1);
    EXPECT_EQ(vorlaxe_code_severity(VORLAXE_E_USAGE), VORLAXE_FATAL);
    EXPECT_EQ(vorlaxe_code_severity(VORLAXE_W_OVERLAP), VORLAXE_WARNING);
    EXPECT_EQ(vorlaxe_code_severity(VORLAXE_T_HIGHEST), VORLAXE_TRACE);
}

/* Offsets count the input's bytes whatever its line ends: CR LF, runs of
   CRs, a line longer than one piece, and lines past the first block the
   reader takes (1 MiB). */
TEST(Diagnostics, OffsetsAreTheInputsOwn)
{
    std::string hex = HexRecord(0, 0, {1, 2}) + "\r\n";
    hex += HexRecord(0, 0, {3}) + "\r\r\n"; /* line 2 overlaps */
    // Goes back from the end by the 13-character record and its 3 line-end bytes: 33 - 13 - 3 =
    // 17. A count that took every line end as one byte would give 16.
    int64_t overlap_at = (int64_t)(hex.size() - HexRecord(0, 0, {3}).size() - 3);
    hex += std::string(1500, 'x') + "\n"; /* lines 3 and 4: two pieces */
    int64_t second_piece = (int64_t)hex.size() - 1500 - 1 + 1023;
    int64_t line = 4;
    for (unsigned address = 0x100; hex.size() < (3u << 20); address += 4) {
        // A data record has only 16 address bits, so each time the address reaches a multiple of
        // 10000 (hex) a linear record with the new upper half goes first. It is a line of its own
        // and has to be counted.
        if ((address & 0xFFFF) == 0) {
            hex += HexRecord(4, 0, {0, (int)(address >> 16)}) + "\n";
            line++;
        }
        hex += HexRecord(0, address, {7, 7, 7, 7}) + "\n";
        line++;
    }
    // Taken before the last line is appended, when the size is exactly the offset where that line
    // will start.
    int64_t malformed_at = (int64_t)hex.size();
    hex += ":0100zz\r\n";
    line++;
    Converted run(hex, {});
    const vorlaxe_diagnostic *overlap = run.First(VORLAXE_W_OVERLAP);
    // The overlap is found by its code because it comes from the second pass, behind the malformed
    // lines, although it stands earlier in the input.
    ASSERT_NE(overlap, nullptr);
    EXPECT_EQ(overlap->line, 2);
    EXPECT_EQ(overlap->offset, overlap_at);
    /* Pass 1 reports lines 3, 4 and the last; then pass 2. */
    ASSERT_GE(run.c.diagnostic_count, 4u);
    const vorlaxe_diagnostic *piece = &run.c.diagnostics[1];
    EXPECT_EQ(piece->code, VORLAXE_E_MALFORMED_LINE);
    EXPECT_EQ(piece->line, 4);
    EXPECT_EQ(piece->offset, second_piece);
    const vorlaxe_diagnostic *last = &run.c.diagnostics[2];
    EXPECT_EQ(last->code, VORLAXE_E_MALFORMED_LINE);
    EXPECT_EQ(last->line, line);
    EXPECT_EQ(last->offset, malformed_at);
}

/* The typed call gives what the option-vector call gives for the same
   bytes and options, and its diagnostics are standard error line by line. */
TEST(Diagnostics, TypedCallConvertsAsTheVectorCall)
{
    int cases = 0;
    for (const ToolCase &tool_case : ToolCases(kCases)) {
        // Only cases that convert a plain app.hex can be replayed from memory; those with a setup
        // of their own are left out.
        if (!fs::exists(tool_case.in / "app.hex") || fs::exists(tool_case.dir / "setup"))
            continue;
        std::ifstream hex_file(tool_case.in / "app.hex", std::ios::binary);
        std::string hex((std::istreambuf_iterator<char>(hex_file)), {});
        std::vector<std::string> args = ToolCaseArgs(tool_case);
        /* Long options are no options of the vector call (the typed parse
           takes the CRC ones: test_crc_names.cpp). */
        if (args.empty() || args.back() != "app.hex" ||
            std::any_of(args.begin(), args.end(),
                        [](const std::string &a) { return a.rfind("--", 0) == 0; }))
            continue;
        // The file name goes, as both calls take the bytes directly. The check above has made sure
        // that it is the last argument.
        args.pop_back();
        SCOPED_TRACE(tool_case.name);
        std::vector<const char *> argv = Pointers(args);
        vorlaxe_result old;
        vorlaxe_convert_buffer((const unsigned char *)hex.data(), hex.size(), (int)argv.size(),
                               argv.empty() ? nullptr : argv.data(), &old);
        Converted typed(hex, args);
        EXPECT_EQ(typed.c.status, old.status);
        EXPECT_EQ(typed.c.image != nullptr, old.image != nullptr);
        if (typed.c.image && old.image) {
            // Compared as strings with an explicit size, so zero bytes inside the image do not end
            // the comparison early.
            EXPECT_EQ(std::string((const char *)typed.c.image, typed.c.image_size),
                      std::string((const char *)old.image, old.image_size));
        }
        EXPECT_STREQ(typed.c.out_text, old.out_text);
        EXPECT_STREQ(typed.c.err_text, old.err_text);
        // The kept diagnostics joined in order must give the error stream exactly, with nothing
        // reported outside them.
        EXPECT_EQ(typed.JoinedTexts(), old.err_text);
        // No diagnostic was dropped, without which the joined texts could not equal the stream.
        EXPECT_EQ(typed.c.diagnostic_total, typed.c.diagnostic_count);
        // The vector call's result has no owner object and is freed by hand in each round. The
        // checks above are all EXPECTs, so a failed one does not skip this.
        vorlaxe_free_result(&old);
        cases++;
    }
    // Guards against a test that passes by skipping: a wrong folder or too strict a filter would
    // otherwise compare nothing.
    EXPECT_GT(cases, 20);
}

TEST(Diagnostics, ManyAreCountedNotKept)
{
    /* 70000 overlapping bytes: one diagnostic each. */
    std::string hex;
    // 280 records of 250 bytes cover 0 to 69999, and the second pass writes all of them again. The
    // record at 65500 runs across 10000 (hex) up to 65749; the total of 70000 holds only if it
    // continues there. Wrapping to 0 would hit already written bytes and give 70214.
    for (int pass = 0; pass < 2; pass++)
        for (unsigned address = 0; address < 70000; address += 250)
            hex += HexRecord(4, 0, {0, (int)(address >> 16)}) + "\n" +
                   HexRecord(0, address & 0xFFFF, std::vector<uint8_t>(250, 1)) + "\n";
    Converted run(hex, {});
    EXPECT_EQ(run.c.status, 0);
    // The first 65536 are kept and the other 4464 only counted, which the truncated flag tells the
    // caller. The status stays 0, since overlaps are warnings without --strict.
    EXPECT_EQ(run.c.diagnostic_count, 65536u);
    EXPECT_EQ(run.c.diagnostic_total, 70000u);
    EXPECT_NE(run.c.diagnostics_truncated, 0);
}

TEST(Conversion, AddressesAndStoredValue)
{
    std::string hex = Lines({HexRecord(4, 0, {0x08, 0x00}), HexRecord(0, 0x10, {1, 2, 3, 4}),
                             HexRecord(0, 0x20, {5, 6})});
    // Option numbers are hex: an image of 40 bytes from 08000000, with the check value at
    // 08000030, in the free space behind the data.
    Converted run(hex, {"-s", "8000000", "-k", "4", "-f", "8000030", "-l", "40"});
    ASSERT_EQ(run.c.status, 0) << run.c.err_text;
    EXPECT_EQ(run.c.base_address, 0x08000000u);
    EXPECT_EQ(run.c.has_data, 1);
    // Lowest and highest describe the data records and not the image: the image starts 10 bytes
    // lower, and the check value at 30 does not raise the highest address of 21.
    EXPECT_EQ(run.c.lowest_address, 0x08000010u);
    EXPECT_EQ(run.c.highest_address, 0x08000021u);
    EXPECT_EQ(run.c.image_size, 0x40u);
    EXPECT_EQ(run.c.stored_kind, VORLAXE_STORED_CHECK);
    EXPECT_EQ(run.c.stored_address, 0x08000030u);
    EXPECT_EQ(run.c.stored_width, 32u);
    // The value sits at image offset 30, which is 08000030 less the base 08000000. Reading it back
    // proves that the reported value is the one in the image.
    uint32_t in_image = 0;
    memcpy(&in_image, run.c.image + 0x30, 4); /* little-endian: the stored bytes */
    EXPECT_EQ(run.c.stored_value, in_image);

    // 1234 does not fit in 8 bits, so its low byte 34 is stored and reported. The run also reports
    // the value as too wide, which is why no status of 0 is asked for here.
    Converted forced(hex, {"-F", "8000010", "1234"}); /* -k 0: 8 bits */
    EXPECT_EQ(forced.c.stored_kind, VORLAXE_STORED_FORCED);
    EXPECT_EQ(forced.c.stored_width, 8u);
    EXPECT_EQ(forced.c.stored_value, 0x34u);

    // With no data record the base can come only from -s, here 100, and nothing is stored.
    Converted empty(Lines({HexRecord(1, 0, std::vector<uint8_t>{})}), {"-s", "100"});
    EXPECT_EQ(empty.c.has_data, 0);
    EXPECT_EQ(empty.c.base_address, 0x100u);
    EXPECT_EQ(empty.c.stored_kind, VORLAXE_STORED_NONE);
}

/* The entry point is the last start record's, of either type, and only
   one read in full gives one: a last record that does not read in full
   leaves none instead of an earlier one. */
TEST(Conversion, StartAddressOfTheLastStartRecord)
{
    const std::string linear = HexRecord(5, 0, {0x08, 0x00, 0x01, 0x01});
    // Segment 1234 and offset 0010 give the address 12340 + 10 = 12350.
    const std::string segment = HexRecord(3, 0, {0x12, 0x34, 0x00, 0x10});
    // The rows that end in VORLAXE_START_NONE put a good start record first and a faulty one last,
    // so falling back to the earlier one would show. The row with -s 100 stops on a fatal error,
    // yet must still report the start address. The lower-case row gives 12AB0 + CDEF = 1F89F.
    struct {
        const char *name;
        std::vector<std::string> lines, options;
        int kind;
        uint32_t segment, offset, address;
        int64_t line;
    } cases[] = {
        {"none", {kData}, {}, VORLAXE_START_NONE, 0, 0, 0, 0},
        {"type 05", {kData, linear}, {}, VORLAXE_START_LINEAR, 0, 0, 0x08000101, 2},
        {"type 03", {segment, kData}, {}, VORLAXE_START_SEGMENT, 0x1234, 0x10, 0x12350, 1},
        {"the last of both",
         {segment, kData, linear},
         {},
         VORLAXE_START_LINEAR,
         0,
         0,
         0x08000101,
         3},
        {"lower-case digits",
         {kData, ":0400000312abcdef80"},
         {},
         VORLAXE_START_SEGMENT,
         0x12AB,
         0xCDEF,
         0x12AB0 + 0xCDEF,
         2},
        {"after a fatal error",
         {kData, linear},
         {"-s", "100"},
         VORLAXE_START_LINEAR,
         0,
         0,
         0x08000101,
         2},
        {"last with a wrong checksum",
         {linear, kData, HexRecord(5, 0, {1, 2, 3, 4}, 1)},
         {"-c"},
         VORLAXE_START_NONE,
         0,
         0,
         0,
         0},
        {"last of count 03",
         {linear, HexRecord(5, 0, {1, 2, 3})},
         {},
         VORLAXE_START_NONE,
         0,
         0,
         0,
         0},
        {"last without its checksum",
         {linear, ":0400000512345678"},
         {},
         VORLAXE_START_NONE,
         0,
         0,
         0,
         0},
        {"last with a digit too many",
         {linear, HexRecord(5, 0, {1, 2, 3, 4}) + "0"},
         {},
         VORLAXE_START_NONE,
         0,
         0,
         0,
         0},
    };
    for (const auto &c : cases) {
        Converted run(Lines(c.lines), c.options);
        EXPECT_EQ(run.c.start_kind, c.kind) << c.name;
        EXPECT_EQ(run.c.start_segment, c.segment) << c.name;
        EXPECT_EQ(run.c.start_offset, c.offset) << c.name;
        EXPECT_EQ(run.c.start_address, c.address) << c.name;
        EXPECT_EQ(run.c.start_line, c.line) << c.name;
    }
}

/* Ranges carry the offsets of their records; a range is never joined
   across the start of another file; an overlap names what it wrote over. */
TEST(Conversion, MapOffsetsAndFiles)
{
    std::string first = Lines({HexRecord(0, 0, {1, 2}), HexRecord(0, 2, {3, 4})});
    std::string second = Lines({HexRecord(0, 4, {5, 6}), HexRecord(0, 1, {9})});
    // The second file starts at offset 32, the size of the first: two records of 15 characters,
    // each with its LF.
    Converted run(first + second, {}, {first.size()});
    ASSERT_EQ(run.c.status, 0) << run.c.err_text;
    // All lines are equally long, so the offsets are 0, 16, 32 and 48.
    int64_t line2 = (int64_t)HexRecord(0, 0, {1, 2}).size() + 1;
    int64_t line3 = (int64_t)first.size(), line4 = line3 + line2;
    struct Want {
        uint32_t kind, first, last;
        // Offsets name the start of a record's line, not of a byte. The earlier pair is -1 in a
        // data range, which wrote over nothing.
        int64_t line, first_offset, last_offset, earlier_first, earlier_last;
    };
    const std::vector<Want> want = {
        {VORLAXE_RANGE_DATA, 0, 3, 1, 0, line2, -1, -1},
        {VORLAXE_RANGE_DATA, 4, 5, 3, line3, line3, -1, -1}, /* the second file's own */
        {VORLAXE_RANGE_DATA, 1, 1, 4, line4, line4, -1, -1},
        {VORLAXE_RANGE_OVERLAP, 1, 1, 4, line4, line4, 0, line2},
    };
    // Stops on a wrong count, since the loop indexes both lists with the same i.
    ASSERT_EQ(run.c.range_count, want.size());
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(i);
        const vorlaxe_range &r = run.c.ranges[i];
        EXPECT_EQ(r.kind, want[i].kind);
        EXPECT_EQ(r.first, want[i].first);
        EXPECT_EQ(r.last, want[i].last);
        EXPECT_EQ(r.line, want[i].line);
        EXPECT_EQ(r.first_offset, want[i].first_offset);
        EXPECT_EQ(r.last_offset, want[i].last_offset);
        EXPECT_EQ(r.earlier_first, want[i].earlier_first);
        EXPECT_EQ(r.earlier_last, want[i].earlier_last);
    }
    /* Without the file start, the first three records are one range. */
    Converted joined(first + second, {});
    EXPECT_EQ(joined.c.ranges[0].last, 5u);

    vorlaxe_options options = VORLAXE_OPTIONS_INIT;
    // Set on the options directly, which Converted has no way to do; hence the plain call and the
    // free by hand below. Leaving out the map must change neither the image nor the diagnostics.
    options.no_map = 1;
    vorlaxe_conversion unmapped = VORLAXE_CONVERSION_INIT;
    std::string hex = first + second;
    vorlaxe_convert((const unsigned char *)hex.data(), hex.size(), &options, &unmapped);
    EXPECT_EQ(unmapped.range_count, 0u);
    EXPECT_EQ(unmapped.diagnostic_count, 1u); /* the overlap, still */
    EXPECT_EQ(std::string((const char *)unmapped.image, unmapped.image_size),
              std::string((const char *)joined.c.image, joined.c.image_size));
    vorlaxe_free_conversion(&unmapped);
}

/* Typed calls from several threads at once each get what a lone call
   gives: their own diagnostics, map and stored value. */
TEST(Conversion, ThreadsGetTheirOwnResults)
{
    // Serves both as input (hex, args) and as a place for what a run gave (the rest).
    struct Job {
        std::string hex;
        std::vector<std::string> args;
        std::string joined, image;
        size_t ranges = 0;
        uint32_t stored = 0;
    };
    std::vector<Job> jobs;
    for (int n = 0; n < 8; n++) {
        Job job;
        // Jobs differ in size, from 200 to 550 records, and in address and content, so results
        // mixed up between threads could not match. Records of 4 bytes start 3 apart, as at 0 and
        // 3, so each one after the first overlaps its predecessor by a byte.
        for (int r = 0; r < 200 + 50 * n; r++)
            job.hex += HexRecord(0, (unsigned)(0x100 * n + 3 * r), {n, r & 0xFF, 7, 9}) +
                       "\n"; /* one byte over the last */
        job.args = {"-p", std::to_string(n), "-k", "4", "-f", "0"};
        // Every second job also traces, so quiet and verbose runs go on side by side.
        if (n % 2)
            job.args.push_back("-v");
        jobs.push_back(job);
    }
    // Reads a shared job and writes only to the slot it was given, so the threads need no lock
    // among themselves. The strings are copied out before the conversion is freed at the end of
    // the call.
    auto run = [](const Job &job, Job *into) {
        Converted c(job.hex, job.args);
        into->joined = c.JoinedTexts();
        into->image = std::string((const char *)c.c.image, c.c.image_size);
        into->ranges = c.c.range_count;
        into->stored = c.c.stored_value;
    };
    // Sized at once and never grown, because the threads hold pointers to the elements.
    std::vector<Job> alone(jobs.size()), together(jobs.size());
    // The reference results are made one after another, before any thread starts.
    for (size_t i = 0; i < jobs.size(); i++)
        run(jobs[i], &alone[i]);
    std::vector<std::thread> threads;
    // std::cref passes the job without a copy; jobs therefore has to stay unchanged until the
    // joins below.
    for (size_t i = 0; i < jobs.size(); i++)
        threads.emplace_back(run, std::cref(jobs[i]), &together[i]);
    // Every slot is complete only after its thread has been joined, so nothing is compared before
    // this.
    for (std::thread &thread : threads)
        thread.join();
    for (size_t i = 0; i < jobs.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(together[i].joined, alone[i].joined);
        EXPECT_EQ(together[i].image, alone[i].image);
        EXPECT_EQ(together[i].ranges, alone[i].ranges);
        EXPECT_EQ(together[i].stored, alone[i].stored);
        // Makes sure that the comparison had something to compare, as two empty texts would be
        // equal as well.
        EXPECT_FALSE(alone[i].joined.empty()); /* overlaps, traces */
    }
}

/* A caller built against a header whose result ended earlier gets only
   what its size holds, and nothing leaks (the sanitizer preset). */
TEST(Conversion, AnOlderCallersSizeIsKept)
{
    struct Older {
        vorlaxe_conversion c;
        unsigned char guard[64];
    } older;
    // Fills the whole object with a known pattern, so that a write beyond the stated size shows
    // afterwards.
    memset(&older, 0x5A, sizeof older);
    // The only member given a value: the call has to learn from it that ranges and all behind it
    // do not exist for this caller, and cannot rely on the rest being zero.
    older.c.size = offsetof(vorlaxe_conversion, ranges);
    vorlaxe_options options;
    vorlaxe_options_init(&options);
    options.size = offsetof(vorlaxe_options, crc_poly); /* an older caller's options */
    std::string hex = Lines({kData, HexRecord(0, 0x10, {9})});
    // Returns 0 although the second record writes over address 10, as that is a warning.
    EXPECT_EQ(vorlaxe_convert((const unsigned char *)hex.data(), hex.size(), &options, &older.c),
              0);
    EXPECT_EQ(older.c.size, offsetof(vorlaxe_conversion, ranges));
    EXPECT_EQ(older.c.base_address, 0x10u);
    // The bytes from ranges to the end of the structure as they were before the call; they are
    // compared raw, padding included.
    unsigned char untouched[sizeof(vorlaxe_conversion) - offsetof(vorlaxe_conversion, ranges)];
    memset(untouched, 0x5A, sizeof untouched);
    EXPECT_EQ(memcmp((const char *)&older.c + offsetof(vorlaxe_conversion, ranges), untouched,
                     sizeof untouched),
              0);
    // The members past the stated size still hold the pattern, so freeing must respect the size as
    // well and not follow a pointer made of it. The second call checks that a freed result can be
    // freed again.
    vorlaxe_free_conversion(&older.c);
    vorlaxe_free_conversion(&older.c);
}

} // namespace
