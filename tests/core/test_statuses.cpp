/*
 * test_statuses.cpp - what a run's status says about its input: bad input
 * that the run still converts (malformed lines, records run together,
 * ignored address records, a value that could not be stored) ends with 1
 * after writing the image; warnings the format rules mean (overlaps,
 * skipped and zero-length records, checksums without -c) stay 0. The tool
 * and the library alike.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex_records.h"
#include "program_run.h"
#include "vorlaxe.h"

namespace {

// One row drives both the tool run and the library call, so its expectations must hold for both.
// Rows are filled by position, so a change in field order must be repeated in the table.
struct StatusCase {
    const char *name;
    std::string hex;
    // One element per argument, so an option and its value stay separate, as in {"-k", "4"}.
    std::vector<std::string> options;
    int status;
    const char *err;   /* standard error, whole */
    // Two digits per byte, so "11FF3344" stands for four bytes; "" means an image of no bytes.
    const char *image; /* the output, in hex */
};

const std::vector<StatusCase> &Cases(void)
{
    // The image starts at the lowest address with data: the garbled record sits at 0020, yet its
    // four bytes come first, with FF where ZZ could not be read. In the overlap row both records
    // are at address 0, and the later 22 replaces 11. The record :0100000011EF sums to 101 hex
    // instead of a multiple of 100, which goes unreported without -c.
    static const std::vector<StatusCase> cases = {
        {"garbled data field",
         ":0400200011ZZ3344AA\n",
         {},
         1,
         "ReadDataBytes: error in line 1 of hex file\n",
         "11FF3344"},
        {"a text file",
         "hello world\nthis is text\n",
         {},
         1,
         "Error in line 1 of hex file\nError in line 2 of hex file\nNo data records found in the "
         "input file.\n"
         "Error in line 1 of hex file\n0 byte length Data record ignored\n"
         "Error in line 2 of hex file\n0 byte length Data record ignored\n",
         ""},
        {"ignored address record",
         ":020000021000EC\n:020000040800F2\n:0100000011EE\n",
         {},
         1,
         "Ignored extended linear address record 2\n",
         "11"},
        {"CR-only line ends",
         ":020000040800F2\r:0100000011EE\r:0100010022DC\r:00000001FF\r",
         {},
         0,
         "",
         "1122"},
        {"two records on a line",
         ":0100000011EE:0100010022DC\n",
         {},
         1,
         "Error in line 1 of hex file\n",
         "11"},
        {"end-of-file record joined to the next file",
         ":0100000011EE\n:00000001FF:020000040800F2\n:0100000033CC\n",
         {},
         1,
         "Error in line 2 of hex file\nOverlapped record detected\n",
         "33"},
        {"text after a blank",
         ":0100000011EE  ; note\n",
         {},
         1,
         "Error in line 1 of hex file\n",
         "11"},
        {"blanks after a record", ":0100000011EE  \t\n", {}, 0, "", "11"},
        {"address record of count 4 under -c: no new message",
         ":0400000400010000F7\n:0100000011EE\n",
         {"-c"},
         1,
         "Checksum error in record 1: should be F7\nChecksum error detected.\n",
         "11"},
        {"check address outside",
         ":0100000011EE\n",
         {"-k", "4", "-f", "0"},
         1,
         "Force/Check address outside of memory range\n",
         "11"},
        {"forced value with a method that has no size",
         ":0400000001020304F2\n",
         {"-F", "0", "12", "-k", "4"},
         1,
         "Forced value not stored: -k 4 gives it no size (0, 1 or 2 for 8, 16 or 32 bits)\n",
         "01020304"},
        {"check with no method",
         ":0400000001020304F2\n",
         {"-f", "0", "-k", "FFFFFFFF"},
         1,
         "Check value not stored: -k -1 selects no check method (0 to 5)\n",
         "01020304"},
        /* Meant by the format rules and the options: status 0. */
        {"overlap", ":0100000011EE\n:0100000022DD\n", {}, 0, "Overlapped record detected\n", "22"},
        {"skipped record",
         ":0100000011EE\n:0100100022CD\n",
         {"-s", "10"},
         0,
         "Data record skipped at        0\n",
         "22"},
        {"zero-length and unknown records",
         ":0100000011EE\n:00000000FF\n:0100000011EF\n:00000007F9\n",
         {},
         0,
         "0 byte length Data record ignored\nOverlapped record detected\nUnknown record type\n",
         "11"},
        {"checksum error without -c", ":0100000011EF\n", {}, 0, "", "11"},
        {"no data records",
         ":00000001FF\n",
         {},
         0,
         "No data records found in the input file.\n",
         ""},
    };
    return cases;
}

TEST(Statuses, ToolAndLibrary)
{
    for (const StatusCase &c : Cases()) {
        // All rows share the same assertions, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        ScratchFolder scratch("status");
        scratch.Write("app.hex", c.hex);
        // Only the tool gets -b; the library call below takes the row's options alone. The input
        // name goes last, after the options.
        std::vector<std::string> argv = {VORLAXE_TOOL, "-b"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back("app.hex");
        ProgramRun run = RunProgram(argv, scratch.dir);
        // EXPECT lets the remaining comparisons and rows run after a mismatch.
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(HexDump(scratch.Read("app.bin")),
                  c.image); /* written also when the status is 1 */

        // These pointers borrow the strings in the static table, which outlive the call.
        std::vector<const char *> options;
        for (const std::string &option : c.options)
            options.push_back(option.c_str());
        vorlaxe_result r;
        // The same bytes go in from memory, with their length given explicitly. A row without
        // options passes a count of 0.
        vorlaxe_convert_buffer((const unsigned char *)c.hex.data(), c.hex.size(),
                               (int)options.size(), options.data(), &r);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(std::string(r.err_text), c.err);
        // Stops the test before a null pointer reaches the string constructor. Rows expecting an
        // empty image need a non-null pointer too.
        ASSERT_NE(r.image, nullptr);
        // The explicit size keeps zero bytes in the image from ending the string early.
        EXPECT_EQ(HexDump(std::string((const char *)r.image, r.image_size)), c.image);
        // Comes after the last use of err_text and image, since both are read through r.
        vorlaxe_free_result(&r);
    }
}

} // namespace
