/*
 * test_merge.cpp - several inputs into one image (vorlaxe_convert_inputs):
 * each input's bytes where that input alone puts them, whatever the
 * inputs before it left in force; the options over the merged image; the
 * messages named by their input, and the pairs of records that write
 * over each other, within an input or across two.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex_records.h"
#include "vorlaxe.h"

namespace {

struct Input {
    std::string name, hex;
};

/* The lines joined with LF, each ended by one. */
std::string Lines(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

/* One typed call, over the inputs as a merge or over one text alone. */
struct Result {
    vorlaxe_conversion c = VORLAXE_CONVERSION_INIT;
    Result(const std::vector<Input> &inputs, const vorlaxe_options &options)
    {
        std::vector<vorlaxe_input> given;
        for (const Input &input : inputs)
            given.push_back(
                {input.name.c_str(), (const unsigned char *)input.hex.data(), input.hex.size()});
        int status = vorlaxe_convert_inputs(given.data(), given.size(), &options, &c);
        EXPECT_EQ(status, c.status);
    }
    Result(const std::string &hex, const vorlaxe_options &options)
    {
        vorlaxe_convert((const unsigned char *)hex.data(), hex.size(), &options, &c);
    }
    ~Result() { vorlaxe_free_conversion(&c); }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
    std::string Image() const { return std::string((const char *)c.image, c.image_size); }
    std::string Err() const { return c.err_text ? c.err_text : ""; }
};

vorlaxe_options Options(void (*set)(vorlaxe_options &) = nullptr)
{
    vorlaxe_options options = VORLAXE_OPTIONS_INIT;
    if (set)
        set(options);
    return options;
}

/* Each input converted alone lies in the merged image where its data
   ranges say (under -a its words at twice their word address, as alone),
   every byte no input wrote is pad, and the merged map names each range's
   input. */
void ExpectEachInputAlone(const std::vector<Input> &inputs, const vorlaxe_options &options)
{
    Result merged(inputs, options);
    ASSERT_EQ(merged.c.status, 0) << merged.Err();
    ASSERT_NE(merged.c.image, nullptr);
    std::string image = merged.Image();
    std::vector<bool> covered(image.size());
    for (size_t i = 0; i < inputs.size(); i++) {
        SCOPED_TRACE(inputs[i].name);
        Result alone(inputs[i].hex, options);
        ASSERT_EQ(alone.c.status, 0) << alone.Err();
        uint64_t scale = options.word_addresses ? 2 : 1;
        int64_t moved = (int64_t)scale * ((int64_t)alone.c.base_address - merged.c.base_address);
        for (size_t r = 0; r < alone.c.range_count; r++) {
            const vorlaxe_range &range = alone.c.ranges[r];
            if (range.kind != VORLAXE_RANGE_DATA)
                continue;
            size_t from = range.first - alone.c.base_address, length = range.last - range.first + 1;
            int64_t to = moved + (int64_t)from;
            ASSERT_GE(to, 0);
            ASSERT_LE((uint64_t)to + length, image.size());
            EXPECT_EQ(HexDump(image.substr((size_t)to, length)),
                      HexDump(alone.Image().substr(from, length)));
            for (size_t k = 0; k < length; k++)
                covered[(size_t)to + k] = true;
        }
    }
    for (size_t k = 0; k < image.size(); k++) {
        if (!covered[k]) {
            ASSERT_EQ((uint8_t)image[k], 0xFF) << "offset " << k;
        }
    }
    for (size_t r = 0; r < merged.c.range_count; r++)
        EXPECT_LT(merged.c.ranges[r].file, inputs.size());
}

const std::string kEnd = HexRecord(1, 0, std::vector<uint8_t>{});

TEST(Merge, EachInputLandsWhereItAloneDoes)
{
    const std::vector<uint8_t> vectors(16, 0xB0), code(16, 0xA9);
    struct {
        const char *name;
        void (*set)(vorlaxe_options &);
        std::vector<Input> inputs;
    } rows[] = {
        /* The application relies on the defaults at its start: no type-04
           record, so its bytes lie at 0000xxxx, not after the
           bootloader's base. */
        {"application without a type-04 after a bootloader",
         nullptr,
         {{"boot.hex", Lines({HexRecord(4, 0, {0x00, 0x01}), HexRecord(0, 0x0000, vectors),
                              HexRecord(5, 0, {0, 1, 0, 0}), kEnd})},
          {"app.hex", Lines({HexRecord(0, 0x0100, code), kEnd})}}},
        /* A file's first extended address record fixes its own mode only. */
        {"a type-02 input and a type-04 input",
         nullptr,
         {{"seg.hex", Lines({HexRecord(2, 0, {0x10, 0x00}), HexRecord(0, 0x0010, code)})},
          {"lin.hex", Lines({HexRecord(4, 0, {0x00, 0x02}), HexRecord(0, 0x0020, vectors)})},
          {"plain.hex", Lines({HexRecord(0, 0x0400, code)})}}},
        /* -a: each input begins as after a type-04 record of value 0. */
        {"-a with each input's own word offset",
         [](vorlaxe_options &o) { o.word_addresses = 1; },
         {{"high.hex", Lines({HexRecord(4, 0, {0x00, 0x01}), HexRecord(0, 0x0000, code)})},
          {"low.hex", Lines({HexRecord(0, 0x0010, vectors), HexRecord(0, 0x0020, code)})}}},
        /* An end-of-file record ends its own input only. */
        {"an end-of-file record in the first input",
         nullptr,
         {{"first.hex", Lines({HexRecord(0, 0x0000, code), kEnd})},
          {"second.hex", Lines({HexRecord(0, 0x0040, vectors), kEnd})}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ExpectEachInputAlone(row.inputs, Options(row.set));
    }
}

/* Where every input sets its own base first, the merge is what the
   concatenation gives: -s, -l, -m, the pad and a check value apply to the
   merged image as to one input's. */
TEST(Merge, OptionsApplyToTheMergedImage)
{
    const std::vector<Input> inputs = {
        {"a.hex", Lines({HexRecord(4, 0, {0x08, 0x00}), HexRecord(0, 0x0010, {1, 2, 3, 4})})},
        {"b.hex", Lines({HexRecord(4, 0, {0x08, 0x00}), HexRecord(0, 0x0100, {5, 6, 7, 8}),
                         HexRecord(5, 0, {0x08, 0, 0, 0x11})})},
        {"c.hex", Lines({HexRecord(4, 0, {0x08, 0x00}), HexRecord(0, 0x0040, {9})})}};
    std::string joined;
    for (const Input &input : inputs)
        joined += input.hex;
    struct {
        const char *name;
        void (*set)(vorlaxe_options &);
    } rows[] = {
        {"-s -l -p",
         [](vorlaxe_options &o) {
             o.start_set = 1;
             o.start_address = 0x08000000;
             o.max_length_set = 1;
             o.max_length = 0x200;
             o.pad_byte = 0;
         }},
        {"-f with a CRC over the image",
         [](vorlaxe_options &o) {
             o.check_method = 4;
             o.check_value_set = 1;
             o.check_address = 0x08000020;
         }},
        {"-m",
         [](vorlaxe_options &o) {
             o.block_size_set = 1;
             o.block_size = 0x400;
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        vorlaxe_options options = Options(row.set);
        Result merged(inputs, options), concatenated(joined, options);
        ASSERT_EQ(merged.c.status, 0) << merged.Err();
        EXPECT_EQ(HexDump(merged.Image()), HexDump(concatenated.Image()));
        EXPECT_EQ(merged.c.base_address, concatenated.c.base_address);
        EXPECT_EQ(merged.c.stored_value, concatenated.c.stored_value);
        EXPECT_EQ(merged.c.start_kind, VORLAXE_START_LINEAR); /* b's, the last one */
        EXPECT_EQ(merged.c.start_address, 0x08000011u);
        EXPECT_EQ(merged.c.start_line, 3);
    }
}

/* Every message of the passes names its input, lines and offsets count
   in that input, and the diagnostic says which input it is about. */
TEST(Merge, MessagesNameTheirInput)
{
    const std::vector<Input> inputs = {
        {"empty.hex", Lines({kEnd})},
        {"bad.hex", Lines({HexRecord(0, 0x10, {1, 2}), ":zz", HexRecord(0, 0x20, {3}, 1)})}};
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "--strict" : "default");
        vorlaxe_options options = Options();
        options.verify_checksums = 1;
        options.strict = strict;
        Result merged(inputs, options);
        EXPECT_NE(merged.Err().find("empty.hex: No data records found in the input file.\n"),
                  std::string::npos)
            << merged.Err();
        EXPECT_NE(merged.Err().find("bad.hex: Error in line 2 of hex file\n"), std::string::npos);
        EXPECT_NE(merged.Err().find("bad.hex: Checksum error in record 3: should be DC\n"),
                  std::string::npos)
            << merged.Err();
        ASSERT_NE(merged.c.diagnostic_files, nullptr);
        bool no_data = false, malformed = false;
        for (size_t i = 0; i < merged.c.diagnostic_count; i++) {
            const vorlaxe_diagnostic &d = merged.c.diagnostics[i];
            int32_t file = merged.c.diagnostic_files[i];
            if (d.code == (strict ? VORLAXE_E_NO_DATA : VORLAXE_W_NO_DATA)) {
                no_data = true;
                EXPECT_EQ(file, 0);
            }
            if (d.code == VORLAXE_E_MALFORMED_LINE) {
                malformed = true;
                EXPECT_EQ(file, 1);
                EXPECT_EQ(d.line, 2);
                EXPECT_EQ(d.offset, (int64_t)HexRecord(0, 0x10, {1, 2}).size() + 1);
            }
            if (d.code == VORLAXE_E_CHECKSUM_SUMMARY) {
                EXPECT_EQ(file, -1); /* the run's own */
            }
        }
        EXPECT_TRUE(no_data && malformed);
        EXPECT_EQ(merged.c.status, 1);
        EXPECT_EQ(merged.c.image != nullptr, !strict);
    }
}

/* One message a pair of records that share offsets, within an input or
   across two, both places named; no message a byte. A warning, and the
   image written; under strict an error and no image. */
TEST(Merge, OverlapsAreNamedPairByPair)
{
    const std::vector<Input> inputs = {
        {"boot.hex", Lines({HexRecord(0, 0x10, {1, 2, 3, 4}), HexRecord(0, 0x13, {7})})},
        {"app.hex", Lines({HexRecord(0, 0x40, {5}), HexRecord(0, 0x12, {9, 9, 9})})}};
    const std::string pairs = "Overlap at 00000013-00000013: boot.hex:2 writes over boot.hex:1.\n"
                              "Overlap at 00000012-00000012: app.hex:2 writes over boot.hex:1.\n"
                              "Overlap at 00000013-00000013: app.hex:2 writes over boot.hex:2.\n";
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "--strict" : "default");
        vorlaxe_options options = Options();
        options.strict = strict;
        Result merged(inputs, options);
        EXPECT_EQ(merged.Err(), pairs);
        EXPECT_EQ(merged.c.status, strict ? 1 : 0);
        ASSERT_EQ(merged.c.diagnostic_count, 3u);
        const vorlaxe_diagnostic &d = merged.c.diagnostics[1];
        EXPECT_EQ(d.code, strict ? VORLAXE_E_OVERLAP : VORLAXE_W_OVERLAP_PAIR);
        EXPECT_EQ(d.line, 2);
        EXPECT_EQ(d.offset, (int64_t)HexRecord(0, 0x40, {5}).size() + 1);
        EXPECT_TRUE(d.has_address && d.address == 0x12);
        EXPECT_EQ(merged.c.diagnostic_files[0], 0);
        EXPECT_EQ(merged.c.diagnostic_files[1], 1);
        if (strict) {
            EXPECT_EQ(merged.c.image, nullptr);
            continue;
        }
        EXPECT_EQ(HexDump(merged.Image().substr(0, 4)), "01020909");
        /* The overlap within boot.hex names its data range; app.hex's,
           over another input's data, names none (the message does). */
        int overlaps = 0;
        for (size_t r = 0; r < merged.c.range_count; r++) {
            const vorlaxe_range &range = merged.c.ranges[r];
            if (range.kind != VORLAXE_RANGE_OVERLAP)
                continue;
            overlaps++;
            EXPECT_EQ(range.earlier_first, range.file == 0 ? 0 : -1);
        }
        EXPECT_EQ(overlaps, 2);
    }
}

/* No inputs, or one without a name: the usage text, as the tool gives
   for a --merge without files. */
TEST(Merge, NoInputIsRefused)
{
    vorlaxe_options options = Options();
    std::vector<Input> none;
    Result empty(none, options);
    EXPECT_TRUE(empty.c.usage_refusal);
    EXPECT_EQ(empty.c.status, 1);
    vorlaxe_input nameless = {nullptr, (const unsigned char *)"", 0};
    vorlaxe_conversion c = VORLAXE_CONVERSION_INIT;
    vorlaxe_convert_inputs(&nameless, 1, &options, &c);
    EXPECT_TRUE(c.usage_refusal);
    vorlaxe_free_conversion(&c);
}

} // namespace
