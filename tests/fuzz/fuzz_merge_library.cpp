/*
 * fuzz_merge_library.cpp - fuzz target: vorlaxe_convert_inputs of two
 * inputs against vorlaxe_convert of each alone.
 *
 * Input: the first byte chooses the options (below), the next two where
 * the rest is cut into the two inputs, boot.hex and app.hex.
 *
 * Property: where each input alone converts without an error and without
 * an overlap, and the merge names no overlap between them, the merge
 * converts with status 0, and its image is each input's image placed at
 * its addresses (its data ranges' bytes; pad between), its ranges are
 * each input's with the input's index, its start record the second
 * input's if it has one (else the first's, or none where the second's
 * last start record does not read in full), and its diagnostics are each
 * input's, its name before each text (in each input's order; those of the
 * first input's pass 2 may come after the second's pass 1), their texts
 * joined standard error's text.
 *
 * Options: the defaults, -c, --strict and the pad, which act on each
 * record and gap alone. Left out, since the merged image is not the
 * overlay there: -s, -l, -m (the image's extent or length), the checks and
 * forced values (computed over the merged image), -w (each byte's pair
 * comes from the merged image's start), -a (the word offsets count from
 * the merged range's lowest word), -t and -T (shown by fuzz_merge_chunks
 * against the chunked merge instead).
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "vorlaxe.h"

namespace {

enum {
    OPTION_CHECKSUMS = 0x01, /* -c */
    OPTION_STRICT = 0x02,    /* --strict */
    OPTION_PAD = 0x04,       /* -p: the top five bits and three zero bits */
};

struct Conversion {
    vorlaxe_conversion C = VORLAXE_CONVERSION_INIT;
    ~Conversion() { vorlaxe_free_conversion(&C); }
};

bool HasCode(const vorlaxe_conversion &c, int code)
{
    for (size_t i = 0; i < c.diagnostic_count; i++)
        if (c.diagnostics[i].code == code)
            return true;
    return false;
}

/* Converts alone without an error, an overlap, or anything cut short. */
bool Clean(const vorlaxe_conversion &c)
{
    if (c.status != 0 || c.fatal || c.ranges_truncated || c.diagnostics_truncated)
        return false;
    for (size_t i = 0; i < c.diagnostic_count; i++)
        if (c.diagnostics[i].severity >= VORLAXE_ERROR)
            return false;
    return !HasCode(c, VORLAXE_W_OVERLAP);
}

/* The data bytes of an input alone, at their addresses, into the merge's
   image. */
void Overlay(const vorlaxe_conversion &alone, uint32_t base, std::string *image)
{
    for (size_t i = 0; i < alone.range_count; i++) {
        const vorlaxe_range &r = alone.ranges[i];
        if (r.kind != VORLAXE_RANGE_DATA)
            continue;
        FUZZ_CHECK(r.first >= alone.base_address && r.first >= base && r.last >= r.first);
        size_t length = (size_t)r.last - r.first + 1;
        FUZZ_CHECK(r.last - alone.base_address < alone.image_size);
        FUZZ_CHECK(r.last - base < image->size());
        memcpy(&(*image)[r.first - base], alone.image + (r.first - alone.base_address), length);
    }
}

bool SameRange(vorlaxe_range a, const vorlaxe_range &b, uint32_t file)
{
    a.file = file;
    return memcmp(&a, &b, sizeof a) == 0;
}

bool SameStart(const vorlaxe_conversion &a, const vorlaxe_conversion &b)
{
    return a.start_kind == b.start_kind && a.start_segment == b.start_segment &&
           a.start_offset == b.start_offset && a.start_address == b.start_address &&
           a.start_line == b.start_line;
}

/* The merge's diagnostics about input file are the input's alone, in
   order, with its name before each text. */
void CheckDiagnostics(const vorlaxe_conversion &merged, const vorlaxe_conversion &alone,
                      int32_t file, const char *name)
{
    size_t next = 0;
    for (size_t i = 0; i < merged.diagnostic_count; i++) {
        if (merged.diagnostic_files[i] != file)
            continue;
        FUZZ_CHECK(next < alone.diagnostic_count);
        const vorlaxe_diagnostic &m = merged.diagnostics[i], &a = alone.diagnostics[next++];
        FUZZ_CHECK(m.code == a.code && m.severity == a.severity && m.line == a.line &&
                   m.offset == a.offset && m.has_address == a.has_address &&
                   (!m.has_address || m.address == a.address));
        FUZZ_CHECK(std::string(m.text) == std::string(name) + ": " + a.text);
    }
    FUZZ_CHECK(next == alone.diagnostic_count);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetUp();
    LimitAllocations(data, size);
    FuzzInput input = {data, size, 0};
    uint8_t choice = TakeByte(&input);
    uint16_t cut = Take16(&input);
    vorlaxe_options options = VORLAXE_OPTIONS_INIT;
    options.verify_checksums = choice & OPTION_CHECKSUMS;
    options.strict = choice & OPTION_STRICT;
    if (choice & OPTION_PAD)
        options.pad_byte = choice & 0xF8;
    /* Each input on the heap at its exact length: a read past it is a
       report. */
    size_t rest = size - input.Position, first = rest ? cut % (rest + 1) : 0;
    size_t sizes[2] = {first, rest - first};
    unsigned char *hex[2];
    for (int i = 0; i < 2; i++) {
        hex[i] = (unsigned char *)malloc(sizes[i] ? sizes[i] : 1);
        FUZZ_CHECK(hex[i] != nullptr);
        memcpy(hex[i], data + input.Position + (i ? first : 0), sizes[i]);
    }
    const char *names[2] = {"boot.hex", "app.hex"};
    Conversion alone[2], merged;
    vorlaxe_input inputs[2];
    for (int i = 0; i < 2; i++) {
        inputs[i] = vorlaxe_input{names[i], hex[i], sizes[i]};
        vorlaxe_convert(hex[i], sizes[i], &options, &alone[i].C);
    }
    vorlaxe_convert_inputs(inputs, 2, &options, &merged.C);
    const vorlaxe_conversion &a = alone[0].C, &b = alone[1].C, &m = merged.C;
    FUZZ_CHECK(m.diagnostic_count == 0 || m.diagnostic_files != nullptr);

    if (Clean(a) && Clean(b) && !HasCode(m, VORLAXE_W_OVERLAP_PAIR)) {
        /* The merged image spans both inputs' data. */
        bool any_data = a.has_data || b.has_data;
        uint32_t low = !a.has_data                           ? b.lowest_address
                       : !b.has_data                         ? a.lowest_address
                       : a.lowest_address < b.lowest_address ? a.lowest_address
                                                             : b.lowest_address;
        uint32_t high = !a.has_data                             ? b.highest_address
                        : !b.has_data                           ? a.highest_address
                        : a.highest_address > b.highest_address ? a.highest_address
                                                                : b.highest_address;
        size_t span = any_data ? (size_t)high - low + 1 : 0;
        /* An image larger than either alone may be more than this input's
           allocation limit allows. */
        bool larger = span > a.image_size && span > b.image_size;
        if (!(m.fatal && larger && HasCode(m, VORLAXE_E_OUT_OF_MEMORY))) {
            FUZZ_CHECK(m.status == 0 && !m.fatal);
            FUZZ_CHECK(m.has_data == (int)any_data);
            FUZZ_CHECK(!any_data || (m.base_address == low && m.lowest_address == low &&
                                     m.highest_address == high));
            std::string expected(span, (char)(options.pad_byte & 0xFF));
            Overlay(a, low, &expected);
            Overlay(b, low, &expected);
            FUZZ_CHECK(m.image_size == span && memcmp(m.image, expected.data(), span) == 0);
            FUZZ_CHECK(!m.ranges_truncated && m.range_count == a.range_count + b.range_count);
            for (size_t i = 0; i < m.range_count; i++)
                FUZZ_CHECK(i < a.range_count
                               ? SameRange(a.ranges[i], m.ranges[i], 0)
                               : SameRange(b.ranges[i - a.range_count], m.ranges[i], 1));
            /* The second input's last start record, when it has one; one
               that does not read in full leaves none, as in one file. */
            FUZZ_CHECK(b.start_kind != VORLAXE_START_NONE
                           ? SameStart(b, m)
                           : SameStart(a, m) || m.start_kind == VORLAXE_START_NONE);
            FUZZ_CHECK(!m.diagnostics_truncated &&
                       m.diagnostic_count == a.diagnostic_count + b.diagnostic_count);
            CheckDiagnostics(m, a, 0, names[0]);
            CheckDiagnostics(m, b, 1, names[1]);
            std::string joined;
            for (size_t i = 0; i < m.diagnostic_count; i++)
                joined += m.diagnostics[i].text;
            FUZZ_CHECK(joined == m.err_text);
        }
    }
    free(hex[0]);
    free(hex[1]);
    LiftAllocationLimit();
    return 0;
}
