/*
 * test_records.cpp - the record reader's behaviour through its two passes:
 * messages with their line numbers, addressing, the option-driven rules,
 * line cutting and CR LF, read errors.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "random32.h"
#include "records_support.h"

namespace {

std::string Lines(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

/* ------------------------------------------------------------------------
 * Messages of both passes, each with its line number
 * ---------------------------------------------------------------------- */

struct MessageCase {
    const char *name;
    std::string input;
    Configure configure;
    std::string scan;  /* pass 1 standard error */
    std::string place; /* pass 2 standard error */
};

void PrintTo(const MessageCase &c, std::ostream *out) { *out << c.name; }

class Messages : public testing::TestWithParam<MessageCase> {};

TEST_P(Messages, AsEachPassWritesThem)
{
    const MessageCase &c = GetParam();
    PassResult r = RunPasses(c.input, c.configure);
    EXPECT_EQ(r.scan_errors, c.scan) << c.name;
    EXPECT_EQ(r.place_errors, c.place) << c.name;
}

const auto verbose = [](ConversionSettings &options) { options.Verbose = true; };
const auto verify = [](ConversionSettings &options) { options.Verify_Checksums = true; };

INSTANTIATE_TEST_SUITE_P(
    Reader, Messages,
    testing::Values(
        MessageCase{"blank lines, then a line without colon", "\n\n\nxyz\n", nullptr,
                    "Error in line 4 of hex file\n",
                    "Error in line 4 of hex file\n0 byte length Data record ignored\n"},
        /* The bad line is handled with the previous record's fields, so its
           bytes are stored a second time over themselves. */
        MessageCase{"bad line after a data record", Lines({HexRecord(0, 0, {0x11, 0x22}), "zz"}),
                    nullptr, "Error in line 2 of hex file\n",
                    "Error in line 2 of hex file\nOverlapped record detected\n"
                    "Overlapped record detected\n"},
        /* Pass 2 starts with cleared fields too, not with those of pass 1's
           last line: that line's bytes do not land a second time. */
        MessageCase{"bad first line, a data record last",
                    Lines({"zz", HexRecord(0, 0, {0x11, 0x22})}), nullptr,
                    "Error in line 1 of hex file\n",
                    "Error in line 1 of hex file\n0 byte length Data record ignored\n"},
        MessageCase{"data byte and checksum that do not scan",
                    Lines({HexRecord(0, 0, {0x55}), ":02000100ZZ22xx"}), nullptr, "",
                    "ReadDataBytes: error in line 2 of hex file\n"
                    "Error in line 2 of hex file\n"},
        /* Two bytes short: one report for the first missing byte, then the
           loop ends; the missing checksum is the line error. */
        MessageCase{"data field shorter than its count", Lines({":04000000AABB"}), nullptr, "",
                    "ReadDataBytes: error in line 1 of hex file\n"
                    "Error in line 1 of hex file\n"},
        /* Fields of fewer digits than their width: header fields in both
           passes, a data byte and the checksum in pass 2; blanks before a
           whole field are no fault. */
        MessageCase{"data byte of one digit", Lines({":04001000013Z0304E2"}), nullptr, "",
                    "ReadDataBytes: error in line 1 of hex file\n"},
        MessageCase{"data bytes with signs", Lines({":04000000+1-1+1-1F2"}), nullptr, "",
                    "ReadDataBytes: error in line 1 of hex file\n"
                    "ReadDataBytes: error in line 1 of hex file\n"
                    "ReadDataBytes: error in line 1 of hex file\n"
                    "ReadDataBytes: error in line 1 of hex file\n"},
        MessageCase{"odd number of data digits", Lines({":040000000102030"}), nullptr, "",
                    "ReadDataBytes: error in line 1 of hex file\n"
                    "Error in line 1 of hex file\n"},
        MessageCase{"checksum of one digit", Lines({":0100000055A"}), nullptr, "",
                    "Error in line 1 of hex file\n"},
        MessageCase{"address with a 0x prefix", Lines({":040x100001020304E2"}), nullptr,
                    "Error in line 1 of hex file\n", "Error in line 1 of hex file\n"},
        MessageCase{"count with a sign", Lines({":+1000000055AA"}), nullptr,
                    "Error in line 1 of hex file\n", "Error in line 1 of hex file\n"},
        MessageCase{"blanks before whole fields", Lines({": 04 0010 00 01020304E2"}), nullptr, "",
                    ""},
        MessageCase{"extended address value of three digits",
                    Lines({HexRecord(0, 0, {1}), ":02000004 001F9"}), nullptr,
                    "Error in line 2 of hex file\n", "Error in line 2 of hex file\n"},
        MessageCase{"checksum error under -c", Lines({HexRecord(0, 0, {0x55}, 1)}), verify, "",
                    "Checksum error in record 1: should be AA\n"},
        MessageCase{"correct checksum under -c", Lines({HexRecord(0, 0, {0x55})}), verify, "", ""},
        MessageCase{"checksum error without -c", Lines({HexRecord(0, 0, {0x55}, 1)}), nullptr, "",
                    ""},
        MessageCase{"extended address record checksums",
                    Lines({HexRecord(4, 0, {0x00, 0x01}, 1), HexRecord(0, 0, {1}),
                           HexRecord(4, 0, {0x00, 0x01})}),
                    verify, "", "Checksum error in record 1: should be F9\n"},
        MessageCase{"overlap only where the byte was not the pad value",
                    Lines({HexRecord(0, 0, {0x11, 0xFF}), HexRecord(0, 0, {0x22, 0x33})}), nullptr,
                    "", "Overlapped record detected\n"},
        MessageCase{"pad value above FF: every byte overlaps", Lines({HexRecord(0, 0, {1, 2})}),
                    [](ConversionSettings &options) { options.Pad_Byte = 0x1FF; }, "",
                    "Overlapped record detected\nOverlapped record detected\n"},
        MessageCase{"zero-length data record", Lines({HexRecord(0, 0, {1}), HexRecord(0, 5, {})}),
                    nullptr, "", "0 byte length Data record ignored\n"},
        MessageCase{"unknown type, quiet", Lines({HexRecord(0, 0, {1}), HexRecord(6, 0, {})}),
                    nullptr, "", "Unknown record type\n"},
        MessageCase{"segment record after a linear one",
                    Lines({HexRecord(4, 0, {0x00, 0x01}), HexRecord(2, 0, {0x10, 0x00}, 1),
                           HexRecord(0, 0x10, {1})}),
                    verify, "Ignored extended segment address record 2\n", ""},
        MessageCase{"linear record after a segment one",
                    Lines({HexRecord(2, 0, {0x10, 0x00}), HexRecord(4, 0, {0x00, 0x01}, 1),
                           HexRecord(0, 0x10, {1})}),
                    verify, "Ignored extended linear address record 2\n", ""},
        MessageCase{"extended address value that does not scan",
                    Lines({HexRecord(0, 0, {1}), ":02000004zz"}), nullptr,
                    "Error in line 2 of hex file\n", "Error in line 2 of hex file\n"},
        MessageCase{"records skipped below an -s start, segment mode",
                    Lines({HexRecord(2, 0, {0x10, 0x00}), HexRecord(0, 0x10, {1}),
                           HexRecord(0, 0x30, {2})}),
                    [](ConversionSettings &options) {
                        options.Starting_Address_Set = true;
                        options.Starting_Address = 0x10020;
                    },
                    "", "Data record skipped at 1000:  10\n"},
        MessageCase{"records skipped below an -s start, linear mode",
                    Lines({HexRecord(0, 0x10, {1}), HexRecord(0, 0x30, {2})}),
                    [](ConversionSettings &options) {
                        options.Starting_Address_Set = true;
                        options.Starting_Address = 0x20;
                    },
                    "", "Data record skipped at       10\n"},
        MessageCase{
            "verbose trace, segment mode",
            Lines({HexRecord(2, 0, {0x10, 0x00}), HexRecord(0, 0x10, {0x55}), HexRecord(1, 0, {}),
                   HexRecord(3, 0, {0, 0, 0, 0}), HexRecord(5, 0, {0, 0, 0, 0}),
                   HexRecord(4, 0, {0x00, 0x01}), HexRecord(6, 0, {})}),
            verbose,
            "Extended Segment Address record: 1000\n"
            "Physical Address: 00010010\n"
            "Highest_Address: 00010010\n"
            "End of File record\n"
            "Start Segment Address record: ignored\n"
            "Start Linear Address record: ignored\n"
            "Ignored extended linear address record 6\n"
            "Unknown record type: 6 at 7\n",
            "Unknown record type\n"},
        MessageCase{"verbose trace, linear mode with floor and ceiling",
                    Lines({HexRecord(4, 0, {0x00, 0x01}), HexRecord(0, 0x10, {1}),
                           HexRecord(0, 0x2F, {2, 3}), HexRecord(0, 0x20, {4})}),
                    [](ConversionSettings &options) {
                        options.Verbose = true;
                        options.Floor_Address_Set = true;
                        options.Floor_Address = 0x10020;
                        options.Ceiling_Address_Set = true;
                        options.Ceiling_Address = 0x1002F;
                    },
                    "Extended Linear Address record: 0001\n"
                    "Physical Address: 00010000\n"
                    "Physical Address: 00010010\n"
                    "Discard physical address less than 00010020\n"
                    "Physical Address: 0001002F\n"
                    "Discard physical address more than 0001002F\n"
                    "Physical Address: 00010020\n"
                    "Highest_Address: 00010020\n",
                    "Data record skipped at    10010\nData record skipped at    1002F\n"},
        MessageCase{"floor limit wraps below the -s start", Lines({HexRecord(0, 0x300, {1})}),
                    [](ConversionSettings &options) {
                        options.Verbose = true;
                        options.Floor_Address_Set = true;
                        options.Floor_Address = 0x100;
                        options.Starting_Address = 0x200;
                    },
                    "Physical Address: 00000300\n"
                    "Discard physical address less than FFFFFF00\n",
                    "Data record skipped at      300\n"}),
    [](const testing::TestParamInfo<MessageCase> &param_info) {
        std::string name;
        for (const char *p = param_info.param.name; *p; p++)
            name += isalnum((unsigned char)*p) ? *p : '_';
        return name;
    });

/* ------------------------------------------------------------------------
 * Addressing and placement
 * ---------------------------------------------------------------------- */

TEST(RecordPlacement, SegmentAndLinearBases)
{
    /* Segment 1000 and offset 0010: 10010; one record runs on across a
       64 KiB boundary without wrapping. */
    PassResult seg = RunPasses(Lines({HexRecord(2, 0, {0x10, 0x00}), HexRecord(0, 0x0010, {0xA1}),
                                      HexRecord(0, 0xFFFF, {0xB1, 0xB2})}));
    EXPECT_EQ(seg.lowest, 0x10010u);
    EXPECT_EQ(seg.highest, 0x20000u);
    ASSERT_EQ(seg.image.size(), 0xFFF1u);
    EXPECT_EQ(seg.image[0], '\xA1');
    EXPECT_EQ(seg.image.substr(0xFFEF), Bytes({0xB1, 0xB2}));

    PassResult lin = RunPasses(Lines({HexRecord(4, 0, {0x00, 0x02}), HexRecord(0, 0x0004, {1, 2}),
                                      HexRecord(4, 0, {0x00, 0x03}), HexRecord(0, 0x0000, {3})}));
    EXPECT_EQ(lin.lowest, 0x20004u);
    EXPECT_EQ(lin.highest, 0x30000u);
    EXPECT_EQ(lin.image.substr(0, 2), Bytes({1, 2}));
    EXPECT_EQ(lin.image.back(), 3);
    EXPECT_EQ(lin.place_errors, "");
}

TEST(RecordPlacement, ConflictingModeKeepsTheFirstBase)
{
    /* The segment record is ignored in both passes: data stays on the
       linear base of 0001 0000. */
    PassResult r = RunPasses(Lines(
        {HexRecord(4, 0, {0x00, 0x01}), HexRecord(2, 0, {0x20, 0x00}), HexRecord(0, 0x10, {7})}));
    EXPECT_EQ(r.lowest, 0x10010u);
    EXPECT_EQ(r.image, Bytes({7}));
    EXPECT_EQ(r.reader.Address_Mode, ADDRESS_LINEAR);
}

TEST(RecordPlacement, RecordsAfterTheEndOfFileRecordArePlaced)
{
    PassResult r = RunPasses(
        Lines({HexRecord(0, 0, {0x55}), HexRecord(1, 0, {}), HexRecord(0, 1, {0x66})}));
    EXPECT_EQ(r.image, Bytes({0x55, 0x66}));
    EXPECT_EQ(r.lines, 3);
}

TEST(RecordPlacement, CeilingDiscardStillLowersTheStartAndIsPlaced)
{
    /* The ceiling drops the first record in pass 1, but it sets the lowest
       address and starts inside the image, so pass 2 places what fits. */
    PassResult r = RunPasses(
        Lines({HexRecord(0, 0x0, {1, 2, 3, 4, 5, 6, 7, 8}), HexRecord(0, 0x4, {9})}),
        [](ConversionSettings &options) {
            options.Ceiling_Address_Set = true;
            options.Ceiling_Address = 0x5;
        });
    EXPECT_EQ(r.kept, 1u);
    EXPECT_EQ(r.lowest, 0u);
    EXPECT_EQ(r.highest, 4u);
    EXPECT_EQ(r.image, Bytes({1, 2, 3, 4, 9}));
    EXPECT_EQ(r.place_errors, "Overlapped record detected\n");
}

TEST(RecordPlacement, RecordRunningPastTheImageEndLosesTheRestSilently)
{
    std::string input = Lines(
        {HexRecord(0, 0, {0xEE}),
         HexRecord(0, 0x10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})});
    PassResult r = RunPasses(input, [](ConversionSettings &options) {
        options.Verify_Checksums = true;
        options.Max_Length_Set = true;
        options.Max_Length = 0x11;
    });
    ASSERT_EQ(r.image.size(), 0x11u);
    EXPECT_EQ(r.image[0x10], 1);
    EXPECT_EQ(r.place_errors, "");
}

TEST(RecordPlacement, SwapWordwise)
{
    auto swap_from_zero = [](ConversionSettings &options) {
        options.Swap_Wordwise = true;
        options.Starting_Address_Set = true;
        options.Starting_Address = 0;
    };
    /* Offset 1, three bytes: they go to offsets 0, 3 and 2. */
    PassResult even = RunPasses(Lines({HexRecord(0, 1, {0xAA, 0xBB, 0xCC})}), swap_from_zero);
    EXPECT_EQ(even.image, Bytes({0xAA, 0xFF, 0xCC, 0xBB}));
    EXPECT_EQ(even.place_errors, "");

    /* Odd image length: the last offset's partner is past the end. */
    PassResult odd = RunPasses(Lines({HexRecord(0, 0, {0x11, 0x22, 0x33})}), swap_from_zero);
    EXPECT_EQ(odd.image, Bytes({0x22, 0x11, 0xFF}));
    EXPECT_EQ(odd.place_errors,
              "Data byte dropped in line 1: swapped offset 00000003 is past the image end\n");
}

TEST(RecordPlacement, WordAddresses)
{
    auto words = [](ConversionSettings &options) { options.Address_Alignment_Word = true; };
    PassResult one = RunPasses(
        Lines({HexRecord(0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})}), words);
    EXPECT_EQ(one.highest, 0x1Fu);
    ASSERT_EQ(one.image.size(), 32u);
    EXPECT_EQ(one.image.substr(0, 16),
              Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(one.image.substr(16), std::string(16, '\xFF'));

    /* Word address W lands at 2 * (W - lowest), with a type-04 record and
       before any: words 10 and 20 go to offsets 0 and 20. */
    for (bool with_linear_record : {false, true}) {
        std::string input = with_linear_record ? Lines({HexRecord(4, 0, {0x00, 0x01})}) : "";
        input += Lines({HexRecord(0, 0x10, {0xA1, 0xA2}), HexRecord(0, 0x20, {0xB1, 0xB2})});
        PassResult r = RunPasses(input, words);
        uint32_t base = with_linear_record ? 0x10000 : 0;
        EXPECT_EQ(r.highest, 2 * (base + 0x21) - (base + 0x10) + 1);
        ASSERT_EQ(r.image.size(), 0x24u) << with_linear_record;
        EXPECT_EQ(r.image.substr(0, 2), Bytes({0xA1, 0xA2})) << with_linear_record;
        EXPECT_EQ(r.image.substr(0x20, 2), Bytes({0xB1, 0xB2})) << with_linear_record;
        EXPECT_EQ(r.place_errors, "");
    }
}

/* "-1" scans to FFFFFFFF: the ceiling discards the record in pass 1, pass
   2 places its two bytes and reports the missing rest once. */
[[noreturn]] void PlaceRecordWithSignedCount()
{
    alarm(60);
    PassResult r = RunPasses(Lines({":-1000000AABB", HexRecord(0, 0x0F, {0x42})}),
                             [](ConversionSettings &options) {
                                 options.Ceiling_Address_Set = true;
                                 options.Ceiling_Address = 0x0F;
                             });
    bool ok = r.image.size() == 0x10 && r.image.substr(0, 3) == Bytes({0xAA, 0xBB, 0xFF}) &&
              r.image[0x0F] == 0x42 &&
              r.place_errors == "Error in line 1 of hex file\n" /* the count "-1" */
                                "ReadDataBytes: error in line 1 of hex file\n"
                                "Error in line 1 of hex file\n";
    fprintf(stderr, "%s", ok ? "placed as expected" : r.place_errors.substr(0, 200).c_str());
    _exit(ok ? 0 : 1);
}

TEST(RecordPlacement, CountMadeBySignStopsAtTheEndOfTheText)
{
    /* A reader that went on would loop four billion times: a child with a
       time limit turns that into a failure rather than a hang. */
    EXPECT_EXIT(PlaceRecordWithSignedCount(), testing::ExitedWithCode(0), "placed as expected");
}

TEST(RecordPlacement, EmptyInput)
{
    PassResult r = RunPasses("");
    EXPECT_EQ(r.lowest, 0xFFFFFFFFu);
    EXPECT_EQ(r.highest, 0u);
    EXPECT_EQ(r.kept, 0u);
    EXPECT_EQ(r.lines, 0);
    EXPECT_EQ(
        RunPasses("", [](ConversionSettings &options) { options.Address_Alignment_Word = true; })
            .highest,
        2u);
}

/* ------------------------------------------------------------------------
 * Lines: pieces, one-character lines, CR LF, NUL
 * ---------------------------------------------------------------------- */

TEST(RecordLines, LongLinesArePiecesThatCountAsLines)
{
    struct {
        size_t length;   /* characters of the long line before its LF */
        int record_line; /* line number of the record after it */
        const char *scan;
    } cases[] = {
        {1022, 2, "Error in line 1 of hex file\n"}, /* 1022 + LF: one piece */
        {1023, 3, "Error in line 1 of hex file\n"}, /* the LF alone: passed over */
        {2500, 4,
         "Error in line 1 of hex file\nError in line 2 of hex file\n"
         "Error in line 3 of hex file\n"},
    };
    for (const auto &c : cases) {
        std::string input = std::string(c.length, 'x') + "\n" + HexRecord(0, 0, {0x55}, 1) + "\n";
        for (const char *end : {"\n", "\r\n"}) {
            std::string text;
            for (char ch : input)
                text += ch == '\n' ? std::string(end) : std::string(1, ch);
            PassResult r = RunPasses(text, verify);
            EXPECT_EQ(r.scan_errors, c.scan) << c.length << (end[1] ? " CRLF" : " LF");
            EXPECT_EQ(r.lines, c.record_line) << c.length;
            EXPECT_NE(r.place_errors.find("Checksum error in record " +
                                          std::to_string(c.record_line) + ":"),
                      std::string::npos)
                << c.length;
            EXPECT_EQ(r.image, Bytes({0x55}));
        }
    }
}

TEST(RecordLines, CrLfFileConvertsLikeItsLfTwin)
{
    /* Blank lines, one-character lines, odd lines, a last line without LF,
       a line whose CR LF straddles the 1023-character cut, and enough
       records to cross the input's block boundaries. */
    std::string lf = "\n\n:\n \n" + HexRecord(4, 0, {0x00, 0x00}) + "\nxx\n" +
                     std::string(1022, 'y') + "\n" + std::string(1023, 'z') + "\n";
    for (unsigned i = 0; i < 120000; i++) {
        if (i % 4096 == 0) /* a new 64 KiB page: no record overlaps */
            lf += HexRecord(4, 0, {0, int(i / 4096)}) + "\n";
        lf += HexRecord(0, (i * 16) & 0xFFFF, {int(i), int(i >> 8), 3, 4, 5, 6, 7, 8},
                        i % 997 == 0) +
              (i % 5000 == 0 ? "\n\n" : "\n");
    }
    lf += HexRecord(0, 0x10, {0x99}) + " trailing\n" + HexRecord(0, 0x11, {0x98});
    std::string crlf;
    for (char ch : lf)
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    ASSERT_GT(crlf.size(), 3u << 20);

    PassResult a = RunPasses(lf, verify);
    PassResult b = RunPasses(crlf, verify);
    EXPECT_EQ(a.scan_errors, b.scan_errors);
    EXPECT_EQ(a.place_errors, b.place_errors);
    EXPECT_EQ(a.image, b.image);
    EXPECT_EQ(a.lines, b.lines);
    EXPECT_EQ(a.lowest, 0u);
    EXPECT_EQ(a.image.size(), 119999u * 16 + 8);
    EXPECT_NE(a.place_errors.find("Checksum error in record"), std::string::npos);
}

/* Some exporters end lines with a CR alone: a run of CRs, with one LF
   after it, ends a line, so such a file reads line for line like its LF
   twin (a run of CRs is one line end, so a blank line there is none). */
TEST(RecordLines, CrsEndALine)
{
    const std::string lf = HexRecord(4, 0, {0x08, 0x00}) + "\n" + HexRecord(0, 0, {0x12, 0x34}) +
                           "\n" + HexRecord(0, 2, {0x56}) + "\n" + HexRecord(1, 0, {}) + "\n";
    for (const char *end : {"\r", "\r\n", "\r\r\n", "\r\r"}) {
        SCOPED_TRACE(testing::PrintToString(end));
        std::string file;
        for (char c : lf)
            file += c == '\n' ? std::string(end) : std::string(1, c);
        PassResult a = RunPasses(
            lf, [](ConversionSettings &options) { options.Verify_Checksums = true; });
        PassResult b = RunPasses(
            file, [](ConversionSettings &options) { options.Verify_Checksums = true; });
        EXPECT_EQ(b.image, Bytes({0x12, 0x34, 0x56}));
        EXPECT_EQ(b.image, a.image);
        EXPECT_EQ(b.lines, a.lines);
        EXPECT_EQ(b.scan_errors, a.scan_errors);
        EXPECT_EQ(b.place_errors, a.place_errors);
    }
    /* "\r\r" is one line end, not an empty line in between: line 5 has the
       junk. */
    PassResult r = RunPasses(HexRecord(0, 0, {0x12}) + "\r\r" + HexRecord(0, 1, {0x34}) +
                             "\rjunk\n");
    EXPECT_EQ(r.image, Bytes({0x12, 0x34}));
    EXPECT_EQ(r.lines, 3);
    EXPECT_EQ(r.place_errors.substr(0, 28), "Error in line 3 of hex file\n");
}

TEST(RecordLines, NulEndsTheLineText)
{
    std::string line = HexRecord(0, 0, {0x12});
    PassResult r = RunPasses(line + std::string("\0 9\n", 4) + std::string(":\0zz\n", 5) +
                                 std::string("\0\n", 2),
                             verify);
    EXPECT_EQ(r.image, Bytes({0x12}));
    /* ":" then NUL is a one-character line; a NUL first is an empty one. */
    EXPECT_EQ(r.scan_errors, "Error in line 3 of hex file\n");
    /* the empty line is handled with the first line's fields */
    EXPECT_EQ(r.place_errors, "Error in line 3 of hex file\nOverlapped record detected\n");
    EXPECT_EQ(r.lines, 3);
}

/* A file whose reads fail at byte Fail_At of every pass (a bad sector),
   from pass Failing_Pass on: the bytes before it read as they should. */
struct FailingFile {
    std::string bytes;
    size_t fail_at;
    int failing_pass; /* 1: both passes fail, 2: only the second */
    size_t position = 0;
    int pass = 1;
};

ssize_t ReadFailing(void *cookie, char *into, size_t size)
{
    FailingFile *f = (FailingFile *)cookie;
    if (f->pass >= f->failing_pass && f->position >= f->fail_at) {
        errno = EIO;
        return -1;
    }
    size_t end = f->pass >= f->failing_pass ? std::min(f->fail_at, f->bytes.size())
                                            : f->bytes.size();
    size_t n = std::min(size, end - std::min(end, f->position));
    memcpy(into, f->bytes.data() + f->position, n);
    f->position += n;
    return (ssize_t)n;
}

int SeekFailing(void *cookie, off64_t *offset, int whence)
{
    FailingFile *f = (FailingFile *)cookie;
    if (whence != SEEK_SET || *offset != 0)
        return -1;
    f->position = 0;
    f->pass++; /* the run rewinds once, between the passes */
    return 0;
}

/* A read error ends the run, once reported, in whichever pass it comes,
   also when both passes fail at the same byte and so count the same lines. */
TEST(RecordLines, ReadErrorEndsTheRun)
{
    for (int failing_pass : {1, 2}) {
        SCOPED_TRACE(failing_pass == 1 ? "both passes fail" : "pass 2 fails");
        std::string records = Lines({HexRecord(0, 0, {1, 2, 3, 4}), HexRecord(0, 4, {5, 6, 7, 8})});
        FailingFile file{records + Lines({HexRecord(0, 8, {9, 10})}), records.size(), failing_pass};
        cookie_io_functions_t io = {ReadFailing, nullptr, SeekFailing, nullptr};
        FILE *stream = fopencookie(&file, "rb", io);
        ASSERT_NE(stream, nullptr);

        TestRun run = NewTestRun();
        ASSERT_TRUE(run);
        BeginTestRun(run.get(), nullptr);
        RunReader *reader = &run->Reader;
        RecordInput source = {};
        source.File = stream;
        source.Files = SystemFiles();
        ASSERT_TRUE(OpenRecordInput(reader, &source));
        bool ended = false;
        try {
            ScanRecords(reader);
            MakeImageBetweenPasses(run.get());
            rewind(stream);
            PlaceRecords(reader);
        } catch (const FatalRunError &) {
            ended = true;
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(TakeErr(run.get()), "Error occurred while reading from file\n");
        CloseRecordInput(reader);
        fclose(stream);
        free(run->State.Memory_Block);
        run->State.Memory_Block = nullptr;
    }
}

/* Past 2^31 lines the counter goes on (it used to overflow, which is
   undefined; the sanitizer build aborts on it) and messages give the true
   line. */
TEST(RecordLines, LineCounterPastItsOldLimit)
{
    TestRun run = NewTestRun();
    ASSERT_TRUE(run);
    BeginTestRun(run.get(), nullptr);
    RecordReaderState *reader = &run->Reader;
    BeginRecordPass(reader, PASS_SCAN);
    reader->Line_Number = INT32_MAX;
    HandleRecordLine(reader, PASS_SCAN, "zz", 2, true, true);
    EXPECT_EQ(TakeErr(run.get()), "Error in line 2147483648 of hex file\n");
    EXPECT_EQ(reader->Line_Number, (int64_t)INT32_MAX + 1);
}

/* A pass's reading of a file is the same however it was cut into readers
   (chunks, the serial rest, pieces shorter than a block, reads of any
   size), and changes with any one byte, with a byte moved, and with the
   length (a zero byte added). */
TEST(RecordLines, ReadingIsTheSameHoweverThePassCutsIt)
{
    Random32 random(30);
    auto reading = [&](const std::string &bytes, unsigned readers) {
        std::vector<size_t> cuts = {0, bytes.size()};
        for (unsigned k = 1; k < readers; k++)
            cuts.push_back(bytes.empty() ? 0 : random() % (bytes.size() + 1));
        std::sort(cuts.begin(), cuts.end());
        PassReading pass = {};
        for (size_t k = 0; k + 1 < cuts.size(); k++) {
            InputDigest digest;
            BeginDigest(&digest, cuts[k]);
            for (size_t at = cuts[k]; at < cuts[k + 1];) {
                size_t n = std::min<size_t>(cuts[k + 1] - at, 1 + random() % 19);
                DigestBytes(&digest, bytes.data() + at, n);
                at += n;
            }
            JoinReading(&pass, &digest);
        }
        FinishReading(&pass);
        return pass;
    };
    for (int round = 0; round < 2000; round++) {
        std::string bytes(random() % 90, '\0');
        for (char &c : bytes)
            c = (char)(random() % 4 ? random() : 0);
        PassReading whole = reading(bytes, 1);
        PassReading cut = reading(bytes, 1 + random() % 12);
        ASSERT_TRUE(SameReading(&whole, &cut)) << HexDump(bytes);
        std::string longer = bytes + std::string(1, '\0');
        PassReading grown = reading(longer, 1 + random() % 4);
        ASSERT_FALSE(SameReading(&whole, &grown)) << HexDump(bytes);
        if (bytes.size() < 2)
            continue;
        std::string changed = bytes;
        size_t at = random() % bytes.size();
        changed[at] = (char)(changed[at] ^ (1 + random() % 255));
        PassReading other = reading(changed, 1 + random() % 12);
        ASSERT_FALSE(SameReading(&whole, &other)) << HexDump(bytes) << " at " << at;
        std::string moved = bytes;
        std::swap(moved[0], moved[moved.size() - 1]);
        if (moved != bytes) {
            PassReading swapped = reading(moved, 1 + random() % 12);
            ASSERT_FALSE(SameReading(&whole, &swapped)) << HexDump(bytes);
        }
    }
}

} // namespace
