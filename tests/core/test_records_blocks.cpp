/*
 * test_records_blocks.cpp - whole files read by the passes, whose block
 * loop takes well-formed lines straight from the input block (and places
 * usual data records without the general handling), against the same
 * files handed over line by line to the exact path. Every message, image
 * byte and reader field must agree, under the settings that change how
 * bytes are placed or reported.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "line_mutator.h"
#include "random32.h"
#include "records_support.h"

namespace {

/* Everything a run leaves that the two ways of reading could disagree on. */
PassResult RunPassesLineByLine(const std::string &input, const Configure &configure)
{
    /* A line ends at an LF, or at a run of CRs and one LF after it. */
    std::vector<std::pair<std::string, bool>> lines; /* text, ended by a line end */
    for (size_t at = 0; at < input.size();) {
        size_t end = input.find_first_of("\r\n", at);
        bool has_end = end != std::string::npos;
        lines.emplace_back(input.substr(at, (has_end ? end : input.size()) - at), has_end);
        if (!has_end)
            break;
        at = end + 1;
        if (input[end] == '\r') {
            while (at < input.size() && input[at] == '\r')
                at++;
            if (at < input.size() && input[at] == '\n')
                at++;
        }
    }

    PassResult result{};
    TestRun run = NewPassRun(configure);
    if (!run)
        return result;
    RunReader &reader = run->Reader;
    ConversionState &state = run->State;

    BeginRecordPass(&reader, PASS_SCAN);
    for (const auto &line : lines)
        HandleRecordLine(&reader, PASS_SCAN, line.first.data(), line.first.size(), line.second,
                         false);
    if (run->Settings.Address_Alignment_Word)
        state.Highest_Address = 2 * state.Highest_Address - state.Lowest_Address + 1;
    result.scan_errors = TakeErr(run.get());
    result.lowest = state.Lowest_Address;
    result.highest = state.Highest_Address;
    result.kept = reader.Records_Kept;

    MakeImageBetweenPasses(run.get());

    /* A fatal error (a word address too far) ends the pass at its line. */
    BeginRecordPass(&reader, PASS_PLACE);
    try {
        for (const auto &line : lines)
            HandleRecordLine(&reader, PASS_PLACE, line.first.data(), line.first.size(), line.second,
                             false);
    } catch (const FatalRunError &) {
        result.fatal = true;
    }
    result.place_errors = TakeErr(run.get());
    result.image.assign((const char *)state.Memory_Block, state.Max_Length);
    TakePassState(&result, reader);
    free(state.Memory_Block);
    state.Memory_Block = nullptr;
    return result;
}

/* A file of records around two places in the image, so that records
   overlap, with extended address records, wrong checksums, the other
   record types, blank lines, damaged lines and mixed line ends. */
std::string RandomFile(Random32 &random, size_t lines)
{
    std::string file;
    char text[16];
    for (size_t n = 0; n < lines; n++) {
        unsigned kind = random() % 16;
        std::string line;
        if (kind == 0) {
            line = "";
        } else if (kind == 1) {
            line = HexRecord(4, 0, {0, (int)(random() % 2)});
        } else if (kind == 2) {
            line = random() % 4 ? HexRecord(1, 0, {}) : HexRecord(2, 0, {0x10, 0});
        } else if (kind == 3 && random() % 2) { /* a CR that is no line end */
            static const char *tails[] = {"\r\r", "\rX", "\r ", "\r"};
            line = HexRecord(0, 0x0300, {5, 6, 7, 8}) + tails[random() % 4];
        } else if (kind == 3) {
            line = HexRecord((int)(random() % 2 ? 3 : 6), 0, {1, 2, 3, 4});
        } else {
            static const unsigned counts[] = {16, 32, 32, 32, 1, 0, 7, 255};
            unsigned count = counts[random() % 8];
            unsigned address = (random() % 2 ? 0x0100 : 0x4000) + (unsigned)(random() % 0x300);
            snprintf(text, sizeof text, ":%02X%04X00", count, address);
            line = text;
            unsigned sum = count + (address >> 8) + address;
            for (unsigned i = 0; i < count; i++) {
                unsigned v = random() % 4 ? random() % 256 : 0xFF;
                snprintf(text, sizeof text, random() % 8 ? "%02X" : "%02x", v);
                line += text;
                sum += v;
            }
            snprintf(text, sizeof text, "%02X",
                     (0x100 - (sum & 0xFF) + (random() % 8 == 0)) & 0xFF);
            line += text;
        }
        if (kind >= 12) /* damage */
            MutateLine(random, line);
        file += line;
        file += random() % 3 ? "\n" : "\r\n";
    }
    if (random() % 2) /* a last line without LF */
        file += HexRecord(0, 0x0200, {1, 2, 3});
    return file;
}

void ExpectSame(const PassResult &block, const PassResult &exact, const std::string &label)
{
    ExpectSamePasses(block, exact, label);
    if (block.fatal && exact.fatal) /* the run ended mid-line: its fields are nobody's */
        return;
    ExpectSameReaderFields(block, exact, label);
}

TEST(RecordBlocks, WholeFilesAgreeWithTheExactPath)
{
    struct {
        const char *name;
        void (*configure)(ConversionSettings &);
    } settings[] = {
        {"defaults", [](ConversionSettings &) {}},
        {"-c", [](ConversionSettings &options) { options.Verify_Checksums = true; }},
        {"-v", [](ConversionSettings &options) { options.Verbose = true; }},
        {"-p 00", [](ConversionSettings &options) { options.Pad_Byte = 0; }},
        {"-p 1FF", [](ConversionSettings &options) { options.Pad_Byte = 0x1FF; }},
        {"-w", [](ConversionSettings &options) { options.Swap_Wordwise = true; }},
        {"-a -c",
         [](ConversionSettings &options) {
             options.Address_Alignment_Word = true;
             options.Verify_Checksums = true;
         }},
    };
    Random32 random(7);
    for (const auto &setting : settings) {
        /* Small files, and one that runs over the 1 MiB input block. */
        for (size_t lines : {size_t(1), size_t(40), size_t(400), size_t(400), size_t(16000)}) {
            std::string file = RandomFile(random, lines);
            std::string label = std::string(setting.name) + ", " + std::to_string(lines) + " lines";
            /* A damaged line can read as an extended address record of any
               value: a ceiling keeps the image small all the same (and
               sends such records down the skipping path of pass 2). */
            auto configure = [&setting](ConversionSettings &options) {
                options.Ceiling_Address_Set = true;
                options.Ceiling_Address = 0x3FFFF;
                setting.configure(options);
            };
            PassResult exact = RunPassesLineByLine(file, configure);
            PassResult block = RunPasses(file, configure);
            ExpectSame(block, exact, label);
            if (HasFailure())
                return;
        }
    }
}

} // namespace
