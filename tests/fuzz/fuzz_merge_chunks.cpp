/*
 * fuzz_merge_chunks.cpp - fuzz target: a merge of one to three inputs
 * through the whole run, its inputs read in chunks side by side, against
 * the same merge read serially.
 *
 * The first bytes choose the options, how each input is cut into chunks
 * and where the text is cut into inputs: near a fraction of the text, a
 * chunk length or the least length that is still cut into chunks, at a
 * line start or inside a line (an input whose last line has no line end,
 * and one that begins with the rest of that line). The inputs are the
 * library's bytes in memory or files with an output file (whose early
 * writes the last input's pass 2 makes).
 *
 * Property: the status, both message streams (every message of the
 * passes with its input's name, the overlap pairs with both places), the
 * image, the map's ranges with their input and the diagnostics with
 * theirs are the same byte for byte. And the chunks did the work: every
 * input cut into chunks was read in chunks by pass 1, and by pass 2 where
 * nothing stops it (no map collected, the run not ended, the spans within
 * 32 bits) and the input is the first, or its spans lie apart from those
 * of every input before it (those placed already: a chunk then never
 * meets their bytes).
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "test_run.h"

namespace {

enum {
    FLAG_CHECKSUMS = 0x01,
    FLAG_FLOOR = 0x02,
    FLAG_CEILING = 0x04,
    FLAG_SWAP = 0x08,        /* -w */
    FLAG_WORDS = 0x10,       /* -a */
    FLAG_HIGH_PAD = 0x20,    /* a pad value above FF */
    FLAG_MAP = 0x40,         /* the run collects the image map */
    FLAG_DIAGNOSTICS = 0x80, /* ... and the diagnostics */
};
/* The second byte: the count of inputs (its low two bits), and these. */
enum {
    MERGE_STRICT = 0x04, /* --strict: an overlap pair is an error, and no image */
    MERGE_FILES = 0x08,  /* the inputs and the output are files */
};
enum { INPUTS_MAX = 3 };

/* One input's reading as the chunked run left it. */
struct InputWork {
    bool Cut, Scanned_In_Chunks;                 /* pass 1, seen between the passes */
    AddressSpans Spans[PARALLEL_CHUNKS_MAX + 1]; /* ... the chunks' and the serial rest's */
    unsigned Span_Sets;
    bool Placed_In_Chunks, Spans_Fit;
};

struct MergeResult {
    int Status;
    std::string Out, Err, Image;
    bool Image_Ready, Passes_Done;
    uint32_t Max_Length;
    std::vector<vorlaxe_range> Ranges;
    bool Ranges_Truncated;
    std::vector<std::string> Diagnostics; /* code, input, line, offset, address and text */
    InputWork Work[INPUTS_MAX];
};

struct Merge {
    std::vector<std::string> Texts, Names;
    uint8_t Flags, Merge_Flags, Pad;
    uint32_t Floor, Ceiling;
};

void SetOptions(ConversionSettings &settings, const Merge &merge)
{
    uint8_t flags = merge.Flags;
    settings.Batch_Mode = true;
    settings.Verify_Checksums = flags & FLAG_CHECKSUMS;
    settings.Floor_Address_Set = flags & FLAG_FLOOR;
    settings.Ceiling_Address_Set = flags & FLAG_CEILING;
    settings.Floor_Address = merge.Floor;
    settings.Ceiling_Address = merge.Ceiling;
    settings.Swap_Wordwise = flags & FLAG_SWAP;
    settings.Address_Alignment_Word = flags & FLAG_WORDS;
    settings.Pad_Byte = flags & FLAG_HIGH_PAD ? 0x100u | merge.Pad : merge.Pad;
    settings.Strict = merge.Merge_Flags & MERGE_STRICT;
}

std::string DiagnosticText(const vorlaxe_diagnostic &d, int32_t file)
{
    return std::to_string(d.code) + " " + std::to_string(file) + ":" + std::to_string(d.line) +
           "@" + std::to_string(d.offset) + " " +
           (d.has_address ? std::to_string(d.address) : "-") + " " + d.text;
}

/* Between the passes: which inputs pass 1 read in chunks, and where their
   data lie (before pass 2 moves the spans to where it places). */
struct Watch {
    RunContext *Run;
    MergeResult *Result;
};

void SeePassOne(void *context)
{
    const Watch *watch = (const Watch *)context;
    for (size_t i = 0; i < watch->Run->Input_Count; i++) {
        const ParallelPlan &plan = watch->Run->Input_Readers[i].Plan;
        InputWork &work = watch->Result->Work[i];
        work.Cut = plan.Chunks >= 2;
        work.Scanned_In_Chunks = plan.Ready;
        work.Span_Sets = plan.Ready ? plan.Chunks + 1 : 0;
        for (unsigned k = 0; plan.Ready && k < plan.Chunks; k++)
            work.Spans[k] = plan.Spans[k];
        if (plan.Ready)
            work.Spans[plan.Chunks] = plan.Rest_Spans;
    }
}

std::string ReadWhole(const std::string &path)
{
    std::string bytes;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return "(no output file)";
    char block[4096];
    size_t got;
    while ((got = fread(block, 1, sizeof block, file)) > 0)
        bytes.append(block, got);
    fclose(file);
    return bytes;
}

void WriteWhole(const std::string &path, const std::string &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    FUZZ_CHECK(fclose(file) == 0);
}

/* The merge through the run, its passes shared out as split says. */
void RunMerge(const Merge &merge, const ParallelSplit *split, MergeResult *result)
{
    *result = MergeResult{};
    /* Before the run: its end still reads the inputs. */
    std::vector<RunInput> inputs(merge.Texts.size());
    for (size_t i = 0; i < inputs.size(); i++) {
        inputs[i].Name = merge.Names[i].c_str();
        inputs[i].Hex = (const unsigned char *)merge.Texts[i].data();
        inputs[i].Hex_Size = merge.Texts[i].size();
    }
    TestRun run = NewTestRun();
    FUZZ_CHECK(run != nullptr);
    const bool files = merge.Merge_Flags & MERGE_FILES;
    ConversionSettings given;
    InitConversionSettings(&given);
    SetOptions(given, merge);
    ImageMap map{};
    DiagnosticLog log{};
    log.Keep_Files = true;
    run->Given_Settings = &given;
    run->Strict = given.Strict;
    run->Split = split;
    run->Map = merge.Flags & FLAG_MAP ? &map : nullptr;
    run->Messages.Diagnostics = merge.Flags & FLAG_DIAGNOSTICS ? &log : nullptr;
    std::string output = std::string(ScratchFolder()) + "/merged.bin";
    run->In_Memory = !files;
    run->Output_Name = files ? output.c_str() : nullptr;
    run->Merge = true;
    run->Inputs = inputs.data();
    run->Input_Count = inputs.size();
    Watch watch = {run.get(), result};
    run->Between_Passes = SeePassOne;
    run->Between_Passes_Context = &watch;
    ConversionSession session;
    InitConversionSession(&session);
    char *argv[] = {const_cast<char *>("vorlaxe"), const_cast<char *>(inputs[0].Name), nullptr};
    result->Status = RunConversion(run.get(), &session, 2, argv, nullptr);
    result->Out = TakeOut(run.get());
    result->Err = TakeErr(run.get());
    result->Image_Ready = run->Image_Ready;
    result->Passes_Done = run->Image_Ready || run->Strict_Refused;
    result->Max_Length = run->State.Max_Length;
    if (run->Image_Ready)
        result->Image = files ? ReadWhole(output)
                              : std::string((const char *)run->Image, run->Image_Size);
    /* The image handed over is the caller's. */
    free(run->Image);
    run->Image = nullptr;
    for (size_t i = 0; run->Input_Readers && i < inputs.size(); i++) {
        result->Work[i].Placed_In_Chunks = run->Input_Readers[i].Plan.Placed;
        result->Work[i].Spans_Fit = run->Input_Readers[i].Plan.Spans_Fit;
    }
    result->Ranges.assign(map.Ranges, map.Ranges + map.Count);
    result->Ranges_Truncated = map.Truncated;
    for (size_t i = 0; i < log.Count; i++)
        result->Diagnostics.push_back(DiagnosticText(log.Entries[i], log.Files[i]));
    free(map.Ranges);
    FreeDiagnosticLog(&log);
    if (files)
        remove(output.c_str());
}

bool SameRanges(const std::vector<vorlaxe_range> &a, const std::vector<vorlaxe_range> &b)
{
    return a.size() == b.size() &&
           (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

/* The address parts of two inputs' spans meet, each widened by one
   address either way (under -w a part grows to whole pairs of image
   offsets). */
bool SpansMeet(const InputWork &a, const InputWork &b)
{
    for (unsigned s = 0; s < a.Span_Sets; s++)
        for (unsigned p = 0; p < a.Spans[s].Count; p++)
            for (unsigned t = 0; t < b.Span_Sets; t++)
                for (unsigned q = 0; q < b.Spans[t].Count; q++)
                    if ((uint64_t)b.Spans[t].Low[q] <= (uint64_t)a.Spans[s].High[p] + 2 &&
                        (uint64_t)b.Spans[t].High[q] + 2 >= a.Spans[s].Low[p])
                        return true;
    return false;
}

/* Pass 2 of input i had to read in chunks. */
bool PlacesInChunks(const Merge &merge, const MergeResult &r, size_t i)
{
    const InputWork &work = r.Work[i];
    if (!work.Scanned_In_Chunks || !r.Passes_Done || r.Max_Length == 0 || !work.Spans_Fit ||
        (merge.Flags & FLAG_MAP))
        return false;
    if (i == 0)
        return true;
    /* Word addresses (-a) move to image offsets by the merged range: the
       earlier inputs' spans are not compared there. */
    if (merge.Flags & FLAG_WORDS)
        return false;
    for (size_t k = 0; k < i; k++)
        if (!r.Work[k].Scanned_In_Chunks || SpansMeet(r.Work[k], work))
            return false;
    return true;
}

/* Where the next input begins: near an anchor the choice names, moved by
   a few bytes either way, and at a line start or not. */
size_t CutAt(uint16_t choice, const std::string &text, size_t from, size_t k, size_t count,
             const ParallelSplit &split)
{
    size_t many = (choice >> 8) & 0x1F;
    size_t anchor;
    switch (choice >> 14) {
    case 0: /* an even share of the text */
        anchor = text.size() * (k + 1) / count;
        break;
    case 1: /* a number of chunk lengths into this input */
        anchor = from + many * split.Min_Chunk;
        break;
    case 2: /* just past the least input that is cut into chunks */
        anchor = from + split.Tail + LINE_BUFFER_SIZE + many * 8;
        break;
    default: /* a thirty-second of the text */
        anchor = text.size() * many / 32;
        break;
    }
    int64_t at = (int64_t)anchor + (int8_t)(choice & 0xFF);
    size_t cut = at < (int64_t)from ? from : at > (int64_t)text.size() ? text.size() : (size_t)at;
    if (choice & 0x2000) {
        size_t line_end = text.find('\n', cut);
        cut = line_end == std::string::npos ? text.size() : line_end + 1;
    }
    return cut;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetUp();
    FuzzInput input = {data, size, 0};
    Merge merge;
    merge.Flags = TakeByte(&input);
    merge.Merge_Flags = TakeByte(&input);
    merge.Pad = TakeByte(&input);
    merge.Floor = Take32(&input);
    merge.Ceiling = Take32(&input);
    ParallelSplit split{};
    uint8_t threads = TakeByte(&input);
    split.Threads = 2 + ((threads & 0xF0) == 0xF0 ? threads % 15 : threads % 3);
    split.Min_Input = 0;
    split.Min_Chunk = 1 + Take16(&input) % 1024;
    /* Small tails: an input of a couple of KiB is still cut. */
    split.Tail = Take16(&input) % 512;
    split.Window = 530 + Take16(&input) % 4096;
    split.Early_Piece = 1 + (split.Window * 31 + split.Tail) % 4096;
    size_t count = 1 + (merge.Merge_Flags & 3) % INPUTS_MAX;
    uint16_t cuts[INPUTS_MAX - 1];
    for (uint16_t &cut : cuts)
        cut = Take16(&input);
    std::string text((const char *)data + input.Position, size - input.Position);
    size_t from = 0;
    for (size_t k = 0; k < count; k++) {
        size_t to = k + 1 < count ? CutAt(cuts[k], text, from, k, count, split) : text.size();
        merge.Texts.push_back(text.substr(from, to - from));
        from = to;
    }
    const char *names[INPUTS_MAX] = {"boot.hex", "app.hex", "data.hex"};
    for (size_t k = 0; k < count; k++)
        merge.Names.push_back(merge.Merge_Flags & MERGE_FILES
                                  ? std::string(ScratchFolder()) + "/" + names[k]
                                  : names[k]);
    if (merge.Merge_Flags & MERGE_FILES)
        for (size_t k = 0; k < count; k++)
            WriteWhole(merge.Names[k], merge.Texts[k]);

    ParallelSplit serial = split;
    serial.Threads = 1;
    static MergeResult s, c;
    /* The serial merge under the whole-run limit (an image of up to 4 GiB
       is refused quickly); one it refused is not tried in chunks, and one
       it did not refuse is made the same size by the chunked merge, whose
       own chunk buffers then meet no limit. */
    LimitAllocations(data, size);
    RunMerge(merge, &serial, &s);
    LiftAllocationLimit();
    bool refused = s.Err.find("Can't allocate memory.") != std::string::npos;
    if (!refused) {
        RunMerge(merge, &split, &c);
        FUZZ_CHECK(s.Status == c.Status);
        FUZZ_CHECK(s.Out == c.Out);
        FUZZ_CHECK(s.Err == c.Err);
        FUZZ_CHECK(s.Image_Ready == c.Image_Ready && s.Image == c.Image);
        FUZZ_CHECK(SameRanges(s.Ranges, c.Ranges) && s.Ranges_Truncated == c.Ranges_Truncated);
        FUZZ_CHECK(s.Diagnostics == c.Diagnostics);
        for (size_t i = 0; i < count; i++) {
            FUZZ_CHECK(!s.Work[i].Cut && !s.Work[i].Placed_In_Chunks);
            FUZZ_CHECK(!c.Work[i].Cut || c.Work[i].Scanned_In_Chunks);
            FUZZ_CHECK(!PlacesInChunks(merge, c, i) || c.Work[i].Placed_In_Chunks);
        }
    }
    if (merge.Merge_Flags & MERGE_FILES)
        for (size_t k = 0; k < count; k++)
            remove(merge.Names[k].c_str());
    return 0;
}
