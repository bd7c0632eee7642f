/*
 * test_crc_names.cpp - the CRCs by name: the catalogue made from CRC
 * list.txt, the typed parse of --crc=NAME and --crc-at-end (what the npm
 * package's convert() calls), and where --crc-at-end stores its value.
 *
 * Every row is computed through the check step and held to its check value
 * and to the bit-by-bit model, so a row of the list with a wrong check
 * value, or a generator that shifts a column, fails here.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "crc_catalogue.h"
#include "crc_model.h"
#include "hex_records.h"
#include "program_run.h"
#include "vorlaxe.h"

namespace {

const std::string kUsage = ReadFileBytes(std::string(VORLAXE_TEST_DATA) +
                                         "/cli/cases/no_arguments/stderr");

struct Outcome {
    int status = 0;
    bool parse_refused = false;
    std::string image, err;
    int32_t stored_kind = 0;
    uint32_t stored_address = 0, stored_value = 0;
    std::vector<int> codes;
};

/* The typed parse of args, then (unless refused) the typed call. */
Outcome Convert(const std::string &hex, const std::vector<std::string> &args)
{
    std::vector<const char *> argv;
    for (const std::string &arg : args)
        argv.push_back(arg.c_str());
    vorlaxe_options options = VORLAXE_OPTIONS_INIT;
    vorlaxe_conversion c = VORLAXE_CONVERSION_INIT;
    Outcome run;
    if (vorlaxe_parse_options((int)argv.size(), argv.data(), &options, &c) != 0)
        run.parse_refused = true;
    else
        vorlaxe_convert((const unsigned char *)hex.data(), hex.size(), &options, &c);
    run.status = c.status;
    run.image = c.image ? std::string((const char *)c.image, c.image_size) : "";
    run.err = c.err_text ? c.err_text : "";
    run.stored_kind = c.stored_kind;
    run.stored_address = c.stored_address;
    run.stored_value = c.stored_value;
    for (size_t i = 0; i < c.diagnostic_count; i++)
        run.codes.push_back(c.diagnostics[i].code);
    vorlaxe_free_conversion(&c);
    return run;
}

/* "123456789" at 0..8 and nothing else: the image is exactly the digits. */
const std::string kDigits = HexRecord(0, 0, {'1', '2', '3', '4', '5', '6', '7', '8', '9'}) + "\n" +
                            HexRecord(1, 0, {}) + "\n";

std::string Lower(std::string text)
{
    for (char &c : text)
        c = (char)tolower((unsigned char)c);
    return text;
}

TEST(CrcNames, EveryRowStoresItsCheckValueThroughTheCheckStep)
{
    size_t count = 0;
    const vorlaxe_crc *rows = vorlaxe_crc_catalogue(&count);
    ASSERT_GE(count, 60u);
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    for (size_t i = 0; i < count; i++) {
        const vorlaxe_crc &row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.check, ModelCrc((int)row.width, row.poly, row.init, row.refin != 0,
                                      row.refout != 0, row.xorout, digits, sizeof digits));
        /* By an other name in lower case where it has one: the name the
           lookup must find, whatever its case. */
        std::string name = Lower(row.aliases[0] ? row.aliases[0] : row.name);
        EXPECT_EQ(vorlaxe_crc_find(name.c_str()), &row);
        Outcome run = Convert(kDigits, {"--crc=" + name, "--crc-at-end"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.stored_address, 9u);
        EXPECT_EQ(run.stored_value, row.check);
        EXPECT_EQ(run.image.substr(0, 9), "123456789");
        EXPECT_EQ(run.image.size(), 9 + row.width / 8);
    }
}

TEST(CrcNames, SetCrcFillsTheOptionsAsTheRowsArgumentsWould)
{
    vorlaxe_options by_name = VORLAXE_OPTIONS_INIT;
    by_name.pad_byte = 0x12; /* not the function's to touch */
    ASSERT_EQ(vorlaxe_options_set_crc(&by_name, "crc-16/modbus"), 0);
    vorlaxe_options by_letters = VORLAXE_OPTIONS_INIT;
    const char *args[] = {"-p", "12", "-k", "3", "-C", "8005", "FFFF", "t", "t", "0000"};
    ASSERT_EQ(vorlaxe_parse_options(10, args, &by_letters, nullptr), 0);
    EXPECT_EQ(memcmp(&by_name, &by_letters, sizeof by_name), 0);

    vorlaxe_options before = by_name;
    EXPECT_EQ(vorlaxe_options_set_crc(&by_name, "CRC-16/MODBUSX"), 1);
    EXPECT_EQ(vorlaxe_options_set_crc(&by_name, nullptr), 1);
    EXPECT_EQ(memcmp(&by_name, &before, sizeof by_name), 0) << "a refused name changes nothing";
}

/* The parse's refusals: each is the usage text, an unknown name with its
   nearest names before it. */
TEST(CrcNames, RefusedCombinationsAndNames)
{
    struct Case {
        std::vector<std::string> args;
        std::string message; /* before the usage text */
    } cases[] = {
        {{"--crc=CRC-32", "-k", "4"}, ""},
        {{"-k", "4", "--crc=CRC-32"}, ""},
        {{"--crc=CRC-32", "-C", "7", "0", "f", "f", "0"}, ""},
        {{"--crc=CRC-32", "--crc-at-end", "-f", "10"}, ""},
        {{"-r", "0", "8", "--crc=CRC-32", "--crc-at-end"}, ""},
        {{"--crc-at-end", "--crc=CRC-32", "-F", "0", "1"}, ""},
        {{"--crc-at-end"}, ""}, /* no method: not the 8-bit checksum of -k's default */
        {{"--crc-at-end", "-f", "0"}, ""},
        {{"--crc"}, ""}, /* its value would be the file name */
        {{"--crcx=CRC-32"}, ""},
        {{"--crc=CRC-16/XMODEN"},
         "Unknown CRC CRC-16/XMODEN; closest: CRC-16/XMODEM, "
         "CRC-16/I-CODE, CRC-16/MODBUS.\n"},
        /* Ties go to the one listed first: CRC-32 (of CRC-32/ISO-HDLC) is as
           near as these, but later. */
        {{"--crc", "crc-32x"}, "Unknown CRC crc-32x; closest: CRC-32Q, CRC-32D, CRC-32C.\n"},
        {{"--crc="}, "Unknown CRC ; closest: ARC, X-25, XFER.\n"}, /* the shortest */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Outcome run = Convert(kDigits, c.args);
        EXPECT_TRUE(run.parse_refused);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message + kUsage);
        EXPECT_EQ(run.codes.front(), c.message.empty() ? VORLAXE_E_USAGE : VORLAXE_E_UNKNOWN_CRC);
    }
}

TEST(CrcNames, VectorCallKeepsTheLetterOptionsAlone)
{
    const char *args[] = {"--crc=CRC-32"};
    vorlaxe_result r;
    vorlaxe_convert_buffer((const unsigned char *)kDigits.data(), kDigits.size(), 1, args, &r);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::string(r.err_text), kUsage);
    vorlaxe_free_result(&r);
}

/* Where --crc-at-end stores, against the same value stored with -f and -r
   given by hand. */
TEST(CrcNames, CheckAtEndPlacesTheValueInTheLastBytesOfTheImage)
{
    /* Data at 1000..1003 and 1008..1009. */
    const std::string hex = HexRecord(0, 0x1000, {1, 2, 3, 4}) + "\n" +
                            HexRecord(0, 0x1008, {5, 6}) + "\n" + HexRecord(1, 0, {}) + "\n";
    struct Case {
        std::vector<std::string> at_end, by_hand;
        size_t image_size;
    } cases[] = {
        /* The slot of -s and -l; -m fills after it. */
        {{"-s", "F00", "-l", "200", "-m", "400"},
         {"-s", "F00", "-l", "200", "-m", "400", "-f", "10FC", "-r", "F00", "10FB"},
         0x400},
        /* -l alone: the slot starts at the data. */
        {{"-l", "20", "-E", "1"},
         {"-l", "20", "-E", "1", "-f", "101C", "-r", "1000", "101B"},
         0x20},
        /* Without -l the value follows the last data byte. */
        {{}, {"-l", "E", "-f", "100A", "-r", "1000", "1009"}, 14},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.at_end));
        std::vector<std::string> at_end = c.at_end, by_hand = c.by_hand;
        at_end.insert(at_end.end(), {"--crc=CRC-32/MPEG-2", "--crc-at-end"});
        by_hand.insert(by_hand.end(), {"-k", "4", "-C", "04C11DB7", "FFFFFFFF", "f", "f", "0"});
        Outcome named = Convert(hex, at_end), manual = Convert(hex, by_hand);
        EXPECT_EQ(named.status, 0) << named.err;
        EXPECT_EQ(named.stored_kind, VORLAXE_STORED_CHECK);
        EXPECT_EQ(named.image.size(), c.image_size);
        EXPECT_EQ(HexDump(named.image), HexDump(manual.image));
        EXPECT_EQ(named.err, manual.err);
    }
}

TEST(CrcNames, CheckAtEndNeverOverwritesData)
{
    /* The data's last bytes are the slot's last bytes: nothing stored, an
       error; also where the overwritten bytes hold the pad value, which
       the last data byte being among them gives away. */
    for (int last : {0x55, 0xFF}) {
        const std::string hex = HexRecord(0, 0, {1, 2, 3, last}) + "\n" + HexRecord(1, 0, {}) +
                                "\n";
        Outcome run = Convert(hex, {"-l", "4", "--crc=CRC-16/ARC", "--crc-at-end"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.stored_kind, VORLAXE_STORED_NONE);
        EXPECT_EQ(HexDump(run.image), HexDump(std::string("\x01\x02\x03", 3) + (char)last));
        EXPECT_EQ(run.err, "Check value not stored: data in its place at the end of the image "
                           "(00000002-00000003); give the image room with -l\n");
    }
    /* Data past the slot (skipped) leaves the pad bytes at its end free. */
    const std::string past = HexRecord(0, 0, {1}) + "\n" + HexRecord(0, 0x100, {2}) + "\n" +
                             HexRecord(1, 0, {}) + "\n";
    Outcome run = Convert(past, {"-l", "10", "--crc=CRC-8", "--crc-at-end"});
    EXPECT_EQ(run.stored_address, 0xFu);
    EXPECT_EQ(run.codes, (std::vector<int>{VORLAXE_W_RECORD_SKIPPED}));
    /* A slot smaller than the value. */
    run = Convert(kDigits, {"-l", "1", "--crc=CRC-16/ARC", "--crc-at-end"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.codes.back(), VORLAXE_E_CHECK_OUTSIDE);
}

} // namespace
