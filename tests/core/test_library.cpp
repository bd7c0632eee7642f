/*
 * test_library.cpp - the library entry (vorlaxe.h) against the console
 * tool: for the same bytes and options both give the same status, image
 * and streams (a merge's files through vorlaxe_convert_inputs as through
 * --merge); calls do not leak into each other; threads get their own
 * results; the version the header and the library give.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hex_records.h"
#include "options.h"
#include "program_run.h"
#include "tool_cases.h"
#include "vorlaxe.h"

namespace fs = std::filesystem;

namespace {

const fs::path kCases = fs::path(VORLAXE_TEST_DATA) / "cli" / "cases";
const fs::path kExample = fs::path(VORLAXE_TEST_DATA) / ".." / "examples" / "blinky.hex";

struct Result {
    int status;
    bool has_image;
    std::string image, out, err;
};

Result Library(const std::string &hex, const std::vector<std::string> &options)
{
    std::vector<const char *> argv;
    for (const std::string &option : options)
        argv.push_back(option.c_str());
    vorlaxe_result r;
    memset(&r, 0xA5, sizeof r); /* the call must not read what is there */
    /* The bytes in a block of exactly their size: a reader that looks past
       them is caught (the ASan preset). */
    std::vector<unsigned char> exact(hex.begin(), hex.end());
    int returned = vorlaxe_convert_buffer(exact.data(), exact.size(), (int)argv.size(),
                                          argv.empty() ? nullptr : argv.data(), &r);
    EXPECT_EQ(returned, r.status);
    Result result{r.status, r.image != nullptr,
                  r.image ? std::string((const char *)r.image, r.image_size) : "", r.out_text,
                  r.err_text};
    vorlaxe_free_result(&r);
    vorlaxe_free_result(&r); /* twice is harmless */
    return result;
}

/* The typed call with strict set, its options parsed as --strict parses
   them: a refusal comes from the parse. */
Result TypedStrict(const std::string &hex, const std::vector<std::string> &options)
{
    std::vector<const char *> argv;
    for (const std::string &option : options)
        argv.push_back(option.c_str());
    vorlaxe_options o = VORLAXE_OPTIONS_INIT;
    o.strict = 1;
    vorlaxe_conversion c = VORLAXE_CONVERSION_INIT;
    if (vorlaxe_parse_options((int)argv.size(), argv.empty() ? nullptr : argv.data(), &o, &c) ==
        0) {
        std::vector<unsigned char> exact(hex.begin(), hex.end()); /* as in Library */
        vorlaxe_convert(exact.data(), exact.size(), &o, &c);
    }
    Result result{c.status, c.image != nullptr,
                  c.image ? std::string((const char *)c.image, c.image_size) : "", c.out_text,
                  c.err_text};
    vorlaxe_free_conversion(&c);
    return result;
}

/* The built tool on a file app.hex holding the bytes, with -b. */
Result Tool(const std::string &hex, const std::vector<std::string> &options)
{
    ScratchFolder scratch("library");
    scratch.Write("app.hex", hex);
    std::vector<std::string> argv = {VORLAXE_TOOL, "-b"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("app.hex");
    ProgramRun run = RunProgram(argv, scratch.dir);
    Result result{run.status, false, "", run.out, run.err};
    for (const auto &entry : fs::directory_iterator(scratch.dir)) {
        if (entry.path().filename() == "app.hex")
            continue;
        EXPECT_FALSE(result.has_image) << "more than one output";
        result.has_image = true;
        result.image = ReadFileBytes(entry.path());
    }
    return result;
}

/* The library against the tool; --strict among the options goes to the
   typed call as its strict. */
void ExpectSame(const std::string &hex, const std::vector<std::string> &options)
{
    std::string shown;
    for (const std::string &option : options)
        shown += "[" + option + "] ";
    SCOPED_TRACE(shown);
    Result tool = Tool(hex, options);
    std::vector<std::string> letters = options;
    letters.erase(std::remove(letters.begin(), letters.end(), "--strict"), letters.end());
    Result library = letters.size() < options.size() ? TypedStrict(hex, letters)
                                                     : Library(hex, options);
    EXPECT_EQ(library.status, tool.status);
    EXPECT_EQ(library.has_image, tool.has_image);
    EXPECT_TRUE(library.image == tool.image) << "images differ";
    EXPECT_EQ(library.out, tool.out);
    EXPECT_EQ(library.err, tool.err);
}

/* Every tool case with one input file, its options in front of app.hex,
   plus option vectors that reach every step of the run. */
TEST(Library, SameAsTheToolOnTheToolCases)
{
    int compared = 0;
    for (const ToolCase &tool_case : ToolCases(kCases)) {
        if (!fs::is_directory(tool_case.in) ||
            fs::exists(tool_case.dir / "setup")) /* a set-up only the tool meets */
            continue;
        /* The input, and perhaps the old output a failing run keeps. */
        std::vector<fs::path> files;
        for (const auto &f : fs::directory_iterator(tool_case.in))
            if (f.path().filename() != "app.bin")
                files.push_back(f.path());
        if (files.size() != 1 || !fs::is_regular_file(files[0]))
            continue;
        SCOPED_TRACE(tool_case.name);
        std::vector<std::string> options = ToolCaseArgs(tool_case);
        if (!options.empty())
            options.pop_back(); /* the file name */
        /* Long options are the console tool's alone: the library reads
           the letters, and --strict is the typed call's strict. */
        if (std::any_of(options.begin(), options.end(), [](const std::string &o) {
                return o.size() > 2 && o.rfind("--", 0) == 0 && o != "--strict";
            }))
            continue;
        ExpectSame(ReadFileBytes(files[0]), options);
        compared++;
    }
    EXPECT_GE(compared, 8);
}

/* A --merge case as the typed call takes it: the options before the
   inputs (letters and --crc for the typed parse, --strict as strict, the
   merge's --output dropped: the library writes no file) and the inputs,
   every argument from the first that is neither an option nor an
   option's value. False for a case the library has no way to take: any
   other long option (--json, --quiet: the tool's), --output=-, or no
   --output (the tool's usage refusal). */
struct MergeCall {
    std::vector<std::string> options, inputs;
    bool strict = false;
};

bool ReadMergeCall(const std::vector<std::string> &args, MergeCall *call)
{
    size_t i = 0;
    bool output = false;
    while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
        const std::string &arg = args[i];
        bool long_option = arg.rfind("--", 0) == 0;
        int values = long_option       ? (arg == "--output" || arg == "--crc" ? 1 : 0)
                     : arg.size() == 2 ? std::max(OptionValueCount(arg[1]), 0)
                                       : 0;
        if (arg == "--output=-" || (arg == "--output" && i + 1 < args.size() && args[i + 1] == "-"))
            return false;
        bool typed = !long_option || arg == "--crc" || arg.rfind("--crc=", 0) == 0 ||
                     arg == "--crc-at-end";
        bool dropped = arg == "--merge" || arg == "--strict" || arg == "--output" ||
                       arg.rfind("--output=", 0) == 0;
        if (!typed && !dropped)
            return false;
        output = output || arg.rfind("--output", 0) == 0;
        call->strict = call->strict || arg == "--strict";
        size_t end = std::min(args.size(), i + 1 + (size_t)values);
        if (typed)
            call->options.insert(call->options.end(), args.begin() + (std::ptrdiff_t)i,
                                 args.begin() + (std::ptrdiff_t)end);
        i = end;
    }
    call->inputs.assign(args.begin() + (std::ptrdiff_t)i, args.end());
    return output && !call->inputs.empty();
}

/* The typed merge of the files named in dir, with the call's options. */
Result LibraryMerge(const fs::path &dir, const MergeCall &call)
{
    std::vector<const char *> argv;
    for (const std::string &option : call.options)
        argv.push_back(option.c_str());
    vorlaxe_options o = VORLAXE_OPTIONS_INIT;
    o.strict = call.strict;
    vorlaxe_conversion c = VORLAXE_CONVERSION_INIT;
    std::vector<std::vector<unsigned char>> bytes; /* each in a block of its size, as in Library */
    for (const std::string &name : call.inputs) {
        const std::string hex = ReadFileBytes(dir / name);
        bytes.emplace_back(hex.begin(), hex.end());
    }
    std::vector<vorlaxe_input> inputs;
    for (size_t i = 0; i < call.inputs.size(); i++)
        inputs.push_back({call.inputs[i].c_str(), bytes[i].data(), bytes[i].size()});
    if (vorlaxe_parse_options((int)argv.size(), argv.empty() ? nullptr : argv.data(), &o, &c) == 0)
        vorlaxe_convert_inputs(inputs.data(), inputs.size(), &o, &c);
    Result result{c.status, c.image != nullptr,
                  c.image ? std::string((const char *)c.image, c.image_size) : "", c.out_text,
                  c.err_text};
    /* Every diagnostic names its input or none, by an index in range. */
    for (size_t i = 0; c.diagnostic_files && i < c.diagnostic_count; i++)
        EXPECT_TRUE(c.diagnostic_files[i] >= -1 &&
                    c.diagnostic_files[i] < (int32_t)call.inputs.size())
            << c.diagnostic_files[i];
    vorlaxe_free_conversion(&c);
    return result;
}

/* Every --merge case whose inputs are all files of its in/ (a missing
   one and the set-ups are the tool's alone: the library opens no file):
   the tool run on the case's arguments against the typed merge. */
TEST(Library, SameAsTheToolOnTheMergeCases)
{
    int compared = 0;
    for (const ToolCase &tool_case : ToolCases(kCases)) {
        const std::vector<std::string> args = ToolCaseArgs(tool_case);
        MergeCall call;
        if (std::find(args.begin(), args.end(), "--merge") == args.end() ||
            fs::exists(tool_case.dir / "setup") || !ReadMergeCall(args, &call))
            continue;
        if (!std::all_of(call.inputs.begin(), call.inputs.end(), [&](const std::string &name) {
                return fs::is_regular_file(tool_case.in / name);
            }))
            continue;
        SCOPED_TRACE(tool_case.name);
        ScratchFolder scratch("library-merge");
        fs::copy(tool_case.in, scratch.dir, fs::copy_options::recursive);
        std::vector<std::string> argv = {VORLAXE_TOOL};
        argv.insert(argv.end(), args.begin(), args.end());
        ProgramRun run = RunProgram(argv, scratch.dir);
        Result tool{run.status, false, "", run.out, run.err};
        for (const auto &entry : fs::directory_iterator(scratch.dir)) {
            if (fs::exists(tool_case.in / entry.path().filename()))
                continue;
            EXPECT_FALSE(tool.has_image) << "more than one output";
            tool.has_image = true;
            tool.image = ReadFileBytes(entry.path());
        }
        Result library = LibraryMerge(tool_case.in, call);
        EXPECT_EQ(library.status, tool.status);
        EXPECT_EQ(library.has_image, tool.has_image);
        EXPECT_TRUE(library.image == tool.image) << "images differ";
        EXPECT_EQ(library.out, tool.out);
        EXPECT_EQ(library.err, tool.err);
        compared++;
    }
    EXPECT_GE(compared, 5);
}

TEST(Library, SameAsTheToolWithOptions)
{
    const std::string example = ReadFileBytes(kExample);
    ASSERT_FALSE(example.empty());
    const std::string bad = ":0400200011ZZ3344AA\n:0400100001020304E3\n:00000001FF\n";
    const std::vector<std::vector<std::string>> vectors = {
        {},
        {"-p", "00", "-m", "1000"},
        {"-s", "8000000", "-l", "4000", "-k", "4", "-C", "4C11DB7", "FFFFFFFF", "t", "t",
         "FFFFFFFF", "-r", "8000000", "8003FFB", "-f", "8003FFC"},
        {"-F", "8000010", "12345678", "-k", "2", "-E", "1"},
        {"-t", "8000100", "-T", "8001000", "-v"},
        {"-w", "-a"},
        {"-c"},
        {"-e", "img"},
        {"-e", "xxxxxxxxxxxxxxxxx"}, /* 17 characters: the usage text */
        {"-d"},
        {"-q"},
        {"-l"}, /* its value would be the file name */
    };
    for (const auto &options : vectors) {
        ExpectSame(example, options);
        ExpectSame(bad, options);
    }
    ExpectSame("", {});
    ExpectSame(std::string("\0\0:\r\r\n", 6), {"-c"});
}

/* Options of one call do not carry over to the next; a call with none is
   like the first. */
TEST(Library, EveryCallStartsAfresh)
{
    const std::string hex = ":0400100001020304E2\n";
    Result first = Library(hex, {});
    Library(hex, {"-p", "00", "-s", "0", "-c", "-m", "20", "-e", "txt"});
    Result again = Library(hex, {});
    EXPECT_EQ(again.status, first.status);
    EXPECT_EQ(again.image, first.image);
    EXPECT_EQ(again.out, first.out);
    EXPECT_EQ(again.err, first.err);
    EXPECT_EQ(first.image, std::string("\x01\x02\x03\x04", 4));
    vorlaxe_result r;
    EXPECT_EQ(vorlaxe_convert_buffer(nullptr, 0, 0, nullptr, &r), 0);
    EXPECT_NE(r.image, nullptr); /* an empty output file, not none */
    EXPECT_EQ(r.image_size, 0u);
    vorlaxe_free_result(&r);
    EXPECT_STREQ(vorlaxe_version(), "2.5");
}

/* count records of 16 bytes from address 0 on, byte k of record i being
   (i * step + k) & FF. */
std::string Records(unsigned count, unsigned step)
{
    std::string hex;
    for (unsigned i = 0; i < count; i++) {
        std::vector<uint8_t> data;
        for (unsigned k = 0; k < 16; k++)
            data.push_back((uint8_t)(i * step + k));
        hex += HexRecord(0, i * 16 & 0xFFFF, data) + "\n";
    }
    return hex;
}

/* Threads converting different buffers with different options at the same
   time each get the result a lone call gives: nothing of one call reaches
   another. The threads start together and convert again and again, so
   the calls overlap in every step of the run (the sanitizer builds run
   this too). */
TEST(Library, ManyThreadsAtOnceGetTheirOwnResults)
{
    const std::string a = Records(4000, 1), b = Records(3000, 7);
    const std::string faulty = HexRecord(0, 0x10, {1, 2, 3, 4}) + "\n" +
                               HexRecord(0, 0x12, {9, 9}) + "\nzz\n" + HexRecord(4, 0, {0, 1}) +
                               "\n" + HexRecord(0, 0, {5, 6}) + "\n";
    struct Job {
        const std::string *hex;
        std::vector<std::string> options;
    };
    const Job jobs[] = {
        {&a, {"-p", "00"}},
        {&b, {"-c"}},
        {&a, {"-w", "-s", "0", "-E", "1"}},
        {&b, {"-k", "4", "-f", "0"}},
        {&faulty, {"-v"}},                   /* messages and status 1 */
        {&a, {"-l", "10000", "-m", "3000"}}, /* a longer image, filled up */
        {&b, {"-x"}},                        /* the usage text, no image */
        {&faulty, {"-k", "0", "-f", "10", "-r", "0", "FFFF"}},
    };
    const unsigned threads = sizeof jobs / sizeof jobs[0], rounds = 12;
    std::vector<Result> alone;
    for (const Job &job : jobs)
        alone.push_back(Library(*job.hex, job.options));
    for (unsigned i = 1; i < threads; i++)
        EXPECT_FALSE(alone[i].image == alone[i - 1].image && alone[i].err == alone[i - 1].err)
            << "jobs " << i - 1 << " and " << i << " tell nothing apart";

    std::vector<std::vector<Result>> got(threads, std::vector<Result>(rounds));
    std::atomic<unsigned> ready{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; t++)
        workers.emplace_back([&, t] {
            ready++;
            while (ready < threads)
                std::this_thread::yield();
            for (Result &r : got[t])
                r = Library(*jobs[t].hex, jobs[t].options);
        });
    for (std::thread &worker : workers)
        worker.join();
    for (unsigned t = 0; t < threads; t++)
        for (unsigned k = 0; k < rounds; k++) {
            const Result &r = got[t][k], &e = alone[t];
            EXPECT_TRUE(r.status == e.status && r.has_image == e.has_image && r.image == e.image &&
                        r.out == e.out && r.err == e.err)
                << "job " << t << ", round " << k;
        }
}

/* The map a drawing front end gets: placed ranges joined, overlaps and
   skipped records marked, from the run itself. */
TEST(Library, ImageMap)
{
    const std::string hex = ":020000040800F2\n"
                            ":0400000001020304F2\n" /* 08000000..03 */
                            ":0400040005060708DE\n" /* 08000004..07: joins */
                            ":0200100011224B\n"     /* 08000010..11 */
                            ":02001100AABB88\n";    /* 08000011..12: overlaps one byte */
    const char *args[] = {"-s", "8000004"};
    vorlaxe_options options = VORLAXE_OPTIONS_INIT;
    vorlaxe_conversion c = VORLAXE_CONVERSION_INIT;
    ASSERT_EQ(vorlaxe_parse_options(2, args, &options, &c), 0);
    EXPECT_EQ(vorlaxe_convert((const unsigned char *)hex.data(), hex.size(), &options, &c), 0)
        << c.err_text;
    std::vector<std::vector<int64_t>> got;
    for (size_t i = 0; i < c.range_count; i++)
        got.push_back({c.ranges[i].kind, c.ranges[i].first, c.ranges[i].last, c.ranges[i].line});
    const std::vector<std::vector<int64_t>> want = {
        {VORLAXE_RANGE_SKIPPED, 0x08000000, 0x08000003, 2},
        {VORLAXE_RANGE_DATA, 0x08000004, 0x08000007, 3},
        {VORLAXE_RANGE_DATA, 0x08000010, 0x08000012, 4},
        {VORLAXE_RANGE_OVERLAP, 0x08000011, 0x08000012, 5},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(c.ranges_truncated, 0);
    vorlaxe_free_conversion(&c);
}

/* The version macros are the project's version (VORLAXE_PROJECT_VERSION,
   from CMake's project()); the library gives the number it was built
   with, and the two-part text the banner names. */
TEST(Library, VersionIsTheProjects)
{
    unsigned major = 0, minor = 0, release = 0;
    ASSERT_EQ(sscanf(VORLAXE_PROJECT_VERSION, "%u.%u.%u", &major, &minor, &release), 3);
    EXPECT_STREQ(VORLAXE_VERSION_STRING, VORLAXE_PROJECT_VERSION);
    EXPECT_EQ((unsigned)VORLAXE_VERSION_MAJOR, major);
    EXPECT_EQ((unsigned)VORLAXE_VERSION_MINOR, minor);
    EXPECT_EQ((unsigned)VORLAXE_VERSION_RELEASE, release);
    EXPECT_EQ((unsigned)VORLAXE_VERSION_NUMBER, major * 10000 + minor * 100 + release);
    EXPECT_EQ(vorlaxe_version_number(), (unsigned)VORLAXE_VERSION_NUMBER);
    EXPECT_EQ(vorlaxe_version(), std::to_string(major) + "." + std::to_string(minor));
    Result run = Library(":00000001FF\n", {});
    EXPECT_EQ(run.out.rfind(std::string("Vorlaxe v") + vorlaxe_version() + ", ", 0), 0u) << run.out;
}

} // namespace
