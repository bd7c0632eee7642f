/*
 * records.cpp - the Intel HEX record reader: the two passes over the input,
 * the lines they cut from it, and the handling of each record.
 *
 * Every line takes one of two paths. The fast path takes a well-formed
 * record (':' and hex digits wherever digits are due) and decodes it with a
 * table; the exact path takes everything else through the formatted-input
 * emulation of hexscan.h. Both set the same fields and then share the
 * handling of the record, so they agree byte for byte and message for
 * message; the tests hold them to it.
 *
 * The input is read in large blocks and cut into lines here, as a line
 * reader with a 1024-character buffer would deliver them: a line ends at an
 * LF or at a run of CRs (with one LF after it), a line is at most 1023
 * characters with its end (a longer one comes in pieces that count as
 * lines), and a NUL ends the line's text.
 */
#include "records.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "hexscan.h"
#include "image_map.h"
#include "settings.h"

static const char Overlap_Message[] = "Overlapped record detected\n";

/* ------------------------------------------------------------------------
 * Reader state
 * ---------------------------------------------------------------------- */

void InitRecordReaderState(RecordReaderState *reader, MessageStreams *messages)
{
    /* Fields no line has set yet are 0 and Data_Field is empty; they matter
       only when the first lines of the input are malformed. */
    memset(reader, 0, sizeof *reader);
    reader->Address_Mode = ADDRESS_NONE;
    reader->Messages = messages;
    reader->Pad_Known_From = 0xFFFFFFFF;
}

/* The fast path does not copy a data record's characters into Data_Field:
   it notes where they are in the input block and copies them only when
   something may read Data_Field (another kind of record, an exact line, a
   refill of the block, the end of a pass). */
static void SettleDataField(RecordReaderState *reader)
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
 * Input blocks and lines
 * ---------------------------------------------------------------------- */

bool OpenRecordInput(RecordReaderState *reader, const RecordInput *input)
{
    reader->Input = *input;
    if (!reader->Block.Bytes) {
        /* The block starts half a page into its allocation. The system
           copies the file's pages to it, whole pages from a page boundary;
           a destination only a little past the source's offset in a page
           (a heap block is 16 bytes in) halves that copy's speed. */
        char *raw = (char *)malloc((size_t)INPUT_BLOCK_SIZE + LINE_BUFFER_SIZE + 8192);
        reader->Block.Allocation = raw;
        if (raw)
            reader->Block.Bytes = (char *)((((uintptr_t)raw + 4095) & ~(uintptr_t)4095) + 2048);
    }
    return reader->Block.Bytes != nullptr;
}

void CloseRecordInput(RecordReaderState *reader)
{
    free(reader->Block.Allocation);
    reader->Block.Allocation = nullptr;
    reader->Block.Bytes = nullptr;
    reader->Pending = false;
}

static void ResetInput(RecordReaderState *reader)
{
    InputBlock *block = &reader->Block;
    block->Position = 0;
    block->Fill = 0;
    block->End_Reached = false;
    block->Read_Failed = false;
    reader->Input.Offset = 0;
    reader->Line_End_Open = false;
}

/* Up to size bytes of the input; false on a read error. */
static bool ReadInput(RecordInput *input, char *into, size_t size, size_t *got)
{
    if (input->File) {
        *got = fread(into, 1, size, input->File);
        return *got == size || !ferror(input->File);
    }
    size_t left = input->Size - input->Offset;
    *got = left < size ? left : size;
    if (*got)
        memcpy(into, input->Bytes + input->Offset, *got);
    input->Offset += *got;
    return true;
}

/* Keeps the unfinished line (less than LINE_BUFFER_SIZE bytes) and reads
   the next block behind it. */
static void RefillInput(RecordReaderState *reader)
{
    SettleDataField(reader);
    InputBlock &Input = reader->Block;
    size_t kept = Input.Fill - Input.Position;
    memmove(Input.Bytes, Input.Bytes + Input.Position, kept);
    Input.Position = 0;
    size_t got;
    bool read = ReadInput(&reader->Input, Input.Bytes + kept, INPUT_BLOCK_SIZE, &got);
    Input.Fill = kept + got;
    if (got < INPUT_BLOCK_SIZE) {
        if (!read) {
            /* The run ends: an image without the bytes that could not be
               read must not pass for a conversion, even when both passes
               fail at the same place (a bad sector) and count the same
               lines. Never retried. */
            Input.Read_Failed = true;
            FatalError(reader->Messages, "Error occurred while reading from file\n");
        } else {
            Input.End_Reached = true;
        }
    }
}

/* The first line end (LF or CR) among the length characters at text. */
static const char *FindLineEnd(const char *text, size_t length)
{
    const char *lf = (const char *)memchr(text, '\n', length);
    const char *cr = (const char *)memchr(text, '\r', lf ? (size_t)(lf - text) : length);
    return cr ? cr : lf;
}

/* After a CR that ended a line: the CRs that follow it and one LF after
   them belong to the same line end. False when the block ends before that
   is known (Line_End_Open then stays set, for after the refill). */
static bool TakeRestOfLineEnd(RecordReaderState *reader)
{
    InputBlock &Input = reader->Block;
    const char *p = Input.Bytes + Input.Position;
    size_t available = Input.Fill - Input.Position;
    size_t i = 0;
    while (i < available && p[i] == '\r')
        i++;
    Input.Position += i;
    if (i == available && !Input.End_Reached) {
        reader->Line_End_Open = true;
        return false;
    }
    if (i < available && p[i] == '\n')
        Input.Position++;
    reader->Line_End_Open = false;
    return true;
}

/* The next line: its text [*begin, *end) without its line end, and whether
   a line end closed it. A line ends at an LF, or at a run of CRs together
   with one LF right after it (CR LF, CR CR LF, and the CR alone of files
   that end lines that way). False at the end of the input or after a read
   error. */
static bool NextLine(RecordReaderState *reader, const char **begin, const char **end, bool *has_lf)
{
    InputBlock &Input = reader->Block;
    for (;;) {
        if (Input.Read_Failed)
            return false;
        const char *p = Input.Bytes + Input.Position;
        size_t available = Input.Fill - Input.Position;
        if (reader->Line_End_Open) {
            if (!TakeRestOfLineEnd(reader))
                RefillInput(reader);
            continue;
        }
        /* A piece is at most LINE_PIECE_MAX characters with its line end
           counted as one, so looking one byte further decides every case. */
        size_t window = available < (size_t)LINE_BUFFER_SIZE ? available : (size_t)LINE_BUFFER_SIZE;
        const char *line_end = FindLineEnd(p, window);
        if (line_end && (size_t)(line_end - p) + 1 <= LINE_PIECE_MAX) {
            *begin = p;
            *end = line_end;
            *has_lf = true;
            Input.Position = (size_t)(line_end + 1 - Input.Bytes);
            if (*line_end == '\r')
                TakeRestOfLineEnd(reader);
            return true;
        }
        if (line_end || available >= LINE_BUFFER_SIZE) {
            /* Too long for one piece: LINE_PIECE_MAX characters, no end. */
            *begin = p;
            *end = p + LINE_PIECE_MAX;
            *has_lf = false;
            Input.Position += LINE_PIECE_MAX;
            return true;
        }
        if (Input.End_Reached) {
            if (available == 0)
                return false;
            *begin = p; /* a last line without a line end */
            *end = p + available;
            *has_lf = false;
            Input.Position = Input.Fill;
            return true;
        }
        RefillInput(reader);
    }
}

/* ------------------------------------------------------------------------
 * Reports
 * ---------------------------------------------------------------------- */

/* A line the record rules cannot read as the file meant it: the run still
   writes its image, then fails. Once a line is reported, the check for
   text after its record adds nothing. */
static void ReportMalformedLine(RecordReaderState *reader)
{
    reader->Line_Malformed = true;
    InputErrorPrintf(reader->Messages, "Error in line %" PRId64 " of hex file\n", State.Line_Number);
}

/* ------------------------------------------------------------------------
 * Checksums and data bytes
 * ---------------------------------------------------------------------- */

/* A well-formed record line taken apart by the fast path. */
struct DecodedRecord {
    uint32_t Count;     /* byte count field, 0 to 255 */
    uint32_t Address;   /* 16-bit load offset */
    uint32_t Type;      /* record type, 0 to 255 */
    uint32_t Data_Sum;  /* sum of the Count data bytes, not reduced */
    uint8_t Bytes[256]; /* the data bytes, then the checksum byte */
};

void VerifyRecordChecksum(RecordReaderState *reader, uint32_t checksum_byte)
{
    if (State.Record_Checksum != 0 && Settings.Verify_Checksums) {
        InputErrorPrintf(reader->Messages, "Checksum error in record %" PRId64 ": should be %02X\n",
                         State.Line_Number, (unsigned)(uint8_t)(checksum_byte - State.Record_Checksum));
        State.Checksum_Error = true;
    }
}

/* With -w and an image of odd length the last offset's byte would go one
   past the end. It is dropped, and said so: a lost data byte is not silent. */
static void ReportSwappedByteDropped(RecordReaderState *reader, uint32_t target)
{
    ErrPrintf(reader->Messages, "Data byte dropped in line %" PRId64 ": swapped offset %08X is past the image end\n",
              State.Line_Number, target);
}

/* Pass 2 of a run begins on an image of pad bytes only (the run fills it
   between the passes), and the image is written from low offsets up as a
   rule. Every offset from Pad_Known_From on still holds the pad value, so
   the overlap test of a record there need not read the image, which after
   the fill is nowhere near the cache. 0xFFFFFFFF: nothing is known (a line
   handed over on its own, onto an image of the caller's). */

/* Offsets below end may no longer hold the pad value. */
static inline void NoteWrittenBelow(RecordReaderState *reader, uint32_t end)
{
    if (end > reader->Pad_Known_From)
        reader->Pad_Known_From = end;
}

/* One data byte at State.Phys_Addr, as the exact path stores it. */
static void StoreDataByte(RecordReaderState *reader, uint32_t value)
{
    uint32_t offset = State.Phys_Addr;
    if (offset >= State.Max_Length)
        return;
    uint32_t target = Settings.Swap_Wordwise ? offset ^ 1 : offset;
    if (target >= State.Max_Length) {
        ReportSwappedByteDropped(reader, target);
        return;
    }
    if (State.Memory_Block[target] != Settings.Pad_Byte) {
        ErrPuts(reader->Messages, Overlap_Message);
        reader->Record_Overlaps++;
    }
    State.Memory_Block[target] = (uint8_t)value;
    NoteWrittenBelow(reader, target + 1);
}

const char *ReadDataBytes(RecordReaderState *reader, const char *text)
{
    const char *position = text;
    const char *end = text + strlen(text);
    for (uint32_t i = 0; i < State.Record_Length; i++) {
        const char *scan = position;
        uint32_t value;
        bool scanned = ScanHex(&scan, 2, &value);
        if (scanned) {
            State.Record_Checksum = (uint8_t)(State.Record_Checksum + value);
            StoreDataByte(reader, value);
        } else {
            /* Nothing is stored or summed for it: the image byte keeps its
               content and the record's sum stays off, so -c reports it. */
            reader->Line_Malformed = true;
            InputErrorPrintf(reader->Messages, "ReadDataBytes: error in line %" PRId64 " of hex file\n",
                             State.Line_Number);
        }
        State.Phys_Addr++;
        /* Once the text is exhausted every further byte would fail the same
           way (a count above FF can run to four billion): one report ends
           the loop. */
        if (!scanned && position == end)
            break;
        position = end - position > 2 ? position + 2 : end;
    }
    return position;
}

/* How many of count image bytes differ from pad, eight at a time: in the
   usual case (nothing there yet) one compare per eight bytes. */
static inline size_t CountNotPad(const uint8_t *image, uint32_t count, uint8_t pad)
{
    const uint64_t pads = 0x0101010101010101ull * pad;
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    size_t differing = 0;
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        memcpy(&word, image + i, 8);
        uint64_t x = word ^ pads;
        if (x) { /* a 1 in the low bit of each byte that is not 0, added up */
            uint64_t ones = ((((x & low7) + low7) | x) & ~low7) >> 7;
            differing += (size_t)((ones * 0x0101010101010101ull) >> 56);
        }
    }
    for (; i < count; i++)
        differing += image[i] != pad;
    return differing;
}

/* The fast path's ReadDataBytes: count decoded bytes, none of which can
   fail to scan, whose sum is data_sum. Overlaps are counted over the
   record and reported in one go. */
static void PlaceDecodedBytes(RecordReaderState *reader, const uint8_t *bytes, uint32_t count, uint32_t data_sum)
{
    State.Record_Checksum = (uint8_t)(State.Record_Checksum + data_sum);

    uint32_t start = State.Phys_Addr;
    uint32_t room = start < State.Max_Length ? State.Max_Length - start : 0;
    uint32_t stored = count < room ? count : room;
    uint8_t *image = State.Memory_Block;
    size_t overlaps = 0;
    bool dropped = false;
    if (!Settings.Swap_Wordwise) {
        if (stored) { /* no image at all when its length is 0 */
            if (Settings.Pad_Byte > 0xFF)
                overlaps = stored; /* no byte can equal it */
            else
                overlaps = CountNotPad(image + start, stored, (uint8_t)Settings.Pad_Byte);
            memcpy(image + start, bytes, stored);
            NoteWrittenBelow(reader, start + stored);
        }
    } else {
        for (uint32_t i = 0; i < stored; i++) {
            uint32_t target = (start + i) ^ 1;
            if (target >= State.Max_Length) { /* only the last one can be */
                dropped = true;
                continue;
            }
            overlaps += image[target] != Settings.Pad_Byte;
            image[target] = bytes[i];
            NoteWrittenBelow(reader, target + 1);
        }
    }
    if (overlaps) {
        ErrRepeat(reader->Messages, Overlap_Message, sizeof Overlap_Message - 1, overlaps);
        reader->Record_Overlaps += overlaps;
    }
    if (dropped)
        ReportSwappedByteDropped(reader, State.Max_Length);
    State.Phys_Addr = start + count;
}

/* For the image map: count bytes placed from image offset start, and
   whether any of them went over earlier data. */
static void NotePlacedRecord(RecordReaderState *reader, uint32_t start, uint32_t count,
                             bool overlapped)
{
    if (!count)
        return;
    uint32_t first = State.Lowest_Address + start;
    uint32_t last = first + (count - 1);
    NoteMapRange(reader->Map, VORLAXE_MAP_DATA, first, last, State.Line_Number);
    if (overlapped)
        NoteMapRange(reader->Map, VORLAXE_MAP_OVERLAP, first, last, State.Line_Number);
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
            InputErrorPrintf(reader->Messages, "Ignored extended segment address record %" PRId64 "\n",
                             State.Line_Number);
        else
            InputErrorPrintf(reader->Messages, "Ignored extended linear address record %" PRId64 "\n",
                             State.Line_Number);
    }
    return false;
}

/* The "%4x%2x" of an accepted type-02 or type-04 record into value. */
static void ScanAddressValue(RecordReaderState *reader, uint32_t *value)
{
    if (ScanValueAndChecksum(reader->Data_Field, value, &reader->Checksum_Byte) < 2)
        ReportMalformedLine(reader);
}

static inline void ScanDataRecord(RecordReaderState *reader)
{
    if (State.Record_Length == 0)
        return;
    uint32_t address = reader->Address_Mode == ADDRESS_SEGMENT
                           ? reader->Segment_Address * 16 + reader->Record_Address
                           : reader->Upper_Linear_Address * 0x10000 + reader->Record_Address;
    State.Phys_Addr = address;
    if (Settings.Verbose)
        ErrPrintf(reader->Messages, "Physical Address: %08X\n", address);

    uint32_t floor = Settings.Floor_Address - Settings.Starting_Address;
    if (Settings.Floor_Address_Set && address < floor) {
        if (Settings.Verbose)
            ErrPrintf(reader->Messages, "Discard physical address less than %08X\n", floor);
        return;
    }
    /* Before the ceiling test: a record the ceiling discards still lowers
       the image start. */
    if (address < State.Lowest_Address)
        State.Lowest_Address = address;

    uint32_t last = address + State.Record_Length - 1;
    uint32_t ceiling = Settings.Ceiling_Address + Settings.Starting_Address;
    if (Settings.Ceiling_Address_Set && last > ceiling) {
        if (Settings.Verbose)
            ErrPrintf(reader->Messages, "Discard physical address more than %08X\n", ceiling);
        return;
    }
    reader->Records_Kept++;
    if (last > State.Highest_Address)
        State.Highest_Address = last;
    if (Settings.Verbose)
        ErrPrintf(reader->Messages, "Highest_Address: %08X\n", State.Highest_Address);
}

static void ScanRecord(RecordReaderState *reader)
{
    switch (reader->Record_Type) {
    case 0:
        ScanDataRecord(reader);
        break;
    case 1:
        if (Settings.Verbose)
            ErrPuts(reader->Messages, "End of File record\n");
        break;
    case 2:
        SettleDataField(reader);
        if (AcceptAddressRecord(reader, ADDRESS_SEGMENT, PASS_SCAN)) {
            ScanAddressValue(reader, &reader->Segment_Address);
            if (Settings.Verbose)
                ErrPrintf(reader->Messages, "Extended Segment Address record: %04X\n", reader->Segment_Address);
        }
        break;
    case 3:
        if (Settings.Verbose)
            ErrPuts(reader->Messages, "Start Segment Address record: ignored\n");
        break;
    case 4:
        SettleDataField(reader);
        if (AcceptAddressRecord(reader, ADDRESS_LINEAR, PASS_SCAN)) {
            ScanAddressValue(reader, &reader->Upper_Linear_Address);
            if (Settings.Verbose) {
                ErrPrintf(reader->Messages, "Extended Linear Address record: %04X\n", reader->Upper_Linear_Address);
                ErrPrintf(reader->Messages, "Physical Address: %08X\n", reader->Upper_Linear_Address * 0x10000);
            }
        }
        break;
    case 5:
        if (Settings.Verbose)
            ErrPuts(reader->Messages, "Start Linear Address record: ignored\n");
        break;
    default:
        if (Settings.Verbose)
            ErrPrintf(reader->Messages, "Unknown record type: %d at %" PRId64 "\n", (int)reader->Record_Type,
                      State.Line_Number);
        break;
    }
}

/* The byte offset of a word-address record from the image start, exactly:
   two bytes a word from the image start on. One that needs more than 32
   bits would wrap onto the image (offset 2^32 is offset 0): the run ends.
   True when the record lies below the image start (it is skipped). */
static bool WordRecordBelowStart(RecordReaderState *reader)
{
    /* Word_Offset is the base of the last type-04 record less the image
       start, modulo 2^32; the base itself is below 2^32. */
    uint32_t base = reader->Word_Offset + State.Lowest_Address;
    int64_t offset = (int64_t)base + (int64_t)reader->Upper_Linear_Address * 0x10000 +
                     2 * (int64_t)reader->Record_Address - 2 * (int64_t)State.Lowest_Address;
    if (offset >= ((int64_t)1 << 32) || offset <= -((int64_t)1 << 32)) {
        uint32_t word = reader->Upper_Linear_Address * 0x10000 + reader->Record_Address;
        FatalError(reader->Messages,
                   "Word address %08X in line %" PRId64 ": its byte offset %s%" PRIX64
                   " from the image start %08X needs more than 32 bits.\n",
                   word, State.Line_Number, offset < 0 ? "-" : "", (uint64_t)(offset < 0 ? -offset : offset),
                   State.Lowest_Address);
    }
    return offset < 0;
}

/* decoded: the record of a fast-path line, or null for an exact line,
   whose bytes are read from Data_Field. */
static void PlaceDataRecord(RecordReaderState *reader, const DecodedRecord *decoded)
{
    if (State.Record_Length == 0) {
        ErrPuts(reader->Messages, "0 byte length Data record ignored\n");
        return;
    }
    uint32_t address;
    if (reader->Address_Mode == ADDRESS_SEGMENT)
        address = reader->Segment_Address * 16 + reader->Record_Address;
    else if (Settings.Address_Alignment_Word)
        address = reader->Word_Offset + reader->Upper_Linear_Address * 0x10000 +
                  2 * reader->Record_Address;
    else
        address = reader->Upper_Linear_Address * 0x10000 + reader->Record_Address;
    State.Phys_Addr = address;

    bool below_start = false;
    if (reader->Address_Mode != ADDRESS_SEGMENT && Settings.Address_Alignment_Word)
        below_start = WordRecordBelowStart(reader);
    if (below_start || address < State.Lowest_Address || address > State.Highest_Address) {
        if (reader->Address_Mode == ADDRESS_SEGMENT)
            ErrPrintf(reader->Messages, "Data record skipped at %4X:%4X\n", reader->Segment_Address,
                      reader->Record_Address);
        else
            ErrPrintf(reader->Messages, "Data record skipped at %8X\n", address);
        if (reader->Map)
            NoteMapRange(reader->Map, VORLAXE_MAP_SKIPPED, address,
                         address + (State.Record_Length - 1), State.Line_Number);
        return;
    }
    State.Phys_Addr = address - State.Lowest_Address;
    reader->Record_Overlaps = 0;
    if (decoded) {
        PlaceDecodedBytes(reader, decoded->Bytes, State.Record_Length, decoded->Data_Sum);
        reader->Checksum_Byte = decoded->Bytes[State.Record_Length];
    } else {
        const char *after = ReadDataBytes(reader, reader->Data_Field);
        if (!ScanHex(&after, 2, &reader->Checksum_Byte))
            ReportMalformedLine(reader);
    }
    if (reader->Map) {
        uint32_t start = address - State.Lowest_Address;
        uint32_t room = start < State.Max_Length ? State.Max_Length - start : 0;
        NotePlacedRecord(reader, start, State.Record_Length < room ? State.Record_Length : room,
                         reader->Record_Overlaps != 0);
    }
    State.Record_Checksum = (uint8_t)(State.Record_Checksum + reader->Checksum_Byte);
    VerifyRecordChecksum(reader, reader->Checksum_Byte);
}

/* The sum and test of an accepted type-02 or type-04 record. */
static void CheckAddressRecord(RecordReaderState *reader, uint32_t value)
{
    State.Record_Checksum =
        (uint8_t)(State.Record_Checksum + (value >> 8) + value + reader->Checksum_Byte);
    VerifyRecordChecksum(reader, reader->Checksum_Byte);
}

static void PlaceRecord(RecordReaderState *reader, const DecodedRecord *decoded)
{
    State.Record_Checksum = (uint8_t)(State.Record_Length + (reader->Record_Address >> 8) +
                                      reader->Record_Address + reader->Record_Type);
    switch (reader->Record_Type) {
    case 0:
        PlaceDataRecord(reader, decoded);
        break;
    case 1:
    case 3:
    case 5:
        break;
    case 2:
        SettleDataField(reader);
        if (AcceptAddressRecord(reader, ADDRESS_SEGMENT, PASS_PLACE)) {
            ScanAddressValue(reader, &reader->Segment_Address);
            CheckAddressRecord(reader, reader->Segment_Address);
        }
        break;
    case 4:
        SettleDataField(reader);
        if (Settings.Address_Alignment_Word) {
            /* A value that does not scan leaves the word offset as it was,
               as the scan below leaves Upper_Linear_Address: the two stay
               a matching pair. */
            const char *text = reader->Data_Field;
            uint32_t value;
            if (ScanHex(&text, 4, &value))
                reader->Word_Offset = value * 0x10000 - State.Lowest_Address;
        }
        if (AcceptAddressRecord(reader, ADDRESS_LINEAR, PASS_PLACE)) {
            ScanAddressValue(reader, &reader->Upper_Linear_Address);
            CheckAddressRecord(reader, reader->Upper_Linear_Address);
        }
        break;
    default:
        ErrPuts(reader->Messages, "Unknown record type\n");
        break;
    }
}

/* ------------------------------------------------------------------------
 * The two paths of a line
 * ---------------------------------------------------------------------- */

/* ':' and the eight digits of count, address and type. */
static bool DecodeHeader(const char *text, size_t length, uint32_t *count, uint32_t *address,
                         uint32_t *type)
{
    if (length < 10 || text[0] != ':')
        return false;
    uint32_t c = HexPair(text + 1), high = HexPair(text + 3), low = HexPair(text + 5),
             t = HexPair(text + 7);
    if ((c | high | low | t) & HEX_PAIR_INVALID)
        return false;
    *count = c;
    *address = high << 8 | low;
    *type = t;
    return true;
}

static void SetFastFields(RecordReaderState *reader, const char *text, size_t length,
                          uint32_t count, uint32_t address, uint32_t type)
{
    /* This line's "%s" succeeds, so a token still pending from an earlier
       line would be overwritten unread: it is simply replaced. */
    State.Record_Length = count;
    reader->Record_Address = address;
    reader->Record_Type = type;
    reader->Pending = true;
    reader->Pending_Begin = text + 9;
    reader->Pending_End = text + length;
}

/* Pass 1 needs only the header: the line is fast when its header is plain
   digits and its data token starts right after it. */
static bool FastScanLine(RecordReaderState *reader, const char *text, size_t length)
{
    uint32_t count, address, type;
    if (!DecodeHeader(text, length, &count, &address, &type) || text[9] == '\0' ||
        IsCSpace(text[9]))
        return false;
    SetFastFields(reader, text, length, count, address, type);
    ScanRecord(reader);
    return true;
}

/* The whole line is digits, exactly as many as the count asks for (data
   and checksum), and nothing after them: then the formatted-input scan
   reads exactly these fields, and Data_Field is the line after the type. */
static inline bool DecodeRecordLine(const char *text, size_t length, DecodedRecord *record)
{
    if (!DecodeHeader(text, length, &record->Count, &record->Address, &record->Type) ||
        length != 11 + 2 * (size_t)record->Count)
        return false;
    int64_t sum = DecodeHexBytes(text + 9, record->Count + 1, record->Bytes);
    if (sum < 0)
        return false;
    record->Data_Sum = (uint32_t)sum - record->Bytes[record->Count];
    return true;
}

/* Pass 2, one line as NextLine or a test hands it over. */
static bool FastPlaceLine(RecordReaderState *reader, const char *text, size_t length)
{
    DecodedRecord record;
    if (!DecodeRecordLine(text, length, &record))
        return false;
    SetFastFields(reader, text, length, record.Count, record.Address, record.Type);
    PlaceRecord(reader, &record);
    return true;
}

/* A fast-path data record placed without the general handling, when
   nothing unusual applies: no -w, a pad value that fits a byte, byte
   addresses, a start inside the image. False leaves the record to the
   general handling, which also writes the messages of the unusual cases. */
static inline bool PlaceUsualDataRecord(RecordReaderState *reader, const DecodedRecord *record,
                                        bool usual_settings)
{
    if (record->Type != 0 || record->Count == 0 || !usual_settings)
        return false;
    uint32_t base = reader->Address_Mode == ADDRESS_SEGMENT ? reader->Segment_Address * 16
                                                            : reader->Upper_Linear_Address * 0x10000;
    uint32_t address = base + record->Address;
    if (address < State.Lowest_Address || address > State.Highest_Address)
        return false;

    uint32_t count = record->Count;
    uint32_t start = address - State.Lowest_Address;
    uint32_t room = start < State.Max_Length ? State.Max_Length - start : 0;
    uint32_t stored = count < room ? count : room;
    if (stored) { /* none when the image has length 0: there is no image */
        uint8_t *target = State.Memory_Block + start;
        size_t overlaps = 0;
        if (start < reader->Pad_Known_From)
            overlaps = CountNotPad(target, stored, (uint8_t)Settings.Pad_Byte);
        if (stored == 32) /* the usual record sizes: copies of known length */
            memcpy(target, record->Bytes, 32);
        else if (stored == 16)
            memcpy(target, record->Bytes, 16);
        else
            memcpy(target, record->Bytes, stored);
        NoteWrittenBelow(reader, start + stored);
        if (overlaps)
            ErrRepeat(reader->Messages, Overlap_Message, sizeof Overlap_Message - 1, overlaps);
        if (reader->Map)
            NotePlacedRecord(reader, start, stored, overlaps != 0);
    }
    State.Phys_Addr = start + count;

    uint32_t checksum_byte = record->Bytes[count];
    reader->Checksum_Byte = checksum_byte;
    State.Record_Checksum = (uint8_t)(count + (record->Address >> 8) + record->Address +
                                      record->Data_Sum + checksum_byte);
    if (State.Record_Checksum != 0)
        VerifyRecordChecksum(reader, checksum_byte);
    return true;
}

/* Takes well-formed lines straight from the input block for as long as
   they come. The line end is where the count says it must be; digits
   (checked in full in pass 2) or a search (pass 1, which reads no data
   digits) make sure no LF comes before it. So most lines need no search
   for their end, and anything else is left to NextLine. */
static void TakeFastLines(RecordReaderState *reader, RecordPass pass)
{
    InputBlock &Input = reader->Block;
    const char *p = Input.Bytes + Input.Position;
    const char *limit = Input.Bytes + Input.Fill;
    DecodedRecord record;
    const bool usual_settings =
        !Settings.Swap_Wordwise && Settings.Pad_Byte <= 0xFF && !Settings.Address_Alignment_Word;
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
            /* As FastScanLine: header digits, a token right after them. */
            uint32_t high = HexPair(p + 3), low = HexPair(p + 5), type = HexPair(p + 7);
            if ((high | low | type) & HEX_PAIR_INVALID || p[9] == '\0' || IsCSpace(p[9]) ||
                HasLineEnd(p + 9, length - 9))
                break;
            State.Line_Number++;
            SetFastFields(reader, p, length, count, high << 8 | low, type);
            if (type == 0)
                ScanDataRecord(reader);
            else
                ScanRecord(reader);
        } else {
            if (!DecodeRecordLine(p, length, &record))
                break;
            State.Line_Number++;
            SetFastFields(reader, p, length, record.Count, record.Address, record.Type);
            if (!PlaceUsualDataRecord(reader, &record, usual_settings))
                PlaceRecord(reader, &record);
        }
        p += length + ending;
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
    if (type == 3 || type > 4 || ((type == 2 || type == 4) && State.Record_Length != 2))
        return false;
    const char *p = line + 1; /* the header scanned, so the ':' is there */
    uint32_t ignored;
    if (!ScanHex(&p, 2, &ignored) || !ScanHex(&p, 4, &ignored) || !ScanHex(&p, 2, &ignored))
        return false;
    while (IsCSpace(*p))
        p++;
    size_t token = strlen(reader->Data_Field);
    if (token > 2 * ((size_t)State.Record_Length + 1))
        return true;
    for (p += token; *p; p++)
        if (!IsCSpace(*p))
            return true;
    return false;
}

static void ExactLine(RecordReaderState *reader, RecordPass pass, const char *text,
                      size_t length, bool has_lf)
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
    bool header = ScanRecordHeader(line, &State.Record_Length, &reader->Record_Address,
                                   &reader->Record_Type, reader->Data_Field) == 4;
    if (!header)
        ReportMalformedLine(reader);
    if (pass == PASS_SCAN) {
        ScanRecord(reader);
    } else {
        PlaceRecord(reader, nullptr);
        if (header && !reader->Line_Malformed && TextAfterRecord(reader, line))
            ReportMalformedLine(reader);
    }
}

static bool HandleLine(RecordReaderState *reader, RecordPass pass, const char *text,
                       size_t length, bool has_lf, bool allow_fast)
{
    State.Line_Number++;
    reader->Line_Malformed = false;
    if (allow_fast) {
        if (pass == PASS_SCAN ? FastScanLine(reader, text, length)
                              : FastPlaceLine(reader, text, length))
            return true;
    }
    ExactLine(reader, pass, text, length, has_lf);
    return false;
}

bool HandleRecordLine(RecordReaderState *reader, RecordPass pass, const char *text, size_t length,
                      bool has_lf, bool allow_fast)
{
    if (length > LINE_PIECE_MAX - (has_lf ? 1 : 0))
        length = LINE_PIECE_MAX - (has_lf ? 1 : 0); /* never more than a piece */
    bool fast = HandleLine(reader, pass, text, length, has_lf, allow_fast);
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
    State.Line_Number = 0;
    reader->Segment_Address = 0;
    reader->Upper_Linear_Address = 0;
    /* The fields of the current record start cleared in each pass: a
       malformed first line of pass 2 must not reuse what the last line of
       pass 1 left (address 0 would get that line's bytes). */
    State.Record_Length = 0;
    reader->Record_Address = 0;
    reader->Record_Type = 0;
    reader->Data_Field[0] = '\0';
    reader->Checksum_Byte = 0;
    if (pass == PASS_SCAN) {
        reader->Records_Kept = 0;
    } else if (Settings.Address_Alignment_Word) {
        /* As if a type-04 record of value 0 came first: word address W lands
           at image offset 2 * (W - Lowest_Address) from the first line on. */
        reader->Word_Offset = 0u - State.Lowest_Address;
    }
}

static void ReadAllLines(RecordReaderState *reader, RecordPass pass)
{
    BeginRecordPass(reader, pass);
    if (pass == PASS_PLACE)
        reader->Pad_Known_From = 0; /* PlaceRecords is handed an image of pad bytes */
    ResetInput(reader);
    const char *begin, *end;
    bool has_lf;
    for (;;) {
        TakeFastLines(reader, pass);
        if (!NextLine(reader, &begin, &end, &has_lf))
            break;
        HandleLine(reader, pass, begin, (size_t)(end - begin), has_lf, true);
    }
    SettleDataField(reader);
}

void ScanRecords(RecordReaderState *reader)
{
    ReadAllLines(reader, PASS_SCAN);
    /* Word addresses: the image holds two bytes per word from the lowest
       word address on. */
    if (Settings.Address_Alignment_Word)
        State.Highest_Address = 2 * State.Highest_Address - State.Lowest_Address + 1;
}

void PlaceRecords(RecordReaderState *reader) { ReadAllLines(reader, PASS_PLACE); }
