/*
 * records_support.h - runs the record reader's two passes in-process over
 * an input held in memory, each time in a run's own context with the
 * settings a test chose, and collects what each pass wrote to standard
 * error (the context's streams write into memory) and the image it left.
 */
#ifndef VORLAXE_TEST_RECORDS_SUPPORT_H
#define VORLAXE_TEST_RECORDS_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "hex_records.h"
#include "records_internal.h"
#include "run.h"
#include "test_run.h"

/* What a test sets of the options before the passes. */
using Configure = std::function<void(ConversionSettings &)>;

struct PassResult {
    std::string scan_errors;  /* standard error of pass 1 */
    std::string place_errors; /* standard error of pass 2 */
    std::string image;        /* Memory_Block after pass 2 */
    uint32_t lowest;          /* Lowest_Address after pass 1 */
    uint32_t highest;         /* Highest_Address after pass 1 */
    uint32_t kept;            /* Records_Kept */
    int64_t lines;            /* Line_Number at the end of pass 2 */
    RunReader reader;         /* as pass 2 left it */
    bool fatal;               /* a pass ended the run (its message is in its errors) */
    /* The state fields pass 2 leaves besides the reader's. */
    uint32_t record_length, record_checksum, phys_addr;
    bool checksum_error;
    ConversionSettings settings; /* the options the passes ran with */
};

/* What the passes left in the state, into the result: the last step of
   every way of running them. */
inline void TakePassState(PassResult *result, const RunReader &reader)
{
    result->lines = reader.Line_Number;
    result->reader = reader;
    result->record_length = reader.Record_Length;
    result->record_checksum = reader.Record_Checksum;
    result->phys_addr = reader.Phys_Addr;
    result->checksum_error = reader.State->Checksum_Error;
    result->settings = *reader.Settings;
}

/* Two ways of running the passes over the same input agree on what the
   passes write, the image, the range and the state fields. */
inline void ExpectSamePasses(const PassResult &a, const PassResult &b, const std::string &label)
{
    EXPECT_EQ(a.scan_errors, b.scan_errors) << label;
    EXPECT_EQ(a.place_errors, b.place_errors) << label;
    EXPECT_TRUE(a.image == b.image) << label << ": images differ";
    EXPECT_EQ(a.lowest, b.lowest) << label;
    EXPECT_EQ(a.highest, b.highest) << label;
    EXPECT_EQ(a.kept, b.kept) << label;
    EXPECT_EQ(a.lines, b.lines) << label;
    EXPECT_EQ(a.fatal, b.fatal) << label;
    EXPECT_EQ(a.record_length, b.record_length) << label;
    EXPECT_EQ(a.record_checksum, b.record_checksum) << label;
    EXPECT_EQ(a.phys_addr, b.phys_addr) << label;
    EXPECT_EQ(a.checksum_error, b.checksum_error) << label;
}

/* ... and on the reader's line state, which the lines after them read,
   and pass 1's start record. */
inline void ExpectSameReaderFields(const PassResult &a, const PassResult &b,
                                   const std::string &label)
{
    const RecordReaderState &x = a.reader, &y = b.reader;
    EXPECT_TRUE(static_cast<const LineState &>(x) == y) << label << ": line states differ";
    EXPECT_EQ(x.Start.Kind, y.Start.Kind) << label;
    EXPECT_EQ(x.Start.Value, y.Start.Value) << label;
    EXPECT_EQ(x.Start.Line, y.Start.Line) << label;
}

/* Lets configure set options on a fresh run's, and readies the state and
   the reader a run hands to pass 1. */
inline void BeginTestRun(RunContext *run, const Configure &configure)
{
    if (configure)
        configure(run->Settings);
    run->State.Lowest_Address = 0xFFFFFFFF;
    run->State.Highest_Address = 0;
    InitRunReader(&run->Reader, &run->Messages, &run->Settings, &run->State);
}

/* A fresh run begun as BeginTestRun begins it; null, with the failure
   noted, when its message buffers cannot be had. */
inline TestRun NewPassRun(const Configure &configure)
{
    TestRun run = NewTestRun();
    if (!run) {
        ADD_FAILURE() << "no message buffers";
        return run;
    }
    BeginTestRun(run.get(), configure);
    return run;
}

/* The image between the passes as the plain formula makes it; the run's
   own refusals (no data, a start above the data) are not the reader's.
   With unfilled, as the run leaves it where pass 2 reads in chunks:
   holding anything but the pad value, for the chunks to fill. */
inline void MakeImageBetweenPasses(RunContext *run, bool may_leave_unfilled = false)
{
    ConversionState &state = run->State;
    const ConversionSettings &settings = run->Settings;
    state.Records_Start = state.Lowest_Address;
    if (settings.Starting_Address_Set)
        state.Lowest_Address = settings.Starting_Address;
    state.Starting_Address = state.Lowest_Address;
    if (settings.Max_Length_Set) {
        state.Max_Length = settings.Max_Length;
        state.Highest_Address = state.Max_Length + state.Lowest_Address - 1;
    } else {
        state.Max_Length = state.Highest_Address - state.Lowest_Address + 1;
    }
    EXPECT_LE(state.Max_Length, 64u << 20) << "image too large for a test";
    if (state.Max_Length > (64u << 20))
        state.Max_Length = 0;
    state.Memory_Block = (uint8_t *)malloc(state.Max_Length ? state.Max_Length : 1);
    bool unfilled = may_leave_unfilled && LeaveImageUnfilled(&run->Reader, 0, state.Max_Length);
    uint8_t pad = (uint8_t)settings.Pad_Byte;
    memset(state.Memory_Block, unfilled ? (uint8_t)~pad : pad, state.Max_Length);
}

/* Runs pass 1, the allocation step of the run and pass 2 over input, in a
   fresh run whose options configure sets.
   split: how the passes may share the input out among threads (null: as
   a run would); from_memory: the input is handed over as bytes, as the
   library does, not as a file; early: where pass 2 may write the image
   early, as a run hands it its output file; changed: the file's bytes
   from pass 2 on (as long as input, for a file that changes between the
   passes); after_place: what the run does to the image after pass 2 (a
   check value stored); map: where pass 2 notes the image map, or null;
   log: where pass 2 collects the diagnostics, or null. */
inline PassResult RunPasses(const std::string &input, const Configure &configure = nullptr,
                            const ParallelSplit *split = nullptr, bool from_memory = false,
                            const EarlyImageWriter *early = nullptr,
                            const std::string *changed = nullptr,
                            const std::function<void(RunContext &)> &after_place = nullptr,
                            ImageMap *map = nullptr, DiagnosticLog *log = nullptr)
{
    PassResult result{};
    TestRun run = NewPassRun(configure);
    if (!run)
        return result;
    RunReader &reader = run->Reader;
    ConversionState &state = run->State;
    reader.Input_Name = "test.hex";
    reader.Map = map;
    if (split)
        reader.Split = *split;
    if (early)
        reader.Early_Writer = *early;
    /* A real file: fmemopen cannot hold NUL bytes at its end reliably. */
    state.Input_File = tmpfile();
    fwrite(input.data(), 1, input.size(), state.Input_File);
    rewind(state.Input_File);
    RecordInput source = {};
    /* Bytes in memory in a block of exactly their size: a reader that
       looks past the caller's bytes is caught (the ASan preset). */
    std::vector<unsigned char> exact(input.begin(), input.end());
    if (from_memory) {
        source.Bytes = exact.data();
        source.Size = exact.size();
    } else {
        source.File = state.Input_File;
        source.Files = SystemFiles();
    }
    EXPECT_TRUE(OpenRecordInput(&reader, &source));

    try {
        ScanRecords(&reader);
    } catch (const FatalRunError &) {
        result.fatal = true;
    }
    result.scan_errors = TakeErr(run.get());
    result.lowest = state.Lowest_Address;
    result.highest = state.Highest_Address;
    result.kept = reader.Records_Kept;

    if (!result.fatal) {
        MakeImageBetweenPasses(run.get(), true);
        if (changed) {
            EXPECT_FALSE(from_memory);
            EXPECT_EQ(changed->size(), input.size());
            rewind(state.Input_File);
            fwrite(changed->data(), 1, changed->size(), state.Input_File);
            fflush(state.Input_File);
        }
        rewind(state.Input_File);
        run->Messages.Diagnostics = log;
        try {
            PlaceRecords(&reader);
            if (after_place)
                after_place(*run);
        } catch (const FatalRunError &) {
            result.fatal = true;
        }
        run->Messages.Diagnostics = nullptr;
    }
    result.place_errors = TakeErr(run.get());
    if (state.Memory_Block)
        result.image.assign((const char *)state.Memory_Block, state.Max_Length);
    CloseRecordInput(&reader);
    TakePassState(&result, reader);
    fclose(state.Input_File);
    state.Input_File = nullptr;
    free(state.Memory_Block);
    state.Memory_Block = nullptr;
    return result;
}

/* Bytes as a string, for comparing images. */
inline std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values)
        bytes.push_back((char)v);
    return bytes;
}

#endif
