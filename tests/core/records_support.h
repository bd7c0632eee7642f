/*
 * records_support.h - runs the record reader's two passes in-process over
 * an input held in memory, with the settings a test chose, and collects
 * what each pass wrote to standard error and the image it left.
 */
#ifndef VORLAXE_TEST_RECORDS_SUPPORT_H
#define VORLAXE_TEST_RECORDS_SUPPORT_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "console.h"
#include "hex_records.h"
#include "conversion_records.h"
#include "records_internal.h"
#include "run.h"

/* The core's messages in the tests: to the real standard streams, so the
   taps below see them. One for the test process, like a run's own. */
inline MessageStreams *TestMessages(void)
{
    static MessageStreams streams;
    static bool opened = OpenMessageStreams(&streams, stdout, stderr);
    (void)opened;
    return &streams;
}

/* Standard error as the core writes it, read back piece by piece (gtest's
   capture allows one at a time and none inside a death test). */
struct StderrTap {
    int saved = -1; /* the real standard error */
    int file = -1;  /* where it goes meanwhile */
    off_t read_to = 0;
    struct rlimit file_limit; /* the process's own, restored by End */

    void Begin()
    {
        /* A reader that ran away (a count of four billion bytes) would fill
           the disk with messages: while the tap is on, a file beyond 256 MiB
           ends the process instead. */
        getrlimit(RLIMIT_FSIZE, &file_limit);
        struct rlimit capped = file_limit;
        if (capped.rlim_cur == RLIM_INFINITY || capped.rlim_cur > (256u << 20))
            capped.rlim_cur = 256u << 20;
        setrlimit(RLIMIT_FSIZE, &capped);
        FlushMessages(TestMessages());
        saved = dup(2);
        FILE *tmp = tmpfile();
        file = dup(fileno(tmp));
        fclose(tmp);
        dup2(file, 2);
    }
    std::string Take()
    {
        FlushMessages(TestMessages());
        struct stat info;
        fstat(file, &info);
        std::string text((size_t)(info.st_size - read_to), '\0');
        if (!text.empty() && pread(file, text.data(), text.size(), read_to) < 0)
            text = "(standard error could not be read back)";
        read_to = info.st_size;
        return text;
    }
    void End()
    {
        FlushMessages(TestMessages());
        dup2(saved, 2);
        close(saved);
        close(file);
        setrlimit(RLIMIT_FSIZE, &file_limit);
    }
};

struct PassResult {
    std::string scan_errors;  /* standard error of pass 1 */
    std::string place_errors; /* standard error of pass 2 */
    std::string image;        /* Memory_Block after pass 2 */
    uint32_t lowest;          /* Lowest_Address after pass 1 */
    uint32_t highest;         /* Highest_Address after pass 1 */
    uint32_t kept;            /* Records_Kept */
    int64_t lines;            /* Line_Number at the end of pass 2 */
    RecordReaderState reader; /* as pass 2 left it */
    bool fatal;               /* a pass ended the run (its message is in its errors) */
    /* The state fields pass 2 leaves besides the reader's. */
    uint32_t record_length, record_checksum, phys_addr;
    bool checksum_error;
};

/* What the passes left in the state, into the result: the last step of
   every way of running them. */
inline void TakePassState(PassResult *result, const RecordReaderState &reader)
{
    result->lines = reader.Line_Number;
    result->reader = reader;
    result->record_length = reader.Record_Length;
    result->record_checksum = reader.Record_Checksum;
    result->phys_addr = reader.Phys_Addr;
    result->checksum_error = State.Checksum_Error;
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

/* ... and on the fields the reader keeps for the lines after them. */
inline void ExpectSameReaderFields(const PassResult &a, const PassResult &b,
                                   const std::string &label)
{
    const RecordReaderState &x = a.reader, &y = b.reader;
    EXPECT_EQ(x.Address_Mode, y.Address_Mode) << label;
    EXPECT_EQ(x.Segment_Address, y.Segment_Address) << label;
    EXPECT_EQ(x.Upper_Linear_Address, y.Upper_Linear_Address) << label;
    EXPECT_EQ(x.Word_Offset, y.Word_Offset) << label;
    EXPECT_EQ(x.Record_Address, y.Record_Address) << label;
    EXPECT_EQ(x.Record_Type, y.Record_Type) << label;
    EXPECT_STREQ(x.Data_Field, y.Data_Field) << label;
    EXPECT_EQ(x.Checksum_Byte, y.Checksum_Byte) << label;
    EXPECT_EQ(x.Start.Kind, y.Start.Kind) << label;
    EXPECT_EQ(x.Start.Value, y.Start.Value) << label;
    EXPECT_EQ(x.Start.Line, y.Start.Line) << label;
}

/* Resets both records, lets configure set options, and readies the state a
   run hands to pass 1. */
inline void BeginTestRun(RecordReaderState *reader, const std::function<void()> &configure)
{
    ResetConversionRecords();
    if (configure)
        configure();
    State.Lowest_Address = 0xFFFFFFFF;
    State.Highest_Address = 0;
    InitRecordReaderState(reader, TestMessages(), &Settings, &State);
}

/* The image between the passes as the plain formula makes it; the run's
   own refusals (no data, a start above the data) are not the reader's.
   Given the reader, as the run leaves it where pass 2 reads in chunks:
   unfilled, here holding anything but the pad value, for the chunks to
   fill. */
inline void MakeImageBetweenPasses(RecordReaderState *reader = nullptr)
{
    State.Records_Start = State.Lowest_Address;
    if (Settings.Starting_Address_Set)
        State.Lowest_Address = Settings.Starting_Address;
    State.Starting_Address = State.Lowest_Address;
    if (Settings.Max_Length_Set) {
        State.Max_Length = Settings.Max_Length;
        State.Highest_Address = State.Max_Length + State.Lowest_Address - 1;
    } else {
        State.Max_Length = State.Highest_Address - State.Lowest_Address + 1;
    }
    EXPECT_LE(State.Max_Length, 64u << 20) << "image too large for a test";
    if (State.Max_Length > (64u << 20))
        State.Max_Length = 0;
    State.Memory_Block = (uint8_t *)malloc(State.Max_Length ? State.Max_Length : 1);
    bool unfilled = reader && PlacesInParallel(reader);
    uint8_t pad = (uint8_t)Settings.Pad_Byte;
    memset(State.Memory_Block, unfilled ? (uint8_t)~pad : pad, State.Max_Length);
    if (reader)
        reader->Image_Unfilled = unfilled;
}

/* Resets both records, lets configure set options, then runs pass 1, the
   allocation step of the run and pass 2 over input. */
/* split: how the passes may share the input out among threads (null: as
   a run would); from_memory: the input is handed over as bytes, as the
   library does, not as a file; early: where pass 2 may write the image
   early, as a run hands it its output file; changed: the file's bytes
   from pass 2 on (as long as input, for a file that changes between the
   passes); after_place: what the run does to the image after pass 2 (a
   check value stored); map: where pass 2 notes the image map, or null. */
inline PassResult
RunPasses(const std::string &input, const std::function<void()> &configure = nullptr,
          const ParallelSplit *split = nullptr, bool from_memory = false,
          const EarlyImageWriter *early = nullptr, const std::string *changed = nullptr,
          const std::function<void()> &after_place = nullptr, ImageMap *map = nullptr)
{
    static RecordReaderState reader;
    BeginTestRun(&reader, configure);
    reader.Input_Name = "test.hex";
    reader.Map = map;
    if (split)
        reader.Split = *split;
    if (early)
        reader.Early_Writer = *early;
    PassResult result{};
    /* A real file: fmemopen cannot hold NUL bytes at its end reliably. */
    State.Input_File = tmpfile();
    fwrite(input.data(), 1, input.size(), State.Input_File);
    rewind(State.Input_File);
    RecordInput source = {};
    if (from_memory) {
        source.Bytes = (const unsigned char *)input.data();
        source.Size = input.size();
    } else {
        source.File = State.Input_File;
    }
    EXPECT_TRUE(OpenRecordInput(&reader, &source));

    StderrTap tap;
    tap.Begin();
    try {
        ScanRecords(&reader);
    } catch (const FatalRunError &) {
        result.fatal = true;
    }
    result.scan_errors = tap.Take();
    result.lowest = State.Lowest_Address;
    result.highest = State.Highest_Address;
    result.kept = reader.Records_Kept;

    if (!result.fatal) {
        MakeImageBetweenPasses(&reader);
        if (changed) {
            EXPECT_FALSE(from_memory);
            EXPECT_EQ(changed->size(), input.size());
            rewind(State.Input_File);
            fwrite(changed->data(), 1, changed->size(), State.Input_File);
            fflush(State.Input_File);
        }
        rewind(State.Input_File);
        try {
            PlaceRecords(&reader);
            if (after_place)
                after_place();
        } catch (const FatalRunError &) {
            result.fatal = true;
        }
    }
    result.place_errors = tap.Take();
    tap.End();
    if (State.Memory_Block)
        result.image.assign((const char *)State.Memory_Block, State.Max_Length);
    CloseRecordInput(&reader);
    TakePassState(&result, reader);
    fclose(State.Input_File);
    State.Input_File = nullptr;
    free(State.Memory_Block);
    State.Memory_Block = nullptr;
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
