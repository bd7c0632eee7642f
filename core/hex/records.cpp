/*
 * records.cpp - what each Intel HEX record means: the reader's state, the
 * extended address records and their address mode, the data records of
 * both passes with the one placement of their bytes, the record checksums
 * and the reports of malformed lines.
 *
 * Both paths of a line (record_paths.cpp) set the same fields and then come
 * here, so they agree byte for byte and message for message; the tests hold
 * them to it.
 */
#include "records_internal.h"

#include <cstdio>
#include <cstdlib>

#include "hexscan.h"

/* ------------------------------------------------------------------------
 * Reader state
 * ---------------------------------------------------------------------- */

void InitRecordReaderState(RecordReaderState *reader, MessageStreams *messages,
                           const ConversionSettings *settings, ConversionState *state)
{
    /* Fields no line has set yet are 0 and Data_Field is empty; they matter
       only when the first lines of the input are malformed. */
    memset(reader, 0, sizeof *reader);
    reader->Settings = settings;
    reader->State = state;
    reader->Address_Mode = ADDRESS_NONE;
    reader->Messages = messages;
    reader->Pad_Known_From = 0xFFFFFFFF;
}

bool operator==(const LineState &a, const LineState &b)
{
    return a.Line_Number == b.Line_Number && a.Record_Length == b.Record_Length &&
           a.Record_Checksum == b.Record_Checksum && a.Phys_Addr == b.Phys_Addr &&
           a.Address_Mode == b.Address_Mode && a.Segment_Address == b.Segment_Address &&
           a.Upper_Linear_Address == b.Upper_Linear_Address && a.Word_Offset == b.Word_Offset &&
           a.Record_Address == b.Record_Address && a.Record_Type == b.Record_Type &&
           strcmp(a.Data_Field, b.Data_Field) == 0 && a.Checksum_Byte == b.Checksum_Byte &&
           a.Line_Malformed == b.Line_Malformed;
}

/* The fast path does not copy a data record's characters into Data_Field:
   it notes where they are in the input block and copies them only when
   something may read Data_Field (another kind of record, an exact line, a
   refill of the block, the end of a pass). */
void SettleDataField(RecordReaderState *reader)
{
    if (!reader->Pending)
        return;
    /* The "%s" of the header scan: up to white space or the text's end. */
    const char *begin = reader->Pending_Begin;
    size_t n = 0;
    while (begin + n < reader->Pending_End && begin[n] != '\0' && !IsCSpace(begin[n]))
        n++;
    memcpy(reader->Data_Field, begin, n);
    reader->Data_Field[n] = '\0';
    reader->Pending = false;
}

/* ------------------------------------------------------------------------
 * Reports
 * ---------------------------------------------------------------------- */

/* A line the record rules cannot read as the file meant it: the run still
   writes its image, then fails. Once a line is reported, the check for
   text after its record adds nothing. */
void ReportMalformedLine(RecordReaderState *reader)
{
    reader->Line_Malformed = true;
    InputErrorPrintf(reader->Messages, VORLAXE_E_MALFORMED_LINE, LinePlace(reader),
                     "Error in line %" PRId64 " of hex file\n", reader->Line_Number);
}

static void ReportDataByteError(RecordReaderState *reader)
{
    reader->Line_Malformed = true;
    InputErrorPrintf(reader->Messages, VORLAXE_E_MALFORMED_DATA,
                     LineAddressPlace(reader, reader->State->Lowest_Address + reader->Phys_Addr),
                     "ReadDataBytes: error in line %" PRId64 " of hex file\n", reader->Line_Number);
}

/* ------------------------------------------------------------------------
 * Checksums and data bytes
 * ---------------------------------------------------------------------- */

void VerifyRecordChecksum(RecordReaderState *reader, uint32_t checksum_byte)
{
    reader->Checksum_Checked = true;
    if (reader->Record_Checksum != 0 && reader->Settings->Verify_Checksums) {
        InputErrorPrintf(reader->Messages, VORLAXE_E_RECORD_CHECKSUM, LinePlace(reader),
                         "Checksum error in record %" PRId64 ": should be %02X\n",
                         reader->Line_Number,
                         (unsigned)(uint8_t)(checksum_byte - reader->Record_Checksum));
        reader->State->Checksum_Error = true;
    }
}

/* With -w and an image of odd length the last offset's byte would go one
   past the end. It is dropped, and said so: a lost data byte is not silent. */
void ReportSwappedByteDropped(RecordReaderState *reader, uint32_t target)
{
    MessagePlace place = LineAddressPlace(reader, reader->State->Lowest_Address + target);
    if (reader->Settings->Strict) /* the image would lack a byte of the input */
        InputErrorPrintf(reader->Messages, VORLAXE_E_BYTE_DROPPED, place,
                         "Data byte dropped in line %" PRId64
                         ": swapped offset %08X is past the image end\n",
                         reader->Line_Number, target);
    else
        ErrPrintfAt(reader->Messages, VORLAXE_W_BYTE_DROPPED, place,
                    "Data byte dropped in line %" PRId64
                    ": swapped offset %08X is past the image end\n",
                    reader->Line_Number, target);
}

void ReportOverlapsByByte(RecordReaderState *reader, uint32_t start, uint32_t stored, bool swap)
{
    const uint8_t *image = reader->State->Memory_Block;
    for (uint32_t i = 0; i < stored; i++) {
        uint32_t target = swap ? (start + i) ^ 1 : start + i;
        if (target < reader->State->Max_Length && image[target] != reader->Settings->Pad_Byte)
            ErrRepeat(reader->Messages, VORLAXE_W_OVERLAP,
                      LineAddressPlace(reader, reader->State->Lowest_Address + target),
                      Overlap_Message, sizeof Overlap_Message - 1, 1);
    }
}

/* count bytes at reader->Phys_Addr with the settings' -w. */
template <bool Chunked>
static inline void PlaceBytesAtPhysAddr(RecordReaderState *reader, const uint8_t *bytes,
                                        uint32_t count)
{
    if (reader->Settings->Swap_Wordwise)
        PlaceBytes<Chunked, true>(reader, reader->Phys_Addr, bytes, count);
    else
        PlaceBytes<Chunked, false>(reader, reader->Phys_Addr, bytes, count);
}

template <bool Chunked> static const char *ReadBytesOf(RecordReaderState *reader, const char *text)
{
    const char *position = text;
    const char *end = text + strlen(text);
    for (uint32_t i = 0; i < reader->Record_Length; i++) {
        const char *scan = position;
        uint32_t value;
        bool short_byte = false;
        bool scanned = ScanHexField(&scan, 2, &value, &short_byte);
        /* A byte of one digit ("3Z", "-1", the last of an odd count) is
           reported as well, and keeps what its digit gives. One that does
           not scan is neither stored nor summed: the image byte keeps its
           content and the record's sum stays off, so -c reports it. */
        if (!scanned || short_byte)
            ReportDataByteError(reader);
        if (scanned) {
            reader->Record_Checksum = (uint8_t)(reader->Record_Checksum + value);
            uint8_t byte = (uint8_t)value;
            PlaceBytesAtPhysAddr<Chunked>(reader, &byte, 1);
        }
        reader->Phys_Addr++;
        /* Once the text is exhausted every further byte would fail the same
           way (a count above FF can run to four billion): one report ends
           the loop. */
        if (!scanned && position == end)
            break;
        position = end - position > 2 ? position + 2 : end;
    }
    return position;
}

const char *ReadDataBytes(RecordReaderState *reader, const char *text)
{
    return ReadBytesOf<false>(reader, text);
}

/* The fast path's ReadDataBytes: count decoded bytes, none of which can
   fail to scan, whose sum is data_sum; overlaps are counted over the record
   and reported in one go. */
template <bool Chunked>
static void PlaceDecodedBytes(RecordReaderState *reader, const uint8_t *bytes, uint32_t count,
                              uint32_t data_sum)
{
    reader->Record_Checksum = (uint8_t)(reader->Record_Checksum + data_sum);
    PlaceBytesAtPhysAddr<Chunked>(reader, bytes, count);
    reader->Phys_Addr += count;
}

/* For the image map: a record of count bytes placed from image offset
   start (those past the image end were not), and whether any of them went
   over earlier data. */
void NotePlacedRecord(RecordReaderState *reader, uint32_t start, uint32_t count, bool overlapped)
{
    uint32_t room = start < reader->State->Max_Length ? reader->State->Max_Length - start : 0;
    if (count > room)
        count = room;
    if (!count)
        return;
    uint32_t first = reader->State->Lowest_Address + start;
    MapRecord record = {first, first + (count - 1), reader->Line_Number, reader->Line_Offset, -1,
                        -1};
    if (overlapped)
        FindEarlierData(reader->Map, &record);
    NoteMapRange(reader->Map, VORLAXE_RANGE_DATA, &record);
    if (overlapped)
        NoteMapRange(reader->Map, VORLAXE_RANGE_OVERLAP, &record);
}

/* ------------------------------------------------------------------------
 * Record handling, shared by both paths
 * ---------------------------------------------------------------------- */

/* The address-mode rule: true when an extended address record of this kind
   is accepted. */
static bool AcceptAddressRecord(RecordReaderState *reader, AddressMode kind, RecordPass pass)
{
    if (reader->Address_Mode == ADDRESS_NONE)
        reader->Address_Mode = kind;
    if (reader->Address_Mode == kind)
        return true;
    if (pass == PASS_SCAN) {
        if (kind == ADDRESS_SEGMENT)
            InputErrorPrintf(reader->Messages, VORLAXE_E_IGNORED_SEGMENT, LinePlace(reader),
                             "Ignored extended segment address record %" PRId64 "\n",
                             reader->Line_Number);
        else
            InputErrorPrintf(reader->Messages, VORLAXE_E_IGNORED_LINEAR, LinePlace(reader),
                             "Ignored extended linear address record %" PRId64 "\n",
                             reader->Line_Number);
    }
    return false;
}

/* The "%4x%2x" of an accepted type-02 or type-04 record into value. */
static void ScanAddressValue(RecordReaderState *reader, uint32_t *value)
{
    bool short_field = false;
    int scanned = ScanValueAndChecksum(reader->Data_Field, value, &reader->Checksum_Byte,
                                       &short_field);
    if (scanned == 2)
        reader->Checksum_Set = true;
    if (scanned < 2 || short_field)
        ReportMalformedLine(reader);
}

/* Pass 1, a start record (type 03 or 05): the entry point it gives, when
   the record reads in full (see StartRecord). */
static void NoteStartRecord(RecordReaderState *reader)
{
    /* A token still pending is the fast path's, whose header is plain
       digits; the exact path's line says whether its header scanned in
       full (the fast lines of a run do not reset that mark). */
    bool header_whole = reader->Pending || !reader->Line_Malformed;
    SettleDataField(reader);
    const char *field = reader->Data_Field;
    uint32_t sum = reader->Record_Length + (reader->Record_Address >> 8) +
                   (reader->Record_Address & 0xFF) + reader->Record_Type;
    uint32_t value = 0;
    bool readable = header_whole && reader->Record_Length == 4 && strlen(field) == 10;
    for (int i = 0; readable && i < 5; i++) {
        uint32_t byte = HexPair(field + 2 * i);
        readable = !(byte & HEX_PAIR_INVALID);
        sum += byte;
        if (i < 4)
            value = value << 8 | (byte & 0xFF);
    }
    readable = readable && (sum & 0xFF) == 0;
    StartKind kind = reader->Record_Type == 3 ? START_SEGMENT : START_LINEAR;
    reader->Start = {readable ? kind : START_UNREADABLE, readable ? value : 0, reader->Line_Number};
}

/* The sum and test of an accepted type-02 or type-04 record. */
static void CheckAddressRecord(RecordReaderState *reader, uint32_t value)
{
    reader->Record_Checksum = (uint8_t)(reader->Record_Checksum + (value >> 8) + value +
                                        reader->Checksum_Byte);
    VerifyRecordChecksum(reader, reader->Checksum_Byte);
}

/* The pass-1 trace of an accepted type-02 or type-04 record. */
static void TraceAddressRecord(RecordReaderState *reader)
{
    if (reader->Record_Type == 2) {
        ErrPrintfAt(reader->Messages, VORLAXE_T_SEGMENT, LinePlace(reader),
                    "Extended Segment Address record: %04X\n", reader->Segment_Address);
        return;
    }
    ErrPrintfAt(reader->Messages, VORLAXE_T_LINEAR, LinePlace(reader),
                "Extended Linear Address record: %04X\n", reader->Upper_Linear_Address);
    uint32_t base = reader->Upper_Linear_Address * 0x10000;
    ErrPrintfAt(reader->Messages, VORLAXE_T_PHYSICAL_ADDRESS, LineAddressPlace(reader, base),
                "Physical Address: %08X\n", base);
}

/* A type-02 (segment) or type-04 (linear) address record, in either pass.
   A type-04 value counts for word addresses even where the address-mode
   rule ignores the record: a chunk notes it in pass 1, pass 2 sets the
   word base from it. */
template <bool Chunked> static void ReadAddressRecord(RecordReaderState *reader, RecordPass pass)
{
    bool linear = reader->Record_Type == 4;
    SettleDataField(reader);
    if (Chunked && linear && pass == PASS_SCAN)
        NoteWordValue(reader);
    if (linear && pass == PASS_PLACE && reader->Settings->Address_Alignment_Word) {
        /* A value that does not scan leaves the word offset as it was,
           as the scan below leaves Upper_Linear_Address: the two stay
           a matching pair. */
        const char *text = reader->Data_Field;
        uint32_t word_base;
        if (ScanHex(&text, 4, &word_base))
            SetWordBase(reader, word_base);
    }
    if (!AcceptAddressRecord(reader, linear ? ADDRESS_LINEAR : ADDRESS_SEGMENT, pass))
        return;
    uint32_t *value = linear ? &reader->Upper_Linear_Address : &reader->Segment_Address;
    if (Chunked && pass == PASS_SCAN)
        reader->Chunk->Base_Pending = false;
    ScanAddressValue(reader, value);
    if (pass == PASS_PLACE)
        CheckAddressRecord(reader, *value);
    else if (reader->Settings->Verbose)
        TraceAddressRecord(reader);
}

template <bool Chunked> void ScanRecord(RecordReaderState *reader)
{
    switch (reader->Record_Type) {
    case 0:
        ScanDataRecord<Chunked>(reader);
        break;
    case 1:
        if (reader->Settings->Verbose)
            ErrPuts(reader->Messages, VORLAXE_T_END_OF_FILE, LinePlace(reader),
                    "End of File record\n");
        break;
    case 2:
    case 4:
        ReadAddressRecord<Chunked>(reader, PASS_SCAN);
        break;
    case 3:
        NoteStartRecord(reader);
        if (reader->Settings->Verbose)
            ErrPuts(reader->Messages, VORLAXE_T_START_SEGMENT, LinePlace(reader),
                    "Start Segment Address record: ignored\n");
        break;
    case 5:
        NoteStartRecord(reader);
        if (reader->Settings->Verbose)
            ErrPuts(reader->Messages, VORLAXE_T_START_LINEAR, LinePlace(reader),
                    "Start Linear Address record: ignored\n");
        break;
    default:
        if (reader->Settings->Verbose)
            ErrPrintfAt(reader->Messages, VORLAXE_T_UNKNOWN_TYPE, LinePlace(reader),
                        "Unknown record type: %d at %" PRId64 "\n", (int)reader->Record_Type,
                        reader->Line_Number);
        break;
    }
}

/* The byte offset of a word-address record from the image start, exactly:
   two bytes a word from the image start on. One that needs more than 32
   bits would wrap onto the image (offset 2^32 is offset 0): the run ends.
   True when the record lies below the image start (it is skipped). */
static bool WordRecordBelowStart(RecordReaderState *reader)
{
    int64_t offset = WordRecordOffset(reader, reader->Record_Address);
    if (WordOffsetWraps(offset)) {
        uint32_t word = reader->Upper_Linear_Address * 0x10000 + reader->Record_Address;
        FatalErrorAt(reader->Messages, VORLAXE_E_WORD_ADDRESS, LineAddressPlace(reader, word),
                     "Word address %08X in line %" PRId64 ": its byte offset %s%" PRIX64
                     " from the image start %08X needs more than 32 bits.\n",
                     word, reader->Line_Number, offset < 0 ? "-" : "",
                     (uint64_t)(offset < 0 ? -offset : offset), reader->State->Lowest_Address);
    }
    return offset < 0;
}

/* decoded: the record of a fast-path line, or null for an exact line,
   whose bytes are read from Data_Field. */
template <bool Chunked>
static void PlaceDataRecord(RecordReaderState *reader, const DecodedRecord *decoded)
{
    if (reader->Record_Length == 0) {
        ErrPuts(reader->Messages, VORLAXE_W_EMPTY_RECORD, LinePlace(reader),
                "0 byte length Data record ignored\n");
        return;
    }
    uint32_t address = DataRecordAddress(reader, reader->Record_Address,
                                         reader->Settings->Address_Alignment_Word);
    reader->Phys_Addr = address;
    if constexpr (Chunked)
        reader->Chunk->Placed_Data = true;

    bool below_start = false;
    if (reader->Address_Mode != ADDRESS_SEGMENT && reader->Settings->Address_Alignment_Word)
        below_start = WordRecordBelowStart(reader);
    if (below_start || address < reader->State->Lowest_Address ||
        address > reader->State->Highest_Address) {
        if (reader->Address_Mode == ADDRESS_SEGMENT)
            ErrPrintfAt(reader->Messages, VORLAXE_W_RECORD_SKIPPED,
                        LineAddressPlace(reader, address), "Data record skipped at %4X:%4X\n",
                        reader->Segment_Address, reader->Record_Address);
        else
            ErrPrintfAt(reader->Messages, VORLAXE_W_RECORD_SKIPPED,
                        LineAddressPlace(reader, address), "Data record skipped at %8X\n", address);
        if (reader->Map) {
            MapRecord record = {address,
                                address + (reader->Record_Length - 1),
                                reader->Line_Number,
                                reader->Line_Offset,
                                -1,
                                -1};
            NoteMapRange(reader->Map, VORLAXE_RANGE_SKIPPED, &record);
        }
        return;
    }
    reader->Phys_Addr = address - reader->State->Lowest_Address;
    reader->Record_Overlaps = 0;
    if (decoded) {
        PlaceDecodedBytes<Chunked>(reader, decoded->Bytes, reader->Record_Length,
                                   decoded->Data_Sum);
        reader->Checksum_Byte = decoded->Bytes[reader->Record_Length];
        reader->Checksum_Set = true;
    } else {
        const char *after = ReadBytesOf<Chunked>(reader, reader->Data_Field);
        bool short_field = false;
        bool scanned = ScanHexField(&after, 2, &reader->Checksum_Byte, &short_field);
        reader->Checksum_Set = reader->Checksum_Set || scanned;
        if (!scanned || short_field)
            ReportMalformedLine(reader);
    }
    if (reader->Map)
        NotePlacedRecord(reader, address - reader->State->Lowest_Address, reader->Record_Length,
                         reader->Record_Overlaps != 0);
    reader->Record_Checksum = (uint8_t)(reader->Record_Checksum + reader->Checksum_Byte);
    VerifyRecordChecksum(reader, reader->Checksum_Byte);
}

/* --strict: the byte count each record type has; -1 for any (data). */
static int StrictCount(uint32_t type)
{
    static const int counts[] = {-1, 0, 2, 4, 2, 4};
    return type < sizeof counts / sizeof counts[0] ? counts[type] : -1;
}

/* --strict: the count + 1 bytes of the record's data field, each two hex
   digits, summed with its header into Record_Checksum; false when the
   field is shorter or not all digits. */
static bool SumWholeRecord(RecordReaderState *reader, const DecodedRecord *decoded,
                           uint32_t *checksum_byte)
{
    uint32_t sum = reader->Record_Length + (reader->Record_Address >> 8) + reader->Record_Address +
                   reader->Record_Type;
    uint32_t count = reader->Record_Length;
    if (decoded) {
        sum += decoded->Data_Sum + decoded->Bytes[count];
        *checksum_byte = decoded->Bytes[count];
    } else {
        const char *field = reader->Data_Field;
        if (strlen(field) < 2 * ((size_t)count + 1))
            return false;
        for (uint32_t i = 0; i <= count; i++) {
            uint32_t byte = HexPair(field + 2 * i);
            if (byte & HEX_PAIR_INVALID)
                return false;
            sum += byte;
            *checksum_byte = byte;
        }
    }
    reader->Record_Checksum = (uint8_t)sum;
    return true;
}

/* --strict, after a record's own handling in pass 2: its type is known,
   its count the type's, and its checksum verified where that handling
   did not (end-of-file and start records, empty or skipped data records,
   ignored address records, unknown types). A field too short for the
   count is the line's malformed-line message. */
static void CheckWholeRecord(RecordReaderState *reader, const DecodedRecord *decoded)
{
    uint32_t type = reader->Record_Type;
    int count = StrictCount(type);
    if (type > 5)
        InputErrorPrintf(reader->Messages, VORLAXE_E_UNKNOWN_TYPE, LinePlace(reader),
                         "Unknown record type %02X in line %" PRId64 " of hex file\n",
                         (unsigned)type, reader->Line_Number);
    else if (count >= 0 && reader->Record_Length != (uint32_t)count)
        InputErrorPrintf(reader->Messages, VORLAXE_E_COUNT_FOR_TYPE, LinePlace(reader),
                         "Byte count %02X in line %" PRId64 " is wrong for a record of type %02X\n",
                         (unsigned)reader->Record_Length, reader->Line_Number, (unsigned)type);
    if (reader->Line_Malformed || reader->Checksum_Checked)
        return;
    uint32_t checksum_byte = 0;
    if (SumWholeRecord(reader, decoded, &checksum_byte))
        VerifyRecordChecksum(reader, checksum_byte);
    else
        ReportMalformedLine(reader);
}

template <bool Chunked> void PlaceRecord(RecordReaderState *reader, const DecodedRecord *decoded)
{
    reader->Checksum_Checked = false;
    reader->Record_Checksum = (uint8_t)(reader->Record_Length + (reader->Record_Address >> 8) +
                                        reader->Record_Address + reader->Record_Type);
    switch (reader->Record_Type) {
    case 0:
        PlaceDataRecord<Chunked>(reader, decoded);
        break;
    case 1:
    case 3:
    case 5:
        break;
    case 2:
    case 4:
        ReadAddressRecord<Chunked>(reader, PASS_PLACE);
        break;
    default:
        if (!reader->Settings->Strict) /* which says it as an error */
            ErrPuts(reader->Messages, VORLAXE_W_UNKNOWN_TYPE, LinePlace(reader),
                    "Unknown record type\n");
        break;
    }
    if (reader->Settings->Strict)
        CheckWholeRecord(reader, decoded);
}

/* The serial reader's and a chunk's (record_paths.cpp). */
template void ScanRecord<false>(RecordReaderState *reader);
template void ScanRecord<true>(RecordReaderState *reader);
template void PlaceRecord<false>(RecordReaderState *reader, const DecodedRecord *decoded);
template void PlaceRecord<true>(RecordReaderState *reader, const DecodedRecord *decoded);
