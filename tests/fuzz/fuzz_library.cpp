/*
 * fuzz_library.cpp - fuzz target: the library entry vorlaxe_convert_buffer,
 * as another program calls it, over arbitrary HEX bytes and option vectors.
 *
 * Input: the first byte chooses how the options are made. Below 0x80 its
 * low two bits give a count of up to three entries from a table of
 * realistic option vectors, each chosen by one further byte. From 0x80 on,
 * the bytes up to the next line end are the options, split at NUL bytes
 * (at most 12 of them). Everything after that is the HEX.
 *
 * Property: the call never crashes or aborts and returns its status, 0 or
 * 1; every text is there and NUL-terminated, standard output's starting
 * with the banner "Vorlaxe v2.5"; a run that ends with status 0 leaves an
 * image (an empty one has size 0), a missing image has size 0, and a run
 * that ran out of memory (an image or block fill above the input's
 * allocation limit, see LimitAllocations) says "Can't allocate memory.",
 * gives status 1 and no image. On a command line without the tool's CRCs
 * by name (which only the typed parse reads), the typed call (the options
 * read by vorlaxe_parse_options, then vorlaxe_convert) gives the same status,
 * image and texts, and its diagnostics joined are standard error's text,
 * each with a severity of its code.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "vorlaxe.h"

namespace {

/* Option vectors a build script would pass, with the values that reach
   each step: pads, bounds, alignment, block fill, checks and forced values. */
const std::vector<std::vector<const char *>> kOptionTable = {
    {},
    {"-p", "00"},
    {"-s", "0"},
    {"-s", "10"},
    {"-l", "40"},
    {"-m", "100"},
    {"-m", "1000000"},  /* 16 MiB of block fill: only under the large limit */
    {"-m", "80000000"}, /* 2 GiB: more than any limit allows */
    {"-t", "8"},
    {"-T", "2F"},
    {"-w"},
    {"-a"},
    {"-c"},
    {"-v"},
    {"-e", "img"},
    {"-E", "1"},
    {"-k", "0", "-f", "0"},
    {"-k", "1", "-r", "10", "1F", "-f", "20"},
    {"-k", "2"},
    {"-k", "3", "-C", "1021", "FFFF", "f", "f", "0"},
    {"-k", "4", "-C", "4C11DB7", "FFFFFFFF", "t", "t", "FFFFFFFF", "-f", "10"},
    {"-k", "5"},
    {"-F", "12", "A5"},
    {"-F", "10", "12345678", "-E", "1"},
    {"-d"},
    {"-l"}, /* no value: the file name becomes it */
};

enum { FREE_ARGUMENT_MAX = 12 };

struct Call {
    int status;
    bool has_image;
    std::string image, out, err;
};

Call Convert(const uint8_t *hex, size_t hex_size, const std::vector<const char *> &argv)
{
    vorlaxe_result r;
    memset(&r, 0x5A, sizeof r); /* nothing of it may be read */
    int returned = vorlaxe_convert_buffer(hex, hex_size, (int)argv.size(),
                                          argv.empty() ? nullptr : argv.data(), &r);
    FUZZ_CHECK(returned == r.status);
    FUZZ_CHECK(r.status == 0 || r.status == 1);
    FUZZ_CHECK(r.out_text != nullptr && r.err_text != nullptr);
    FUZZ_CHECK(r.image != nullptr || r.image_size == 0);
    if (r.status == 0)
        FUZZ_CHECK(r.image != nullptr);
    /* A read past either text's end is a sanitizer report. */
    Call call{r.status, r.image != nullptr,
              r.image ? std::string((const char *)r.image, r.image_size) : std::string(),
              std::string(r.out_text, strlen(r.out_text)),
              std::string(r.err_text, strlen(r.err_text))};
    vorlaxe_free_result(&r);
    FUZZ_CHECK(r.image == nullptr && r.out_text == nullptr && r.err_text == nullptr);
    /* A run that reached its banner. Running out of memory before anything
       was written gives only the message. */
    if (call.err.find("Can't allocate memory.") != std::string::npos) {
        FUZZ_CHECK(call.status == 1);
        FUZZ_CHECK(!call.has_image);
    }
    if (!call.out.empty() || call.err != "Can't allocate memory.\n")
        FUZZ_CHECK(call.out.compare(0, 12, "Vorlaxe v2.5") == 0);
    return call;
}

/* The same call through the typed entry. */
Call ConvertTyped(const uint8_t *hex, size_t hex_size, const std::vector<const char *> &argv)
{
    vorlaxe_options options = VORLAXE_OPTIONS_INIT;
    vorlaxe_conversion c = VORLAXE_CONVERSION_INIT;
    if (vorlaxe_parse_options((int)argv.size(), argv.empty() ? nullptr : argv.data(), &options,
                              &c) == 0)
        FUZZ_CHECK(vorlaxe_convert(hex, hex_size, &options, &c) == c.status);
    FUZZ_CHECK(c.out_text != nullptr && c.err_text != nullptr);
    FUZZ_CHECK(c.fatal == (c.image == nullptr));
    std::string joined;
    for (size_t i = 0; i < c.diagnostic_count; i++) {
        joined += c.diagnostics[i].text;
        FUZZ_CHECK(c.diagnostics[i].severity == vorlaxe_code_severity(c.diagnostics[i].code));
        FUZZ_CHECK(c.diagnostics[i].severity >= 0);
    }
    FUZZ_CHECK(c.diagnostic_total >= c.diagnostic_count);
    if (!c.diagnostics_truncated)
        FUZZ_CHECK(joined == c.err_text);
    Call call{c.status, c.image != nullptr,
              c.image ? std::string((const char *)c.image, c.image_size) : std::string(),
              c.out_text, c.err_text};
    vorlaxe_free_conversion(&c);
    return call;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetUp();
    LimitAllocations(data, size);
    FuzzInput input = {data, size, 0};
    uint8_t selector = TakeByte(&input);

    std::vector<std::string> free_arguments;
    std::vector<const char *> argv;
    if (selector & 0x80) {
        const uint8_t *start = data + input.Position;
        size_t rest = size - input.Position;
        const uint8_t *end = (const uint8_t *)memchr(start, '\n', rest);
        size_t length = end ? (size_t)(end - start) : rest;
        for (size_t at = 0; at <= length && free_arguments.size() < FREE_ARGUMENT_MAX;) {
            const uint8_t *nul = (const uint8_t *)memchr(start + at, '\0', length - at);
            size_t piece = nul ? (size_t)(nul - (start + at)) : length - at;
            free_arguments.emplace_back((const char *)start + at, piece);
            at += piece + 1;
        }
        input.Position += end ? length + 1 : length;
        for (const std::string &argument : free_arguments)
            argv.push_back(argument.c_str());
    } else {
        for (unsigned n = selector & 3; n > 0; n--) {
            const auto &entry = kOptionTable[TakeByte(&input) % kOptionTable.size()];
            argv.insert(argv.end(), entry.begin(), entry.end());
        }
    }

    /* The HEX on the heap at its exact length: a read past it is a report. */
    size_t hex_size = size - input.Position;
    uint8_t *hex = (uint8_t *)malloc(hex_size ? hex_size : 1);
    if (hex_size)
        memcpy(hex, data + input.Position, hex_size);

    Call first = Convert(hex, hex_size, argv);
    /* The typed parse also reads the tool's CRCs by name (--crc=NAME,
       --crc-at-end), which the vector call refuses as unknown options: the
       two calls agree on every other command line. */
    bool crc_names = std::any_of(argv.begin(), argv.end(), [](const char *argument) {
        return strncmp(argument, "--crc", 5) == 0;
    });
    if (!crc_names) {
        Call again = ConvertTyped(hex, hex_size, argv);
        FUZZ_CHECK(again.status == first.status);
        FUZZ_CHECK(again.has_image == first.has_image);
        FUZZ_CHECK(again.image == first.image);
        FUZZ_CHECK(again.out == first.out);
        FUZZ_CHECK(again.err == first.err);
    }
    free(hex);
    LiftAllocationLimit();
    return 0;
}
