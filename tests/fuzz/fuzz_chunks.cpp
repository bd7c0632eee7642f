/*
 * fuzz_chunks.cpp - fuzz target: both passes over an input cut into chunks
 * read side by side, against the same passes read serially.
 *
 * Property: the messages of each pass, the address range, the image and
 * the reader's fields are the same byte for byte, however the input is
 * cut and whatever it holds; what the chunked pass 2 wrote of the image
 * early is what the finished image holds there; where pass 2 collects the
 * image map (with a file starting halfway) and the diagnostics, they are
 * the same too; and the chunks did the work, whatever the input holds.
 * The first bytes choose the options the chunks look at and
 * how the input is cut; the rest is the input, handed over as bytes in
 * memory.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "fuzz_support.h"
#include "records_internal.h"
#include "test_run.h"

/* Images larger than this are not made: pass 2 is left out then. From
   128 KiB on the sanitizer's allocator maps fresh pages for every block
   and unmaps them again, which costs more than the passes over the text. */
enum : uint32_t { IMAGE_LIMIT = 1 << 16 };

struct PassesResult {
    std::string Scan_Out, Scan_Err, Place_Out, Place_Err;
    uint32_t Lowest, Highest, Kept;
    bool Placed;
    /* Which passes read in chunks, and why pass 2 may not have. */
    bool Cut, Scanned_In_Chunks, Placed_In_Chunks, Fatal, Spans_Fit;
    std::string Image;
    ConversionState State_Copy;
    RunReader Reader_Copy;
    /* What pass 2 collected, where flags ask for it. */
    std::vector<vorlaxe_range> Ranges;
    bool Ranges_Truncated;
    std::vector<std::string> Diagnostics; /* code, line, offset, address and text */
};

enum {
    FLAG_CHECKSUMS = 0x01,
    FLAG_FLOOR = 0x02,
    FLAG_CEILING = 0x04,
    FLAG_SWAP = 0x08,        /* -w */
    FLAG_WORDS = 0x10,       /* -a */
    FLAG_HIGH_PAD = 0x20,    /* a pad value above FF: every byte placed is an overlap */
    FLAG_MAP = 0x40,         /* pass 2 collects the image map */
    FLAG_DIAGNOSTICS = 0x80, /* ... and the diagnostics */
};

static void SetOptions(ConversionSettings &settings, uint8_t flags, uint8_t pad, uint32_t floor,
                       uint32_t ceiling)
{
    settings.Verify_Checksums = flags & FLAG_CHECKSUMS;
    settings.Floor_Address_Set = flags & FLAG_FLOOR;
    settings.Ceiling_Address_Set = flags & FLAG_CEILING;
    settings.Floor_Address = floor;
    settings.Ceiling_Address = ceiling;
    settings.Swap_Wordwise = flags & FLAG_SWAP;
    settings.Address_Alignment_Word = flags & FLAG_WORDS;
    settings.Pad_Byte = flags & FLAG_HIGH_PAD ? 0x100u | pad : pad;
}

static std::string DiagnosticText(const vorlaxe_diagnostic &d)
{
    return std::to_string(d.code) + " " + std::to_string(d.line) + " " + std::to_string(d.offset) +
           " " + (d.has_address ? std::to_string(d.address) : "-") + " " + d.text;
}

/* What pass 2 wrote early, offset by offset. */
static std::string Early_Copy;

static bool WriteToCopy(void *, uint64_t offset, const void *bytes, size_t size)
{
    if (Early_Copy.size() < offset + size)
        Early_Copy.resize(offset + size);
    memcpy(&Early_Copy[offset], bytes, size);
    return true;
}

static void RunBothPasses(RunContext *run, const uint8_t *text, size_t size,
                          const ParallelSplit *split, uint8_t flags, PassesResult *result)
{
    ConversionState &state = run->State;
    RunReader &reader = run->Reader;
    state.Lowest_Address = 0xFFFFFFFF;
    state.Highest_Address = 0;
    InitRunReader(&reader, &run->Messages, &run->Settings, &state);
    reader.Split = *split;
    /* A file of the caller's begins at the first line start after the
       middle of the input. */
    const void *middle_lf = size ? memchr(text + size / 2, '\n', size - size / 2) : nullptr;
    uint64_t file_start = middle_lf ? (uint64_t)((const uint8_t *)middle_lf - text) + 1 : 0;
    ImageMap map = {};
    map.File_Starts = &file_start;
    map.File_Start_Count = middle_lf ? 1 : 0;
    DiagnosticLog log = {};
    reader.Map = flags & FLAG_MAP ? &map : nullptr;
    reader.Early_Writer = EarlyImageWriter{WriteToCopy, nullptr, UINT64_MAX};
    Early_Copy.clear();
    RecordInput input = {};
    input.Bytes = text;
    input.Size = size;
    FUZZ_CHECK(OpenRecordInput(&reader, &input));

    ScanRecords(&reader);
    result->Cut = reader.Plan.Chunks >= 2;
    result->Scanned_In_Chunks = reader.Plan.Ready;
    result->Placed_In_Chunks = result->Fatal = false;
    result->Scan_Out = TakeOut(run);
    result->Scan_Err = TakeErr(run);
    result->Lowest = state.Lowest_Address;
    result->Highest = state.Highest_Address;
    result->Kept = reader.Records_Kept;
    result->Placed = false;
    if (reader.Records_Kept && state.Lowest_Address <= state.Highest_Address &&
        state.Highest_Address - state.Lowest_Address < IMAGE_LIMIT) {
        state.Max_Length = state.Highest_Address - state.Lowest_Address + 1;
        state.Memory_Block = (uint8_t *)malloc(state.Max_Length);
        /* As the run leaves it where pass 2 reads in chunks: unfilled, here
           anything but pad, for the chunks to fill. */
        reader.Image_Unfilled = PlacesInParallel(&reader);
        uint8_t pad = (uint8_t)run->Settings.Pad_Byte;
        memset(state.Memory_Block, reader.Image_Unfilled ? (uint8_t)~pad : pad, state.Max_Length);
        if (flags & FLAG_DIAGNOSTICS)
            run->Messages.Diagnostics = &log;
        try {
            PlaceRecords(&reader);
        } catch (const FatalRunError &) {
            /* -a: a word address that needs more than 32 bits */
            result->Fatal = true;
        }
        result->Placed_In_Chunks = reader.Plan.Placed;
        result->Spans_Fit = reader.Plan.Spans_Fit;
        run->Messages.Diagnostics = nullptr;
        result->Place_Out = TakeOut(run);
        result->Place_Err = TakeErr(run);
        result->Image.assign((const char *)state.Memory_Block, state.Max_Length);
        result->Placed = true;
        free(state.Memory_Block);
        state.Memory_Block = nullptr;
    }
    result->State_Copy = state;
    result->Reader_Copy = reader;
    result->Ranges.assign(map.Ranges, map.Ranges + map.Count);
    result->Ranges_Truncated = map.Truncated;
    result->Diagnostics.clear();
    for (size_t i = 0; i < log.Count; i++)
        result->Diagnostics.push_back(DiagnosticText(log.Entries[i]));
    free(map.Ranges);
    FreeDiagnosticLog(&log);
    CloseRecordInput(&reader);
}

static bool SameRanges(const std::vector<vorlaxe_range> &a, const std::vector<vorlaxe_range> &b)
{
    return a.size() == b.size() &&
           (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetUp();
    FuzzInput input = {data, size, 0};
    uint8_t flags = TakeByte(&input);
    uint8_t pad = TakeByte(&input);
    uint32_t floor = Take32(&input);
    uint32_t ceiling = Take32(&input);
    ParallelSplit split{};
    /* Starting a thread costs more than most inputs' passes: two to four
       of them, and up to 16 (64 chunks) for one input in 16. */
    uint8_t threads = TakeByte(&input);
    split.Threads = 2 + ((threads & 0xF0) == 0xF0 ? threads % 15 : threads % 3);
    split.Min_Input = 0;
    split.Min_Chunk = 1 + Take16(&input) % 4096;
    split.Tail = Take16(&input) % 2048;
    split.Window = 530 + Take16(&input) % 4096;
    split.Early_Piece = 1 + (split.Window * 31 + split.Tail) %
                                4096; /* no byte of its own: the corpus keeps its meaning */
    ParallelSplit serial = split;
    serial.Threads = 1;
    const uint8_t *text = data + input.Position;
    size_t text_size = size - input.Position;

    static PassesResult a, b;
    TestRun serial_run = NewTestRun(), chunked_run = NewTestRun();
    FUZZ_CHECK(serial_run && chunked_run);
    SetOptions(serial_run->Settings, flags, pad, floor, ceiling);
    RunBothPasses(serial_run.get(), text, text_size, &serial, flags, &a);
    SetOptions(chunked_run->Settings, flags, pad, floor, ceiling);
    RunBothPasses(chunked_run.get(), text, text_size, &split, flags, &b);

    FUZZ_CHECK(a.Scan_Out == b.Scan_Out && a.Scan_Err == b.Scan_Err);
    FUZZ_CHECK(a.Lowest == b.Lowest && a.Highest == b.Highest && a.Kept == b.Kept);
    FUZZ_CHECK(a.Placed == b.Placed);
    FUZZ_CHECK(a.Place_Out == b.Place_Out && a.Place_Err == b.Place_Err);
    FUZZ_CHECK(a.Image == b.Image);
    FUZZ_CHECK(SameRanges(a.Ranges, b.Ranges) && a.Ranges_Truncated == b.Ranges_Truncated);
    FUZZ_CHECK(a.Diagnostics == b.Diagnostics);
    /* Whatever the input holds, the chunks read it: pass 1 always, pass 2
       unless it collects a map, ends the run, or places beyond 32 bits. */
    FUZZ_CHECK(!b.Cut || b.Scanned_In_Chunks);
    FUZZ_CHECK(!b.Scanned_In_Chunks || !b.Placed || (flags & FLAG_MAP) || b.Fatal || !b.Spans_Fit ||
               b.Placed_In_Chunks);
    uint64_t early = b.Reader_Copy.Written_Early;
    FUZZ_CHECK(early <= b.Image.size() && Early_Copy.compare(0, early, b.Image, 0, early) == 0);
    const ConversionState *s = &a.State_Copy, *t = &b.State_Copy;
    FUZZ_CHECK(s->Checksum_Error == t->Checksum_Error);
    const RecordReaderState *r = &a.Reader_Copy, *q = &b.Reader_Copy;
    FUZZ_CHECK(static_cast<const LineState &>(*r) == *q);
    FUZZ_CHECK(r->Pad_Known_From == q->Pad_Known_From);
    return 0;
}
