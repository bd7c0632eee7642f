/*
 * fuzz_fastpath.cpp - fuzz target: the record reader's fast path against
 * its exact path, line by line, on arbitrary lines.
 *
 * Property: from the same state, a line handled with the fast path allowed
 * and the same line forced through the exact path leave the same state
 * (conversion state, reader state, image) and write the same messages,
 * byte for byte. The first bytes of the input choose the pass, the options
 * the reader looks at, the address mode and the image; the rest is split
 * into lines at LF, and each line is handled both ways before the next.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "fuzz_support.h"
#include "records_internal.h"
#include "test_run.h"

enum { LINE_LIMIT = 64 };

/* Everything a line may change. */
struct ReaderSnapshot {
    ConversionSettings Settings_Copy; /* the settings (a line changes none) */
    ConversionState State_Copy;       /* the conversion state */
    RunReader Reader_Copy;            /* the reader state */
    std::vector<uint8_t> Image;       /* the Memory_Block bytes */
};

static void TakeSnapshot(const RunContext *run, ReaderSnapshot *snapshot)
{
    snapshot->Settings_Copy = run->Settings;
    snapshot->State_Copy = run->State;
    snapshot->Reader_Copy = run->Reader;
    snapshot->Image.assign(run->State.Memory_Block,
                           run->State.Memory_Block + run->State.Max_Length);
}

static void RestoreSnapshot(const ReaderSnapshot *snapshot, RunContext *run)
{
    run->Settings = snapshot->Settings_Copy;
    run->State = snapshot->State_Copy;
    run->Reader = snapshot->Reader_Copy;
    if (run->State.Max_Length)
        memcpy(run->State.Memory_Block, snapshot->Image.data(), run->State.Max_Length);
}

/* The live state against the exact path's result, field by field. */
static void CheckSameAs(const ReaderSnapshot *exact, const RunContext *run)
{
    const ConversionState &state = run->State;
    const RecordReaderState *reader = &run->Reader;
    const ConversionState *s = &exact->State_Copy;
    FUZZ_CHECK(state.Lowest_Address == s->Lowest_Address);
    FUZZ_CHECK(state.Highest_Address == s->Highest_Address);
    FUZZ_CHECK(state.Checksum_Error == s->Checksum_Error);
    const RecordReaderState *r = &exact->Reader_Copy;
    FUZZ_CHECK(static_cast<const LineState &>(*reader) == *r);
    FUZZ_CHECK(reader->Records_Kept == r->Records_Kept);
    FUZZ_CHECK(state.Max_Length == 0 ||
               memcmp(state.Memory_Block, exact->Image.data(), state.Max_Length) == 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetUp();
    TestRun run = NewTestRun();
    FUZZ_CHECK(run);
    ConversionSettings &settings = run->Settings;
    ConversionState &state = run->State;
    RecordReaderState *reader = &run->Reader;
    FuzzInput input = {data, size, 0};

    uint8_t flags = TakeByte(&input);
    RecordPass pass = (flags & 0x01) ? PASS_PLACE : PASS_SCAN;
    settings.Verbose = flags & 0x02;
    settings.Verify_Checksums = flags & 0x04;
    settings.Swap_Wordwise = flags & 0x08;
    settings.Address_Alignment_Word = flags & 0x10;
    settings.Floor_Address_Set = flags & 0x20;
    settings.Ceiling_Address_Set = flags & 0x40;
    uint8_t pad = TakeByte(&input);
    settings.Pad_Byte = (flags & 0x80) ? 0x100u | pad : pad;
    uint8_t layout = TakeByte(&input);
    settings.Floor_Address = Take32(&input);
    settings.Ceiling_Address = Take32(&input);
    settings.Starting_Address = Take32(&input);

    InitRecordReaderState(reader, &run->Messages, &settings, &state);
    reader->Address_Mode = (AddressMode)(layout % 3);

    /* Pass 1 starts from the empty range; pass 2 needs an image, possibly
       none at all (length 0, no buffer, as after a run without data). */
    uint8_t *image = nullptr;
    if (pass == PASS_SCAN) {
        state.Lowest_Address = 0xFFFFFFFF;
        state.Highest_Address = 0;
    } else {
        state.Lowest_Address = (layout & 0x10) ? Take32(&input) : Take16(&input);
        state.Max_Length = Take16(&input) & 0x1FFF;
        state.Highest_Address = state.Lowest_Address + state.Max_Length - 1;
        if (state.Max_Length) {
            image = (uint8_t *)malloc(state.Max_Length);
            memset(image, pad, state.Max_Length);
        }
        state.Memory_Block = image;
    }
    BeginRecordPass(reader, pass);

    static ReaderSnapshot before, exact;
    std::string exact_out, exact_err, fast_out, fast_err;
    size_t position = input.Position;
    for (int line = 0; line < LINE_LIMIT && position < size; line++) {
        const uint8_t *begin = data + position;
        const uint8_t *lf = (const uint8_t *)memchr(begin, '\n', size - position);
        size_t length = lf ? (size_t)(lf - begin) : size - position;
        position += length + (lf ? 1 : 0);
        /* Exactly the line's bytes, no terminator: a read past them shows. */
        char *text = (char *)malloc(length ? length : 1);
        memcpy(text, begin, length);

        /* A line can end the run (a word address too far from the image
           start): both paths must, with the same message. */
        bool exact_fatal = false, fast_fatal = false;
        TakeSnapshot(run.get(), &before);
        try {
            HandleRecordLine(reader, pass, text, length, lf != nullptr, false);
        } catch (const FatalRunError &) {
            exact_fatal = true;
        }
        exact_out = TakeOut(run.get());
        exact_err = TakeErr(run.get());
        TakeSnapshot(run.get(), &exact);

        RestoreSnapshot(&before, run.get());
        try {
            HandleRecordLine(reader, pass, text, length, lf != nullptr, true);
        } catch (const FatalRunError &) {
            fast_fatal = true;
        }
        fast_out = TakeOut(run.get());
        fast_err = TakeErr(run.get());
        FUZZ_CHECK(fast_fatal == exact_fatal);
        if (!exact_fatal) /* after a fatal error the fields are nobody's */
            CheckSameAs(&exact, run.get());
        FUZZ_CHECK(fast_out == exact_out);
        FUZZ_CHECK(fast_err == exact_err);
        free(text);
        if (exact_fatal)
            break;
    }

    free(image);
    state.Memory_Block = nullptr;
    return 0;
}
