/*
 * test_records_parallel.cpp - the passes with the input cut into chunks
 * read side by side, against the same input read serially: every message,
 * image byte and reader field must agree, at random chunk boundaries and
 * thread counts, whether the chunks see only plain records (and do the
 * work) or meet something that hands the pass back to the serial reader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "program_run.h"
#include "random32.h"
#include "records_support.h"

namespace {

namespace fs = std::filesystem;

/* What can go into a file beside plain data and address records, each a
   reason for the serial reader to take over somewhere. */
enum Flaw {
    FLAW_NONE,
    FLAW_OVERLAP,      /* a data record again, later */
    FLAW_OTHER_KIND,   /* an address record of the other mode */
    FLAW_ZERO_LENGTH,  /* a data record of count 0 */
    FLAW_BAD_CHECKSUM, /* wrong under -c only */
    FLAW_DAMAGED,      /* a character replaced */
    FLAW_BLANK,        /* an empty line */
    FLAW_UNKNOWN_TYPE, /* record type 06 */
    FLAW_BACKWARDS,    /* data at a lower address, not over other data */
    FLAW_COUNT
};

/* Records at rising addresses in 64 KiB pages, each page begun by an
   address record, with LF or CR LF line ends, sometimes start records and
   an end-of-file record after them, and flaws at random lines. */
std::string RandomFile(Random32 &random, size_t lines, bool segments, Flaw flaw,
                       uint32_t first_page = 0x0800)
{
    std::string file;
    std::vector<std::string> data_lines;
    const bool crlf = random() % 3 == 0;
    const int kind = segments ? 2 : 4;
    uint32_t page = first_page + (uint32_t)(random() % 4); /* the address record's value */
    uint32_t offset = 0x10000;                             /* past the page: a new one first */
    Random32 starts((uint32_t)lines); /* apart, so the rest of the file is as without them */
    for (size_t n = 0; n < lines; n++) {
        static const unsigned counts[] = {32, 32, 32, 16, 1, 7, 255};
        unsigned count = counts[random() % 7];
        std::string line;
        if (offset + count > 0x10000) {
            page += segments ? 0x1000 : 1;
            offset = (uint32_t)(random() % 64);
            line = HexRecord(kind, 0, {(int)(page >> 8), (int)(page & 0xFF)});
        } else {
            std::vector<uint8_t> bytes(count);
            for (auto &b : bytes)
                b = random() % 4 ? (uint8_t)random() : 0xFF; /* pad-valued bytes as well */
            line = HexRecord(0, offset, bytes);
            data_lines.push_back(line);
            offset += count + (random() % 8 == 0 ? (uint32_t)(random() % 300) : 0);
        }
        if (flaw != FLAW_NONE && random() % 200 == 0) {
            switch (flaw) {
            case FLAW_OVERLAP:
                line = data_lines[random() % data_lines.size()];
                break;
            case FLAW_OTHER_KIND:
                line = HexRecord(6 - kind, 0, {0, 1});
                break;
            case FLAW_ZERO_LENGTH:
                line = HexRecord(0, 0x100, {});
                break;
            case FLAW_BAD_CHECKSUM:
                line = HexRecord(0, offset, {1, 2, 3}, 1);
                break;
            case FLAW_DAMAGED:
                line[random() % line.size()] =
                    " g\r:-"[random() % 5]; /* a sign leaves a field short */
                break;
            case FLAW_BLANK:
                line = "";
                break;
            case FLAW_UNKNOWN_TYPE:
                line = HexRecord(6, 0, {1, 2});
                break;
            case FLAW_BACKWARDS: /* the page's lowest bytes, untouched so far */
                line = HexRecord(0, 0, {0x11, 0x22});
                break;
            case FLAW_NONE:
            case FLAW_COUNT:
                break;
            }
        }
        file += line + (crlf ? "\r\n" : "\n");
        /* Start records among them, of either type, some that do not read
           in full: the last one gives the entry point (or, unread, none). */
        if (starts() % 150 == 0) {
            std::vector<uint8_t> entry = {(uint8_t)starts(), (uint8_t)starts(), (uint8_t)starts(),
                                          (uint8_t)starts()};
            if (starts() % 4 == 0)
                entry.pop_back();
            file += HexRecord(starts() % 2 ? 3 : 5, 0, entry, starts() % 4 == 0) +
                    (crlf ? "\r\n" : "\n");
        }
    }
    /* Records that set no address or byte: a serial rest of only these
       leaves the reader's fields to what the chunks found. */
    for (size_t n = random() % 2 ? 120 : 0; n; n--)
        file += HexRecord(random() % 2 ? 3 : 5, 0, {1, 2, 3, 4}) + (crlf ? "\r\n" : "\n");
    if (random() % 2)
        file += HexRecord(1, 0, {}) + (random() % 2 ? "\n" : "");
    return file;
}

ParallelSplit RandomSplit(Random32 &random)
{
    static const size_t windows[] = {530, 1500, 1 << 16};
    ParallelSplit split{};
    split.Threads = 2 + (unsigned)(random() % 11);
    split.Min_Input = 0;
    split.Min_Chunk = 1 + random() % 3000;
    split.Tail = 1 + random() % 400;
    split.Window = windows[random() % 3];
    split.Early_Piece = 1 + random() % 5000;
    return split;
}

/* Where pass 2 writes the image early in the tests: a copy of what it was
   handed, offset by offset; the writer can be told to fail at one call. */
struct EarlyCopy {
    std::string bytes;
    int calls = 0;
    int fail_at = -1; /* the call that fails; -1: none */
};

bool WriteToCopy(void *context, uint64_t offset, const void *bytes, size_t size)
{
    EarlyCopy *copy = (EarlyCopy *)context;
    if (copy->calls++ == copy->fail_at)
        return false;
    if (copy->bytes.size() < offset + size)
        copy->bytes.resize(offset + size);
    memcpy(&copy->bytes[offset], bytes, size);
    return true;
}

/* What pass 2 says it wrote early is what the finished image holds there,
   and nothing after a failed write. */
void ExpectEarlyWritesFinal(const PassResult &p, const EarlyCopy &copy, const std::string &label)
{
    uint64_t written = p.reader.Written_Early;
    ASSERT_LE(written, p.image.size()) << label;
    EXPECT_EQ(copy.bytes.substr(0, written), p.image.substr(0, written)) << label;
    if (copy.fail_at >= 0 && copy.calls > copy.fail_at) {
        EXPECT_EQ(written, 0u) << label;
    }
}

void ExpectSame(const PassResult &p, const PassResult &s, const std::string &label)
{
    ExpectSamePasses(p, s, label);
    ExpectSameReaderFields(p, s, label);
    EXPECT_EQ(p.reader.Pad_Known_From, s.reader.Pad_Known_From) << label;
}

/* The image maps of two runs, range by range (a range has no padding). */
void ExpectSameMap(const ImageMap &p, const ImageMap &s, const std::string &label)
{
    ASSERT_EQ(p.Count, s.Count) << label;
    EXPECT_EQ(p.Truncated, s.Truncated) << label;
    for (size_t i = 0; i < p.Count; i++)
        EXPECT_EQ(memcmp(&p.Ranges[i], &s.Ranges[i], sizeof p.Ranges[i]), 0)
            << label << ": range " << i;
}

/* The diagnostics two runs kept, one by one. */
void ExpectSameDiagnostics(const DiagnosticLog &p, const DiagnosticLog &s, const std::string &label)
{
    ASSERT_EQ(p.Count, s.Count) << label;
    EXPECT_EQ(p.Total, s.Total) << label;
    for (size_t i = 0; i < p.Count; i++) {
        const vorlaxe_diagnostic &a = p.Entries[i], &b = s.Entries[i];
        EXPECT_TRUE(a.code == b.code && a.line == b.line && a.offset == b.offset &&
                    a.has_address == b.has_address && a.address == b.address &&
                    strcmp(a.text, b.text) == 0)
            << label << ": diagnostic " << i;
    }
}

/* What a run collects beside the streams, for the library and the page:
   the image map, with files starting at the given input offsets, and the
   diagnostics. */
struct Collected {
    std::vector<uint64_t> file_starts;
    ImageMap map{};
    DiagnosticLog log{};
    Collected(const std::vector<uint64_t> &starts) : file_starts(starts)
    {
        map.File_Starts = file_starts.data();
        map.File_Start_Count = file_starts.size();
    }
    ~Collected()
    {
        free(map.Ranges);
        FreeDiagnosticLog(&log);
    }
};

/* Pass 2 collects a map in some rounds, diagnostics as well in some of
   those, and the caller's files begin at random line starts. */
struct CollectedPair {
    bool map, diagnostics;
    std::unique_ptr<Collected> serial, chunked;
};
CollectedPair RandomCollection(Random32 &random, const std::string &file)
{
    CollectedPair pair{random() % 2 == 0, false, nullptr, nullptr};
    pair.diagnostics = pair.map && random() % 3 == 0;
    std::vector<uint64_t> starts;
    for (int n = (int)(random() % 3); n > 0 && pair.map; n--) {
        size_t at = file.find('\n', random() % file.size());
        if (at != std::string::npos && at + 1 < file.size())
            starts.push_back(at + 1);
    }
    std::sort(starts.begin(), starts.end());
    pair.serial = std::make_unique<Collected>(starts);
    pair.chunked = std::make_unique<Collected>(starts);
    return pair;
}

/* Runs the passes over file with a collection's map and diagnostics. */
PassResult RunCollecting(const std::string &file, void (*configure)(ConversionSettings &),
                         const ParallelSplit *split, bool from_memory,
                         const EarlyImageWriter *early, const CollectedPair &pair, Collected *into)
{
    return RunPasses(file, configure, split, from_memory, early, nullptr, nullptr,
                     pair.map ? &into->map : nullptr, pair.diagnostics ? &into->log : nullptr);
}

/* Whether clean records stay in the chunks under a setting: -w drops,
   and says so, a byte past the end of an odd image, and its chunks whose
   data meet in one pair of offsets (one ends at an even offset, the next
   begins right after it) are the serial reader's. */
enum Clean { CLEAN_CHUNKED, CLEAN_UNLESS_PAIRS_MEET, CLEAN_MAY_SKIP };

TEST(RecordParallel, ChunkedPassesAgreeWithTheSerialPasses)
{
    struct {
        const char *name;
        void (*configure)(ConversionSettings &);
        Clean clean;
    } settings[] = {
        {"defaults", [](ConversionSettings &) {}, CLEAN_CHUNKED},
        {"-c", [](ConversionSettings &options) { options.Verify_Checksums = true; }, CLEAN_CHUNKED},
        {"-p 00", [](ConversionSettings &options) { options.Pad_Byte = 0; }, CLEAN_CHUNKED},
        /* Every byte placed over a pad that no byte equals is an overlap. */
        {"-p 100", [](ConversionSettings &options) { options.Pad_Byte = 0x100; }, CLEAN_CHUNKED},
        {"-a", [](ConversionSettings &options) { options.Address_Alignment_Word = true; },
         CLEAN_CHUNKED},
        /* Offsets written twice found in the chunks and named by the
           serial reading after them: the same messages. */
        {"--strict",
         [](ConversionSettings &options) {
             options.Strict = options.Verify_Checksums = options.Batch_Mode = true;
         },
         CLEAN_CHUNKED},
        {"--strict -w -a",
         [](ConversionSettings &options) {
             options.Strict = options.Verify_Checksums = options.Batch_Mode = true;
             options.Swap_Wordwise = options.Address_Alignment_Word = true;
         },
         CLEAN_UNLESS_PAIRS_MEET},
        {"-w", [](ConversionSettings &options) { options.Swap_Wordwise = true; },
         CLEAN_UNLESS_PAIRS_MEET},
        {"-w -a -p 1FF",
         [](ConversionSettings &options) {
             options.Swap_Wordwise = true;
             options.Address_Alignment_Word = true;
             options.Pad_Byte = 0x1FF;
         },
         CLEAN_UNLESS_PAIRS_MEET},
        {"floor and ceiling",
         [](ConversionSettings &options) {
             options.Floor_Address_Set = true;
             options.Floor_Address = 0x00018000;
             options.Ceiling_Address_Set = true;
             options.Ceiling_Address = 0x0804FFFF;
         },
         CLEAN_MAY_SKIP},
        {"-s and -l",
         [](ConversionSettings &options) {
             options.Starting_Address_Set = true;
             options.Starting_Address = 0x08000000;
             options.Max_Length_Set = true;
             options.Max_Length = 0x28000;
         },
         CLEAN_MAY_SKIP},
    };
    Random32 random(17);
    ParallelSplit serial{};
    serial.Threads = 1;
    int parallel_runs = 0, clean_runs = 0, early_runs = 0, mapped_runs = 0, swapped_runs = 0;
    int strict_overlap_runs = 0;
    int chunk_starts = 0;
    for (const auto &setting : settings) {
        for (int flaw = 0; flaw < FLAW_COUNT; flaw++) {
            for (int round = 0; round < 4; round++) {
                bool segments = random() % 3 == 0;
                std::string file = RandomFile(random, 200 + random() % 3000, segments, (Flaw)flaw);
                ParallelSplit split = RandomSplit(random);
                bool from_memory = random() % 4 == 0;
                CollectedPair collect = RandomCollection(random, file);
                std::string label = std::string(setting.name) + ", flaw " + std::to_string(flaw) +
                                    ", round " + std::to_string(round) + ", " +
                                    std::to_string(split.Threads) + " threads" +
                                    (collect.map ? ", map" : "") +
                                    (collect.diagnostics ? ", diagnostics" : "");
                EarlyCopy copy;
                copy.fail_at = random() % 4 == 0 ? (int)(random() % 3) : -1;
                uint64_t limit = random() % 3 ? UINT64_MAX : random() % 20000;
                EarlyImageWriter early = {WriteToCopy, &copy, limit};
                PassResult s = RunCollecting(file, setting.configure, &serial, from_memory, nullptr,
                                             collect, collect.serial.get());
                PassResult p = RunCollecting(file, setting.configure, &split, from_memory, &early,
                                             collect, collect.chunked.get());
                ExpectSame(p, s, label);
                ExpectSameMap(collect.chunked->map, collect.serial->map, label);
                ExpectSameDiagnostics(collect.chunked->log, collect.serial->log, label);
                ExpectEarlyWritesFinal(p, copy, label);
                EXPECT_LE(p.reader.Written_Early, limit) << label;
                early_runs += p.reader.Written_Early > 0;
                EXPECT_FALSE(s.reader.Plan.Placed) << label;
                parallel_runs += p.reader.Plan.Placed;
                mapped_runs += p.reader.Plan.Placed && collect.map;
                swapped_runs += p.reader.Plan.Placed && p.settings.Swap_Wordwise;
                strict_overlap_runs += p.reader.Plan.Placed && p.settings.Strict &&
                                       p.place_errors.find("Overlap at ") != std::string::npos;
                /* The last start record well before the serial rest: a
                   chunk's, merged. */
                chunk_starts += p.reader.Plan.Placed && s.reader.Start.Kind != START_NONE &&
                                s.reader.Start.Line + 130 < s.lines;
                /* Nothing for the serial reader (with floor, ceiling, start
                   or length records can be skipped, and said so; each
                   overlap's diagnostic is the serial reader's): the chunks
                   did it all. */
                bool overlaps = p.settings.Pad_Byte > 0xFF && collect.diagnostics;
                if (flaw == FLAW_NONE && setting.clean == CLEAN_CHUNKED && !overlaps) {
                    EXPECT_TRUE(p.reader.Plan.Placed) << label;
                    clean_runs++;
                }
                /* Messages, overlaps within and across chunks, and lines
                   whose meaning depends on the lines before a chunk all
                   stay in the chunks; only a map with chunks that write
                   over each other's data hands the pass over. */
                if (!collect.map) {
                    EXPECT_TRUE(p.reader.Plan.Placed) << label;
                }
                if (HasFailure())
                    return;
            }
        }
    }
    /* Flawed files still leave most chunks plain: some runs stay parallel. */
    EXPECT_GT(parallel_runs, clean_runs);
    EXPECT_GT(early_runs, 0);
    EXPECT_GT(mapped_runs, 0);
    EXPECT_GT(swapped_runs, 0);
    EXPECT_GT(strict_overlap_runs, 0);
    EXPECT_GT(chunk_starts, 0);
}

/* Chunks of at least min_chunk bytes on up to threads threads, a serial
   rest of the last lines, windows of 1500 bytes of a file and early
   writes in pieces of any size. */
ParallelSplit FewChunks(unsigned threads, size_t min_chunk)
{
    ParallelSplit split{};
    split.Threads = threads;
    split.Min_Chunk = min_chunk;
    split.Tail = 100;
    split.Window = 1500;
    split.Early_Piece = 1;
    return split;
}

/* One-byte records two addresses apart, ranges of their own: a map of
   more ranges than it holds is cut as the serial pass cuts it (the pass
   hands over), and one just below the cap is the chunks' own. */
TEST(RecordParallel, MapAtItsCapAgreesWithTheSerialPass)
{
    ParallelSplit serial{};
    serial.Threads = 1;
    ParallelSplit split = FewChunks(8, 1 << 16);
    for (size_t ranges :
         {(size_t)IMAGE_MAP_RANGE_LIMIT - 40, (size_t)IMAGE_MAP_RANGE_LIMIT + 400}) {
        SCOPED_TRACE(ranges);
        std::string file;
        for (size_t n = 0; n < ranges; n++) {
            if (n % 0x8000 == 0)
                file += HexRecord(4, 0, {0, (int)(n / 0x8000)}) + "\n";
            file += HexRecord(0, (unsigned)(2 * (n % 0x8000)), {(int)(n & 0x7F)}) + "\n";
        }
        Collected s_map({}), p_map({});
        PassResult s = RunPasses(file, nullptr, &serial, true, nullptr, nullptr, nullptr,
                                 &s_map.map);
        PassResult p = RunPasses(file, nullptr, &split, true, nullptr, nullptr, nullptr,
                                 &p_map.map);
        ExpectSame(p, s, "cap");
        ExpectSameMap(p_map.map, s_map.map, "cap");
        bool over = ranges > IMAGE_MAP_RANGE_LIMIT;
        EXPECT_EQ(s_map.map.Truncated, over);
        EXPECT_EQ(p.reader.Plan.Placed, !over);
    }
}

/* One 64 KiB page of 32-byte records up to F000, the 256 bytes from 8000
   left out. */
std::string PageWithGap(void)
{
    std::string file = HexRecord(4, 0, {0x08, 0x00}) + "\n";
    for (uint32_t offset = 0; offset < 0xF000; offset += 32) {
        if (offset >= 0x8000 && offset < 0x8100)
            continue;
        file += HexRecord(0, offset, std::vector<uint8_t>(32, (uint8_t)(offset >> 5)));
        file += '\n';
    }
    return file;
}

/* The serial rest places data below the chunks' data, on bytes no chunk
   touched (a gap inside a chunk's span): the early writes stop below it,
   and what they wrote is the finished image. */
TEST(RecordParallel, EarlyWritesStopBelowTheSerialRest)
{
    std::string file = PageWithGap();
    file += HexRecord(0, 0x8000, std::vector<uint8_t>(32, 0x5A));
    file += '\n';
    file += HexRecord(1, 0, {});
    file += '\n';
    ParallelSplit serial{};
    serial.Threads = 1;
    ParallelSplit split = FewChunks(4, 2000);
    EarlyCopy copy;
    EarlyImageWriter early = {WriteToCopy, &copy, UINT64_MAX};
    PassResult s = RunPasses(file, nullptr, &serial);
    PassResult p = RunPasses(file, nullptr, &split, false, &early);
    ExpectSame(p, s, "rest below");
    ASSERT_TRUE(p.reader.Plan.Placed);
    EXPECT_EQ(p.reader.Written_Early, 0x8000u);
    ExpectEarlyWritesFinal(p, copy, "rest below");
}

/* A file rewritten in place between the passes, its length and lines the
   same, ends pass 2 with the changed-input message, read serially or in
   chunks: where a record moves out of what pass 1 saw of its chunk (into
   the gap), where the serial rest stores below what was written early (in
   the gap, over data), where a line end moves across a chunk's cut, and
   where only a data byte differs (only the readings show it). */
TEST(RecordParallel, ChangedBetweenThePassesEndsTheRun)
{
    std::string file = PageWithGap() + HexRecord(1, 0, {}) + "\n";
    ParallelSplit serial{};
    serial.Threads = 1;
    ParallelSplit split = FewChunks(3, 4000);
    PassResult unchanged = RunPasses(file, nullptr, &split);
    ASSERT_TRUE(unchanged.reader.Plan.Placed);
    uint64_t cut = unchanged.reader.Plan.Start[1];
    ASSERT_EQ(file[cut - 1], '\n');
    auto replaced = [&](unsigned address, const std::string &with) {
        std::string old = HexRecord(0, address, std::vector<uint8_t>(32, (uint8_t)(address >> 5)));
        size_t at = file.find(old);
        EXPECT_NE(at, std::string::npos);
        std::string changed = file;
        changed.replace(at, old.size(), with);
        return changed;
    };
    std::string line_end_moved = file;
    std::swap(line_end_moved[cut - 1], line_end_moved[cut - 2]); /* "..C\n" -> "..\nC" */
    std::string byte_changed = file;
    byte_changed[file.find(HexRecord(0, 0x4000, std::vector<uint8_t>(32, (uint8_t)(0x4000 >> 5)))) +
                 9] ^= 1;
    const struct {
        const char *label;
        std::string changed;
    } cases[] = {
        {"chunk record into the gap",
         replaced(0xE000, HexRecord(0, 0x8000, std::vector<uint8_t>(32, 0x77)))},
        {"rest record into the gap",
         replaced(0xEFE0, HexRecord(0, 0x8000, std::vector<uint8_t>(32, 0x77)))},
        {"rest record over data",
         replaced(0xEFE0, HexRecord(0, 0x0100, std::vector<uint8_t>(32, 0x77)))},
        {"line end across the cut", line_end_moved},
        {"a data byte", byte_changed},
    };
    for (const auto &c : cases) {
        for (const ParallelSplit *how : {&serial, &split}) {
            std::string label = std::string(c.label) + (how == &serial ? ", serial" : ", chunked");
            SCOPED_TRACE(label);
            ASSERT_EQ(c.changed.size(), file.size());
            EarlyCopy copy;
            EarlyImageWriter early = {WriteToCopy, &copy, UINT64_MAX};
            PassResult r = RunPasses(file, nullptr, how, false, &early, &c.changed);
            EXPECT_TRUE(r.fatal);
            std::string message = "Input file test.hex changed while it was read.\n";
            EXPECT_GE(r.place_errors.size(), message.size());
            EXPECT_EQ(r.place_errors.substr(r.place_errors.size() -
                                            std::min(r.place_errors.size(), message.size())),
                      message);
        }
    }
}

/* What a merge through the run left: its status, standard error, image,
   map, and diagnostics with their inputs, one text each. */
struct MergeOutcome {
    int status = -1;
    std::string err, image;
    std::vector<vorlaxe_range> ranges;
    bool truncated = false;
    std::vector<std::string> diagnostics;
    unsigned placed_in_chunks = 0; /* inputs whose pass 2 read in chunks (in memory) */
    bool left_unfilled = false;    /* the inputs filled regions of their own (in memory) */
    uint64_t written_early = 0;    /* image bytes pass 2 wrote into the output early */
};

std::string DiagnosticText(const vorlaxe_diagnostic &d, int32_t file)
{
    return std::to_string(d.code) + " " + std::to_string(file) + ":" + std::to_string(d.line) +
           "@" + std::to_string(d.offset) + (d.has_address ? " " + std::to_string(d.address) : "") +
           " " + d.text;
}

/* A merge of the inputs (in0.hex, in1.hex, ...) through the run, as the
   library's bytes or (folder not null) as files there with an output file,
   its passes shared out as split says; with_map false: no map (chunks
   that wait for earlier ones then place in chunks too). */
MergeOutcome RunMerge(const std::vector<std::string> &inputs,
                      void (*configure)(ConversionSettings &), const ParallelSplit *split,
                      const fs::path *files, bool with_map = true)
{
    const bool from_files = files != nullptr;
    MergeOutcome outcome;
    TestRun run = NewTestRun();
    if (!run)
        return outcome;
    ConversionSettings given;
    InitConversionSettings(&given);
    configure(given);
    given.Batch_Mode = true;
    ImageMap map{};
    DiagnosticLog log{};
    log.Keep_Files = true;
    run->Given_Settings = &given;
    run->Strict = given.Strict;
    run->Split = split;
    run->Map = with_map ? &map : nullptr;
    run->Messages.Diagnostics = &log;
    const fs::path folder = files ? *files : fs::path();
    std::vector<std::string> names;
    names.reserve(inputs.size()); /* each Name points into its string: none may move */
    std::vector<RunInput> list(inputs.size());
    for (size_t i = 0; i < inputs.size(); i++) {
        names.push_back(from_files ? (folder / ("in" + std::to_string(i) + ".hex")).string()
                                   : "in" + std::to_string(i) + ".hex");
        list[i].Name = names[i].c_str();
        list[i].Hex = (const unsigned char *)inputs[i].data();
        list[i].Hex_Size = inputs[i].size();
        if (from_files)
            WriteFileBytes(names[i], inputs[i]);
    }
    std::string output = (folder / "out.bin").string();
    run->In_Memory = !from_files;
    run->Output_Name = from_files ? output.c_str() : nullptr;
    run->Merge = true;
    run->Inputs = list.data();
    run->Input_Count = list.size();
    ConversionSession session;
    InitConversionSession(&session);
    char *argv[] = {const_cast<char *>("vorlaxe"), const_cast<char *>(list[0].Name), nullptr};
    outcome.status = RunConversion(run.get(), &session, 2, argv, nullptr);
    outcome.err = TakeErr(run.get());
    if (from_files && run->Image_Ready)
        outcome.image = ReadFileBytes(output);
    else if (run->Image_Ready)
        outcome.image.assign((const char *)run->Image, run->Image_Size);
    free(run->Image); /* a run in memory hands its image over */
    run->Image = nullptr;
    for (size_t i = 0; run->Input_Readers && i < list.size(); i++) {
        outcome.placed_in_chunks += run->Input_Readers[i].Plan.Placed;
        outcome.left_unfilled |= run->Input_Readers[i].Fill_From < run->Input_Readers[i].Fill_To;
    }
    outcome.written_early = run->Image_Written_Early;
    outcome.ranges.assign(map.Ranges, map.Ranges + map.Count);
    outcome.truncated = map.Truncated;
    for (size_t i = 0; i < log.Count; i++)
        outcome.diagnostics.push_back(DiagnosticText(log.Entries[i], log.Files[i]));
    free(map.Ranges);
    FreeDiagnosticLog(&log);
    /* The inputs' list goes before the run: the run lets go of it first. */
    ReleaseMergedInputs(run.get());
    run->Inputs = nullptr;
    return outcome;
}

void ExpectSameMerge(const MergeOutcome &p, const MergeOutcome &s, const std::string &label)
{
    EXPECT_EQ(p.status, s.status) << label;
    EXPECT_EQ(p.err, s.err) << label;
    EXPECT_TRUE(p.image == s.image) << label << ": images differ";
    EXPECT_EQ(p.truncated, s.truncated) << label;
    ASSERT_EQ(p.ranges.size(), s.ranges.size()) << label;
    for (size_t i = 0; i < p.ranges.size(); i++)
        EXPECT_EQ(memcmp(&p.ranges[i], &s.ranges[i], sizeof p.ranges[i]), 0)
            << label << ": range " << i;
    EXPECT_EQ(p.diagnostics, s.diagnostics) << label;
}

/* A merge read in chunks is the merge read serially: two or three inputs,
   apart (in input order or not) or over each other, of either address
   kind, some too small for chunks, each cut into chunks of its own (the
   first right at its start, the serial rest at its end), with every
   message, range and diagnostic named by its input. Apart, each input
   fills a region of the image of its own (from the image start, or up to
   its end, under -s below the data and -l past it); over each other, the
   run fills it first. */
TEST(RecordParallel, ChunkedMergeAgreesWithTheSerialMerge)
{
    struct {
        const char *name;
        void (*configure)(ConversionSettings &);
    } settings[] = {
        {"defaults", [](ConversionSettings &) {}},
        {"-c", [](ConversionSettings &options) { options.Verify_Checksums = true; }},
        {"-a", [](ConversionSettings &options) { options.Address_Alignment_Word = true; }},
        {"-w", [](ConversionSettings &options) { options.Swap_Wordwise = true; }},
        {"--strict", [](ConversionSettings &options) { options.Strict = true; }},
        {"-s below, -p 3C",
         [](ConversionSettings &options) {
             options.Starting_Address = 0x00040000;
             options.Starting_Address_Set = true;
             options.Pad_Byte = 0x3C;
         }},
        {"-l past, -w",
         [](ConversionSettings &options) {
             options.Max_Length = 0x00600000;
             options.Max_Length_Set = true;
             options.Swap_Wordwise = true;
         }},
    };
    const Flaw flaws[] = {FLAW_NONE, FLAW_OVERLAP, FLAW_DAMAGED, FLAW_OTHER_KIND};
    Random32 random(33);
    ParallelSplit serial{};
    serial.Threads = 1;
    unsigned chunked_later_inputs = 0, overlapping_rounds = 0, unfilled_chunked = 0,
             unfilled_serial = 0, written_early = 0;
    for (const auto &setting : settings) {
        for (Flaw flaw : flaws) {
            for (int round = 0; round < 3; round++) {
                size_t count = 2 + random() % 2;
                bool apart = random() % 4 != 0, backwards = random() % 3 == 0;
                std::vector<std::string> inputs;
                for (size_t i = 0; i < count; i++) {
                    bool segments = random() % 3 == 0;
                    /* Segments from 8000, pages from 00100000: images of a
                       few MiB, whichever kinds meet. */
                    uint32_t step = apart ? (uint32_t)(backwards ? count - 1 - i : i) : 0;
                    uint32_t first_page = segments ? 0x0800 + 0x4000 * step : 0x0010 + 0x10 * step;
                    size_t lines = random() % 5 == 0 ? 1 + random() % 12 : 200 + random() % 2500;
                    inputs.push_back(
                        RandomFile(random, lines, segments, i == 1 ? flaw : FLAW_NONE, first_page));
                }
                ParallelSplit split = RandomSplit(random);
                bool from_files = random() % 2 == 0;
                ScratchFolder scratch("merge");
                const fs::path *folder = from_files ? &scratch.dir : nullptr;
                std::string label = std::string(setting.name) + ", flaw " + std::to_string(flaw) +
                                    ", round " + std::to_string(round) + ", " +
                                    std::to_string(count) + " inputs" +
                                    (apart ? backwards ? ", backwards" : "" : ", over") +
                                    (from_files ? ", files" : "");
                MergeOutcome s = RunMerge(inputs, setting.configure, &serial, folder);
                MergeOutcome p = RunMerge(inputs, setting.configure, &split, folder);
                ExpectSameMerge(p, s, label);
                EXPECT_EQ(s.placed_in_chunks, 0u) << label;
                chunked_later_inputs += p.placed_in_chunks > 1;
                overlapping_rounds += s.err.find("Overlap at") != std::string::npos;
                unfilled_chunked += p.left_unfilled && p.placed_in_chunks > 0;
                unfilled_serial += p.left_unfilled && p.placed_in_chunks < count;
                written_early += p.written_early > 0;
                if (HasFailure())
                    return;
            }
        }
    }
    EXPECT_GT(chunked_later_inputs, 10u);
    EXPECT_GT(overlapping_rounds, 5u);
    EXPECT_GT(unfilled_chunked, 10u);
    EXPECT_GT(unfilled_serial, 10u);
    EXPECT_GT(written_early, 5u);
}

/* A later input whose chunks hand pass 2 over (the map fills up as they
   are joined) is read again serially on the image the earlier input left:
   its bytes and ranges stay, apart from the later input's or between its
   bytes (the odd offsets it leaves free). */
TEST(RecordParallel, MergedInputHandedOverKeepsTheEarlierInputs)
{
    std::string later;
    for (size_t n = 0; n < (size_t)IMAGE_MAP_RANGE_LIMIT + 400; n++) {
        if (n % 0x8000 == 0)
            later += HexRecord(4, 0, {0, (int)(n / 0x8000)}) + "\n";
        later += HexRecord(0, (unsigned)(2 * (n % 0x8000)), {(int)(n & 0x7F)}) + "\n";
    }
    std::string apart = HexRecord(4, 0, {0x00, 0x40}) + "\n", between;
    for (unsigned k = 0; k < 32; k++) {
        apart += HexRecord(0, k, {0x5A}) + "\n";
        between += HexRecord(0, 2 * k + 1, {0x5A}) + "\n";
    }
    ParallelSplit serial{};
    serial.Threads = 1;
    ParallelSplit split = FewChunks(8, 1 << 16);
    auto defaults = [](ConversionSettings &) {};
    for (const std::string *earlier : {&apart, &between}) {
        SCOPED_TRACE(earlier == &apart ? "apart" : "between");
        MergeOutcome s = RunMerge({*earlier, later}, defaults, &serial, nullptr);
        MergeOutcome p = RunMerge({*earlier, later}, defaults, &split, nullptr);
        ExpectSameMerge(p, s, "handed over");
        EXPECT_TRUE(s.truncated);
        EXPECT_EQ(p.placed_in_chunks, 0u);
        size_t at = earlier == &apart ? p.image.size() - 32 : 1;
        ASSERT_GE(p.image.size(), 64u);
        for (unsigned k = 0; k < 32; k++)
            EXPECT_EQ(p.image[at + (earlier == &apart ? k : 2 * k)], 0x5A) << k;
    }
}

/* Inputs apart on an image left unfilled, the first with a record again
   in a later chunk, which waits for the chunks below it (no map: it places
   in chunks): no fill of its erases the bytes they placed beside its own,
   nor their bits (the overlap is named). */
TEST(RecordParallel, MergedChunkAfterEarlierKeepsTheirBytes)
{
    std::string upper = HexRecord(4, 0, {0x00, 0x01}) + "\n", lower;
    for (unsigned n = 0; n < 200; n++) {
        upper += HexRecord(0, 16 * n, std::vector<uint8_t>(16, (uint8_t)n)) + "\n";
        if (n == 100)
            upper += HexRecord(0, 0x100, std::vector<uint8_t>(16, 0xA5)) + "\n";
    }
    for (unsigned n = 0; n < 200; n++)
        lower += HexRecord(0, 16 * n, std::vector<uint8_t>(16, 0x3C)) + "\n";
    ParallelSplit serial{};
    serial.Threads = 1;
    ParallelSplit split = FewChunks(4, 300);
    auto defaults = [](ConversionSettings &) {};
    MergeOutcome s = RunMerge({upper, lower}, defaults, &serial, nullptr, false);
    MergeOutcome p = RunMerge({upper, lower}, defaults, &split, nullptr, false);
    ExpectSameMerge(p, s, "a chunk after earlier ones");
    EXPECT_EQ(p.placed_in_chunks, 2u);
    EXPECT_TRUE(p.left_unfilled);
}

} // namespace
