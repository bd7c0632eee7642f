/*
 * record_paths.cpp - the two paths of a line, and ReadLines, the one reader
 * of every line (the passes over a run, parallel/passes.cpp, call it).
 *
 * Every line takes one of two paths. The fast path takes a well-formed
 * record (':' and hex digits wherever digits are due) and decodes it with a
 * table, most lines straight from the input block; the exact path takes
 * everything else through the formatted-input emulation of hexscan.h. Both
 * set the same fields and then share the handling of the record.
 */
#include "records_internal.h"

#include <cstdlib>

#include "hexscan.h"

/* ------------------------------------------------------------------------
 * The two paths of a line
 * ---------------------------------------------------------------------- */

static void SetFastFields(RecordReaderState *reader, const char *text, size_t length,
                          uint32_t count, uint32_t address, uint32_t type)
{
    /* This line's "%s" succeeds, so a token still pending from an earlier
       line would be overwritten unread: it is simply replaced. */
    reader->Record_Length = count;
    reader->Record_Address = address;
    reader->Record_Type = type;
    reader->Fields_Set = true;
    reader->Pending = true;
    reader->Pending_Begin = text + 9;
    reader->Pending_End = text + length;
}

template <bool Chunked>
static bool FastScanLine(RecordReaderState *reader, const char *text, size_t length)
{
    uint32_t count, address, type;
    if (!DecodeScanHeader(text, length, &count, &address, &type))
        return false;
    SetFastFields(reader, text, length, count, address, type);
    ScanRecord<Chunked>(reader);
    return true;
}

/* Pass 2, one line as NextLine or a test hands it over. */
template <bool Chunked>
static bool FastPlaceLine(RecordReaderState *reader, const char *text, size_t length)
{
    DecodedRecord record;
    if (!DecodeRecordLine(text, length, &record))
        return false;
    SetFastFields(reader, text, length, record.Count, record.Address, record.Type);
    PlaceRecord<Chunked>(reader, &record);
    return true;
}

/* A fast-path data record placed without the general handling, when
   nothing unusual applies: no -w, a pad value that fits a byte, byte
   addresses, a start inside the image. False leaves the record to the
   general handling, which also writes the messages of the unusual cases. */
template <bool Chunked>
static inline bool PlaceUsualDataRecord(RecordReaderState *reader, const DecodedRecord *record,
                                        bool usual_settings)
{
    if (record->Type != 0 || record->Count == 0 || !usual_settings)
        return false;
    uint32_t address = DataRecordAddress(reader, record->Address, false);
    if (address < reader->State->Lowest_Address || address > reader->State->Highest_Address)
        return false;

    uint32_t count = record->Count;
    uint32_t start = address - reader->State->Lowest_Address;
    uint32_t overlaps_before = reader->Record_Overlaps;
    PlaceBytes<Chunked, false>(reader, start, record->Bytes, count);
    if (reader->Map)
        NotePlacedRecord(reader, start, count, reader->Record_Overlaps != overlaps_before);
    reader->Phys_Addr = start + count;

    uint32_t checksum_byte = record->Bytes[count];
    reader->Checksum_Byte = checksum_byte;
    reader->Checksum_Set = true;
    reader->Record_Checksum = (uint8_t)(count + (record->Address >> 8) + record->Address +
                                        record->Data_Sum + checksum_byte);
    if (reader->Record_Checksum != 0)
        VerifyRecordChecksum(reader, checksum_byte);
    return true;
}

/* Takes well-formed lines straight from the input block for as long as
   they come. The line end is where the count says it must be; digits
   (checked in full in pass 2) or a search (pass 1, which reads no data
   digits) make sure no LF comes before it. So most lines need no search
   for their end, and anything else is left to NextLine. */
template <bool Chunked> static void TakeFastLines(RecordReaderState *reader, RecordPass pass)
{
    InputBlock &Input = reader->Block;
    const char *p = Input.Bytes + Input.Position;
    const char *limit = Input.Bytes + Input.Fill;
    DecodedRecord record;
    const bool usual_settings = !reader->Settings->Swap_Wordwise &&
                                reader->Settings->Pad_Byte <= 0xFF &&
                                !reader->Settings->Address_Alignment_Word;
    while (!reader->Line_End_Open && limit - p > 11 && p[0] == ':') {
        uint32_t count = HexPair(p + 1);
        if (count & HEX_PAIR_INVALID)
            break;
        size_t length = 11 + 2 * (size_t)count;
        if ((size_t)(limit - p) <= length)
            break;
        size_t ending = 1;
        if (p[length] != '\n') {
            /* CR LF, or a lone CR before the next line's first character;
               longer runs of CRs are left to NextLine. */
            if (p[length] != '\r' || (size_t)(limit - p) <= length + 1 || p[length + 1] == '\r')
                break;
            if (p[length + 1] == '\n')
                ending = 2;
        }
        if (pass == PASS_SCAN) {
            uint32_t address, type;
            if (!DecodeScanHeader(p, length, &count, &address, &type) ||
                HasLineEnd(p + 9, length - 9))
                break;
            reader->Line_Number++;
            reader->Line_Offset = (int64_t)reader->Block_Offset + (p - Input.Bytes);
            SetFastFields(reader, p, length, count, address, type);
            if (type == 0)
                ScanDataRecord<Chunked>(reader);
            else
                ScanRecord<Chunked>(reader);
        } else {
            if (!DecodeRecordLine(p, length, &record))
                break;
            reader->Line_Number++;
            reader->Line_Offset = (int64_t)reader->Block_Offset + (p - Input.Bytes);
            SetFastFields(reader, p, length, record.Count, record.Address, record.Type);
            if (!PlaceUsualDataRecord<Chunked>(reader, &record, usual_settings)) {
                reader->Line_Malformed = false;
                PlaceRecord<Chunked>(reader, &record);
            }
        }
        p += length + ending;
        if constexpr (Chunked) {
            if (reader->Chunk->Stop != CHUNK_READ)
                break;
        }
    }
    Input.Position = (size_t)(p - Input.Bytes);
}

/* The byte count says where a record ends: its data and checksum are the
   2 * (count + 1) characters of the token after the type. Anything but
   white space after them (a second record run into the first, a lost line
   break, text after a blank) is data the record rules would pass over in
   silence. Address records of another count than 2 keep their own
   messages. */
static bool TextAfterRecord(const RecordReaderState *reader, const char *line)
{
    uint32_t type = reader->Record_Type;
    if (type == 3 || type > 4 || ((type == 2 || type == 4) && reader->Record_Length != 2))
        return false;
    const char *p = line + 1; /* the header scanned, so the ':' is there */
    uint32_t ignored;
    if (!ScanHex(&p, 2, &ignored) || !ScanHex(&p, 4, &ignored) || !ScanHex(&p, 2, &ignored))
        return false;
    while (IsCSpace(*p))
        p++;
    size_t token = strlen(reader->Data_Field);
    if (token > 2 * ((size_t)reader->Record_Length + 1))
        return true;
    for (p += token; *p; p++)
        if (!IsCSpace(*p))
            return true;
    return false;
}

/* --strict: the line is ':' and exactly the digits its count asks for
   (header, data, checksum), then at most white space: no blank or sign
   inside a field, no NUL, nothing run on after the record. */
static bool WholeRecordLine(const RecordReaderState *reader, const char *line, size_t length)
{
    size_t digits = 2 * ((size_t)reader->Record_Length + 5);
    if (strlen(line) != length || line[0] != ':' || length < 1 + digits)
        return false;
    for (size_t i = 1; i <= digits; i++)
        if (Hex_Digit_Value[(unsigned char)line[i]] == 0xFF)
            return false;
    for (size_t i = 1 + digits; i < length; i++)
        if (!IsCSpace(line[i]))
            return false;
    return true;
}

template <bool Chunked>
static void ExactLine(RecordReaderState *reader, RecordPass pass, const char *text, size_t length,
                      bool has_lf)
{
    SettleDataField(reader); /* a field the line does not supply keeps its value */
    char line[LINE_BUFFER_SIZE];
    memcpy(line, text, length);
    line[length] = '\0';
    /* As a string: a NUL ends it, and the LF counts for the one-character
       test only when no NUL came before it. */
    size_t string_length = strlen(line);
    if (string_length == length && has_lf)
        string_length++;
    if (string_length == 1)
        return;
    /* A count, address or type of fewer digits than its width (": 4"
       or "0x10") is read as far as its digits go, and the line reported:
       in both passes, as a header that does not scan is. */
    bool short_field = false;
    bool header = ScanRecordHeader(line, &reader->Record_Length, &reader->Record_Address,
                                   &reader->Record_Type, reader->Data_Field, &short_field) == 4;
    reader->Fields_Set = true;
    if (!header || short_field)
        ReportMalformedLine(reader);
    if (pass == PASS_SCAN) {
        ScanRecord<Chunked>(reader);
    } else {
        PlaceRecord<Chunked>(reader, nullptr);
        /* Only a header that scanned whole set Data_Field from this line:
           otherwise it holds an earlier line's token, whose length says
           nothing of this line (and TextAfterRecord would step past its
           end by it). */
        if (header && !reader->Line_Malformed &&
            (reader->Settings->Strict ? !WholeRecordLine(reader, line, length)
                                      : TextAfterRecord(reader, line)))
            ReportMalformedLine(reader);
    }
}

template <bool Chunked>
static bool HandleLine(RecordReaderState *reader, RecordPass pass, const char *text, size_t length,
                       bool has_lf, bool allow_fast)
{
    reader->Line_Number++;
    reader->Line_Malformed = false;
    if (allow_fast) {
        if (pass == PASS_SCAN ? FastScanLine<Chunked>(reader, text, length)
                              : FastPlaceLine<Chunked>(reader, text, length))
            return true;
    }
    /* A chunk's pass 2 begins with its record fields unknown until a line
       of its own sets them; an exact line may read them (a field it does
       not supply keeps its value). */
    if constexpr (Chunked) {
        if (pass == PASS_PLACE && !(reader->Fields_Set && reader->Checksum_Set)) {
            reader->Chunk->Stop = CHUNK_WAITS;
            return false;
        }
    }
    ExactLine<Chunked>(reader, pass, text, length, has_lf);
    return false;
}

bool HandleRecordLine(RecordReaderState *reader, RecordPass pass, const char *text, size_t length,
                      bool has_lf, bool allow_fast)
{
    if (length > LINE_PIECE_MAX - (has_lf ? 1 : 0))
        length = LINE_PIECE_MAX - (has_lf ? 1 : 0); /* never more than a piece */
    reader->Line_Offset = -1;                       /* the caller's text, not the input's */
    bool fast = HandleLine<false>(reader, pass, text, length, has_lf, allow_fast);
    SettleDataField(reader); /* the caller's text may go away */
    return fast;
}

/* ------------------------------------------------------------------------
 * The passes
 * ---------------------------------------------------------------------- */

void BeginRecordPass(RecordReaderState *reader, RecordPass pass)
{
    reader->Pending = false;
    reader->Pad_Known_From = 0xFFFFFFFF;
    reader->Line_Number = 0;
    reader->Segment_Address = 0;
    reader->Upper_Linear_Address = 0;
    /* The fields of the current record start cleared in each pass: a
       malformed first line of pass 2 must not reuse what the last line of
       pass 1 left (address 0 would get that line's bytes). */
    reader->Record_Length = 0;
    reader->Record_Address = 0;
    reader->Record_Type = 0;
    reader->Data_Field[0] = '\0';
    reader->Checksum_Byte = 0;
    memset(&reader->Reading, 0, sizeof reader->Reading);
    if (pass == PASS_SCAN) {
        reader->Records_Kept = 0;
        reader->Start = StartRecord{};
    } else if (reader->Settings->Address_Alignment_Word) {
        /* As if a type-04 record of value 0 came first: word address W lands
           at image offset 2 * (W - Lowest_Address) from the first line on. */
        SetWordBase(reader, 0);
    }
}

/* The reader, and for a chunk (Chunked) what a chunk does beside it: each
   is compiled on its own, the serial one without a test of its chunk. */
template <bool Chunked> static ChunkStop ReadLinesOf(RecordReaderState *reader, RecordPass pass)
{
    const char *begin, *end;
    bool has_lf;
    for (;;) {
        TakeFastLines<Chunked>(reader, pass);
        SettleDataField(reader); /* NextLine may move the block */
        if (Chunked && reader->Chunk->Stop != CHUNK_READ)
            break;
        if (!NextLine<Chunked>(reader, &begin, &end, &has_lf))
            break;
        reader->Line_Offset = (int64_t)(reader->Block_Offset +
                                        (uint64_t)(begin - reader->Block.Bytes));
        HandleLine<Chunked>(reader, pass, begin, (size_t)(end - begin), has_lf, true);
        if (Chunked && reader->Chunk->Stop != CHUNK_READ)
            break;
    }
    SettleDataField(reader);
    return Chunked ? reader->Chunk->Stop : CHUNK_READ;
}

void ReadLines(RecordReaderState *reader, RecordPass pass) { ReadLinesOf<false>(reader, pass); }

ChunkStop ReadChunkLines(RecordReaderState *reader, RecordPass pass)
{
    return ReadLinesOf<true>(reader, pass);
}
