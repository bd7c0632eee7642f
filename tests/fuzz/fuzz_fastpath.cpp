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
#include "conversion_records.h"

enum { LINE_LIMIT = 64 };

/* Everything a line may change. */
struct ReaderSnapshot {
    ConversionSettings Settings_Copy; /* the settings (a line changes none) */
    ConversionState State_Copy;       /* the conversion state */
    RecordReaderState Reader_Copy;    /* the reader state */
    std::vector<uint8_t> Image;       /* the Memory_Block bytes */
};

static void TakeSnapshot(const RecordReaderState *reader, ReaderSnapshot *snapshot)
{
    snapshot->Settings_Copy = Settings;
    snapshot->State_Copy = State;
    snapshot->Reader_Copy = *reader;
    snapshot->Image.assign(State.Memory_Block, State.Memory_Block + State.Max_Length);
}

static void RestoreSnapshot(const ReaderSnapshot *snapshot, RecordReaderState *reader)
{
    Settings = snapshot->Settings_Copy;
    State = snapshot->State_Copy;
    *reader = snapshot->Reader_Copy;
    if (State.Max_Length)
        memcpy(State.Memory_Block, snapshot->Image.data(), State.Max_Length);
}

/* The live state against the exact path's result, field by field. */
static void CheckSameAs(const ReaderSnapshot *exact, const RecordReaderState *reader)
{
    const ConversionState *s = &exact->State_Copy;
    FUZZ_CHECK(State.Lowest_Address == s->Lowest_Address);
    FUZZ_CHECK(State.Highest_Address == s->Highest_Address);
    FUZZ_CHECK(State.Checksum_Error == s->Checksum_Error);
    const RecordReaderState *r = &exact->Reader_Copy;
    FUZZ_CHECK(reader->Line_Number == r->Line_Number);
    FUZZ_CHECK(reader->Record_Length == r->Record_Length);
    FUZZ_CHECK(reader->Record_Checksum == r->Record_Checksum);
    FUZZ_CHECK(reader->Phys_Addr == r->Phys_Addr);
    FUZZ_CHECK(reader->Address_Mode == r->Address_Mode);
    FUZZ_CHECK(reader->Segment_Address == r->Segment_Address);
    FUZZ_CHECK(reader->Upper_Linear_Address == r->Upper_Linear_Address);
    FUZZ_CHECK(reader->Word_Offset == r->Word_Offset);
    FUZZ_CHECK(reader->Record_Address == r->Record_Address);
    FUZZ_CHECK(reader->Record_Type == r->Record_Type);
    FUZZ_CHECK(strcmp(reader->Data_Field, r->Data_Field) == 0);
    FUZZ_CHECK(reader->Checksum_Byte == r->Checksum_Byte);
    FUZZ_CHECK(reader->Records_Kept == r->Records_Kept);
    FUZZ_CHECK(State.Max_Length == 0 ||
               memcmp(State.Memory_Block, exact->Image.data(), State.Max_Length) == 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetUp();
    CaptureMessages();
    ResetConversionRecords();
    FuzzInput input = {data, size, 0};

    uint8_t flags = TakeByte(&input);
    RecordPass pass = (flags & 0x01) ? PASS_PLACE : PASS_SCAN;
    Settings.Verbose = flags & 0x02;
    Settings.Verify_Checksums = flags & 0x04;
    Settings.Swap_Wordwise = flags & 0x08;
    Settings.Address_Alignment_Word = flags & 0x10;
    Settings.Floor_Address_Set = flags & 0x20;
    Settings.Ceiling_Address_Set = flags & 0x40;
    uint8_t pad = TakeByte(&input);
    Settings.Pad_Byte = (flags & 0x80) ? 0x100u | pad : pad;
    uint8_t layout = TakeByte(&input);
    Settings.Floor_Address = Take32(&input);
    Settings.Ceiling_Address = Take32(&input);
    Settings.Starting_Address = Take32(&input);

    static RecordReaderState reader;
    InitRecordReaderState(&reader, FuzzMessages(), &Settings, &State);
    reader.Address_Mode = (AddressMode)(layout % 3);

    /* Pass 1 starts from the empty range; pass 2 needs an image, possibly
       none at all (length 0, no buffer, as after a run without data). */
    uint8_t *image = nullptr;
    if (pass == PASS_SCAN) {
        State.Lowest_Address = 0xFFFFFFFF;
        State.Highest_Address = 0;
    } else {
        State.Lowest_Address = (layout & 0x10) ? Take32(&input) : Take16(&input);
        State.Max_Length = Take16(&input) & 0x1FFF;
        State.Highest_Address = State.Lowest_Address + State.Max_Length - 1;
        if (State.Max_Length) {
            image = (uint8_t *)malloc(State.Max_Length);
            memset(image, pad, State.Max_Length);
        }
        State.Memory_Block = image;
    }
    BeginRecordPass(&reader, pass);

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
        TakeSnapshot(&reader, &before);
        try {
            HandleRecordLine(&reader, pass, text, length, lf != nullptr, false);
        } catch (const FatalRunError &) {
            exact_fatal = true;
        }
        TakeCapturedMessages(&exact_out, &exact_err);
        TakeSnapshot(&reader, &exact);

        RestoreSnapshot(&before, &reader);
        try {
            HandleRecordLine(&reader, pass, text, length, lf != nullptr, true);
        } catch (const FatalRunError &) {
            fast_fatal = true;
        }
        TakeCapturedMessages(&fast_out, &fast_err);
        FUZZ_CHECK(fast_fatal == exact_fatal);
        if (!exact_fatal) /* after a fatal error the fields are nobody's */
            CheckSameAs(&exact, &reader);
        FUZZ_CHECK(fast_out == exact_out);
        FUZZ_CHECK(fast_err == exact_err);
        free(text);
        if (exact_fatal)
            break;
    }

    free(image);
    State.Memory_Block = nullptr;
    return 0;
}
