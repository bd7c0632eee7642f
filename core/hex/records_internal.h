/*
 * records_internal.h - what the layers of the record reader share, with
 * the passes above it (parallel/), and the reader's entry points for the
 * tests. Not for the rest of the core.
 *
 * The layers: input_lines.cpp cuts the input into lines; records.cpp gives
 * each record its meaning (address records, data records, checksums, the
 * placement of data bytes); record_paths.cpp sends each line down the fast
 * or the exact path (ReadLines); chunk_reading.cpp is what a chunk's reader
 * does beside that. The placement kernel and the
 * address rule are inline here: the fast path's loop needs them without a
 * call.
 */
#ifndef VORLAXE_RECORDS_INTERNAL_H
#define VORLAXE_RECORDS_INTERNAL_H

#include <bit>
#include <cinttypes>
#include <cstring>

#include "console.h"
#include "hexscan.h"
#include "image_map.h"
#include "records.h"
#include "settings.h"

inline constexpr char Overlap_Message[] = "Overlapped record detected\n";

/* Where a message about the current line points. */
inline MessagePlace LinePlace(const RecordReaderState *reader)
{
    return {reader->Line_Number, reader->Line_Offset, false, 0};
}
inline MessagePlace LineAddressPlace(const RecordReaderState *reader, uint32_t address)
{
    return {reader->Line_Number, reader->Line_Offset, true, address};
}

/* The most characters of one line; a longer line comes in several pieces,
   each counted as a line of its own. */
enum { LINE_PIECE_MAX = LINE_BUFFER_SIZE - 1 };

enum RecordPass { PASS_SCAN = 1, PASS_PLACE = 2 };

/* A well-formed record line taken apart by the fast path. */
struct DecodedRecord {
    uint32_t Count;     /* byte count field, 0 to 255 */
    uint32_t Address;   /* 16-bit load offset */
    uint32_t Type;      /* record type, 0 to 255 */
    uint32_t Data_Sum;  /* sum of the Count data bytes, not reduced */
    uint8_t Bytes[256]; /* the data bytes, then the checksum byte */
};

/* Well-formed record lines, as the fast path takes them apart. */

/* ':' and the eight digits of count, address and type. */
inline bool DecodeHeader(const char *text, size_t length, uint32_t *count, uint32_t *address,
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

/* Pass 1 needs only the header: the line is fast when its header is plain
   digits and its data token starts right after it. */
inline bool DecodeScanHeader(const char *text, size_t length, uint32_t *count, uint32_t *address,
                             uint32_t *type)
{
    return DecodeHeader(text, length, count, address, type) && text[9] != '\0' &&
           !IsCSpace(text[9]);
}

/* The whole line is digits, exactly as many as the count asks for (data
   and checksum), and nothing after them: then the formatted-input scan
   reads exactly these fields, and Data_Field is the line after the type. */
inline bool DecodeRecordLine(const char *text, size_t length, DecodedRecord *record)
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

/* ------------------------------------------------------------------------
 * Lines (input_lines.cpp)
 * ---------------------------------------------------------------------- */

/* Before a pass: nothing of the input read yet. */
void ResetInput(RecordReaderState *reader);
/* The next line: its text [*begin, *end) without its line end, and whether
   a line end closed it. False at the end of the input. The data field must
   be settled first: a refill moves the block. */
template <bool Chunked>
bool NextLine(RecordReaderState *reader, const char **begin, const char **end, bool *has_lf);
void ResumeInputAt(RecordReaderState *reader, uint64_t offset);

/* A reader's digest, beginning at a file offset (ResetInput and
   ResumeInputAt begin the reader's own). */
void BeginDigest(InputDigest *digest, uint64_t offset);
/* The next n bytes a reader read, from the digest's Offset on. */
void DigestBytes(InputDigest *digest, const char *bytes, size_t n);
/* Joins a reader's digest into the pass's reading: readers of one pass
   in input order, each from where the one before it ended. */
void JoinReading(PassReading *pass, const InputDigest *digest);
/* After the pass's last reader: the reading is complete. */
void FinishReading(PassReading *pass);
bool SameReading(const PassReading *a, const PassReading *b);
/* "Input file NAME changed while it was read.": the run ends. */
[[noreturn]] void ReportChangedInput(RecordReaderState *reader);

/* ------------------------------------------------------------------------
 * A chunk's reader (chunk_reading.cpp; the parallel passes set it up)
 * ---------------------------------------------------------------------- */

/* Why the reader of a chunk stopped where it could not go on as the
   serial reader would (ReadChunkLines returns it; the line it stopped in
   stores nothing more). CHUNK_WAITS: the chunk needs the reader's state
   before it (pass 2: a line of the exact path before any line of the chunk
   set the record fields it may read), and is read again once the chunks
   before it are done. CHUNK_HANDS_OVER: a record lands outside what pass 1
   saw of its chunk; the serial reader reads the pass again from the start,
   and pass 2's then ends the run when its reading is not pass 1's (a line
   that ends the run may also put a record there). CHUNK_INPUT_CHANGED: the
   input is not what pass 1 cut into chunks (a read comes short, a chunk no
   longer ends at the LF it was cut after): handed over too, and pass 2
   ends the run at once (ReportChangedInput). */
enum ChunkStop { CHUNK_READ, CHUNK_WAITS, CHUNK_HANDS_OVER, CHUNK_INPUT_CHANGED };

/* Pass 1 of a chunk cannot know the address in force where it begins:
   its data records before its first address record wait for the merge,
   their offsets and counts kept. */
enum { LEADING_MAX = 4096 };

struct ChunkReading {
    bool Base_Pending;     /* pass 1: no address record of the chunk yet */
    bool Leading_Overflow; /* more than LEADING_MAX of them: read again */
    uint32_t Leading_Count;
    uint32_t *Leading; /* offset << 8 | count; LEADING_MAX of them, made when first needed */
    /* Pass 1 under -a: the last type-04 value that scans, which pass 2's
       word base follows whether the record is accepted or not. */
    bool Has_Word_Value;
    uint32_t Word_Value;
    /* Pass 2: a data record of count above 0 set Phys_Addr. */
    bool Placed_Data;
    /* Pass 2: the addresses pass 1 saw the chunk's data cover. */
    const AddressSpans *Guard;
    ChunkStop Stop; /* CHUNK_READ until the reader stops */
};

/* Pass 1, a data record of a chunk whose address is not known yet: kept
   for the merge; true when so. */
bool HoldForAddress(RecordReaderState *reader);
/* Pass 2: the count bytes a record stores from image offset start must
   lie in what pass 1 saw of the chunk, or the chunk stops (CHUNK_HANDS_OVER)
   and they are not stored: false then, and once the chunk has stopped.
   Only the bytes stored: those past the image end are not placed, and
   their address (start wraps modulo 2^32 with the record's) may be none
   that pass 1 noted. */
bool GuardChunkPlacement(RecordReaderState *reader, uint32_t start, uint32_t count);
/* Pass 1 under -a, a type-04 record of a chunk: its value for pass 2. */
void NoteWordValue(RecordReaderState *reader);

/* Adds [low, high] to spans: joined to a part it meets or touches, else a
   part of its own; past SPAN_PARTS the two nearest parts are joined. */
void AddSpanPart(AddressSpans *spans, uint32_t low, uint32_t high);
/* The addresses a data record covers (one that wraps past FFFFFFFF covers
   everything), into spans; most records just extend the newest part. */
inline void NoteSpan(AddressSpans *spans, uint32_t address, uint32_t count)
{
    uint64_t last = (uint64_t)address + count - 1;
    uint32_t low = last > 0xFFFFFFFFu ? 0 : address;
    uint32_t high = last > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)last;
    if (spans->Count) {
        unsigned k = spans->Count - 1;
        if (low >= spans->Low[k] && (uint64_t)low <= (uint64_t)spans->High[k] + 1) {
            if (high > spans->High[k])
                spans->High[k] = high;
            return;
        }
    }
    AddSpanPart(spans, low, high);
}

/* ------------------------------------------------------------------------
 * Records (records.cpp)
 * ---------------------------------------------------------------------- */

/* Copies a data token the fast path left in the block into Data_Field. */
void SettleDataField(RecordReaderState *reader);
/* "Error in line %d of hex file": the line could not be read as meant. */
void ReportMalformedLine(RecordReaderState *reader);
void ReportSwappedByteDropped(RecordReaderState *reader, uint32_t target);
/* Before stored bytes from image offset start are placed (swap: under -w),
   the overlap message of each that lands on anything but the pad value,
   with its own address: for a run that collects diagnostics. */
void ReportOverlapsByByte(RecordReaderState *reader, uint32_t start, uint32_t stored, bool swap);
/* For the image map: a record of count bytes placed from image offset
   start (cut at the image end). */
void NotePlacedRecord(RecordReaderState *reader, uint32_t start, uint32_t count, bool overlapped);
/* The record in the reader's fields, in pass 1 / pass 2; decoded: the
   fast path's bytes of it, or null (read from Data_Field). */
template <bool Chunked> void ScanRecord(RecordReaderState *reader);
template <bool Chunked> void PlaceRecord(RecordReaderState *reader, const DecodedRecord *decoded);

/* Pass 2 of a run begins on an image of pad bytes only (the run fills it
   between the passes), and the image is written from low offsets up as a
   rule. Every offset from Pad_Known_From on still holds the pad value, so
   the overlap test of a record there need not read the image, which after
   the fill is nowhere near the cache. 0xFFFFFFFF: nothing is known (a line
   handed over on its own, onto an image of the caller's). */

/* Offsets below end may no longer hold the pad value. */
inline void NoteWrittenBelow(RecordReaderState *reader, uint32_t end)
{
    if (end > reader->Pad_Known_From)
        reader->Pad_Known_From = end;
}

/* How many of count image bytes differ from pad, eight at a time: in the
   usual case (nothing there yet) one compare per eight bytes. */
inline size_t CountNotPad(const uint8_t *image, uint32_t count, uint8_t pad)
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

/* --strict: marks count image offsets from start as written and returns
   how many of them were written before, whatever they hold. A word or two
   a record; atomic, since chunks placed side by side may share a word
   (never a bit) where their bytes meet. */
inline uint32_t MarkWritten(uint64_t *bits, uint32_t start, uint32_t count)
{
    uint32_t before = 0;
    for (uint64_t first = start, end = (uint64_t)start + count; first < end;) {
        unsigned shift = (unsigned)(first & 63);
        uint64_t n = end - first < 64 - shift ? end - first : 64 - shift;
        uint64_t mask = (n == 64 ? ~0ull : (1ull << n) - 1) << shift;
        uint64_t old = __atomic_fetch_or(&bits[first >> 6], mask, __ATOMIC_RELAXED);
        before += (uint32_t)std::popcount(old & mask);
        first += n;
    }
    return before;
}

/* --strict's search (strict_overlaps.cpp): count bytes placed from image
   offset start by the current line, each inside the image. */
void NoteSearchedBytes(RecordReaderState *reader, uint32_t start, uint32_t count);

/* stored bytes at image offset start, all inside the image, without -w;
   returns how many of them landed on anything but the pad value (under
   --strict: on an offset written before). */
inline size_t StoreBytes(RecordReaderState *reader, uint32_t start, const uint8_t *bytes,
                         uint32_t stored)
{
    uint8_t *target = reader->State->Memory_Block + start;
    size_t overlaps = 0;
    if (reader->Written_Bits)
        overlaps = MarkWritten(reader->Written_Bits, start, stored);
    else if (reader->Settings->Pad_Byte > 0xFF)
        overlaps = stored; /* no byte can equal it */
    else if (start < reader->Pad_Known_From)
        overlaps = CountNotPad(target, stored, (uint8_t)reader->Settings->Pad_Byte);
    if (overlaps && reader->Messages && reader->Messages->Diagnostics && !reader->Written_Bits)
        ReportOverlapsByByte(reader, start, stored, false);
    /* Bytes of the serial rest below what pass 2 wrote early: pass 1 saw
       the rest's data elsewhere, so the file changed. */
    if (start < reader->Written_Early)
        ReportChangedInput(reader);
    if (stored == 32) /* the usual record sizes: copies of known length */
        memcpy(target, bytes, 32);
    else if (stored == 16)
        memcpy(target, bytes, 16);
    else
        memcpy(target, bytes, stored);
    NoteWrittenBelow(reader, start + stored);
    return overlaps;
}

/* --strict's search: the offsets the stored bytes from start go to
   (under -w each its own, the one past an odd image's end dropped), and
   nothing placed. */
template <bool Swap>
inline bool SearchPlacedBytes(RecordReaderState *reader, uint32_t start, uint32_t stored)
{
    if (!Swap) {
        NoteSearchedBytes(reader, start, stored);
        return true;
    }
    bool dropped = false;
    for (uint32_t i = 0; i < stored; i++) {
        uint32_t target = (start + i) ^ 1;
        if (target < reader->State->Max_Length)
            NoteSearchedBytes(reader, target, 1);
        else
            dropped = true;
    }
    return !dropped;
}

/* The one placement of data bytes, for both paths: count bytes from image
   offset start, those past the image end not stored. Each byte that lands
   on anything but the pad value is an overlap, reported once a byte; under
   -w a byte goes to its offset with the lowest bit inverted, and the one
   that would land one past the end of an odd image is dropped and said so.
   Swap is a constant at every call, so each use compiles to its own loop.
   Under --strict an overlap is an offset written before, whatever its
   value, and only noted: the pass's end says which records share it.
   A chunk's reader (Chunked) first holds the bytes to the chunk's spans.
   False when a byte was dropped. */
template <bool Chunked, bool Swap>
inline bool PlaceBytes(RecordReaderState *reader, uint32_t start, const uint8_t *bytes,
                       uint32_t count)
{
    uint32_t room = start < reader->State->Max_Length ? reader->State->Max_Length - start : 0;
    uint32_t stored = count < room ? count : room;
    if constexpr (Chunked) {
        if (!GuardChunkPlacement(reader, start, stored))
            return true;
    }
    if (stored == 0) /* none, also when the image has length 0: there is no image */
        return true;
    if (reader->Overlap_Search) [[unlikely]]
        return SearchPlacedBytes<Swap>(reader, start, stored);
    uint8_t *image = reader->State->Memory_Block;
    uint64_t *written = reader->Written_Bits;
    size_t overlaps = 0;
    bool dropped = false;
    if (!Swap) {
        overlaps = StoreBytes(reader, start, bytes, stored);
    } else {
        if (reader->Messages && reader->Messages->Diagnostics && !written)
            ReportOverlapsByByte(reader, start, stored, true);
        /* As in StoreBytes: bytes of the serial rest below what pass 2
           wrote early (the lowest goes to start's even neighbour). */
        if ((start & ~1u) < reader->Written_Early)
            ReportChangedInput(reader);
        for (uint32_t i = 0; i < stored; i++) {
            uint32_t target = (start + i) ^ 1;
            if (target >= reader->State->Max_Length) { /* only the last one can be */
                dropped = true;
                continue;
            }
            overlaps += written ? MarkWritten(written, target, 1)
                                : image[target] != reader->Settings->Pad_Byte;
            image[target] = bytes[i];
            NoteWrittenBelow(reader, target + 1);
        }
    }
    if (overlaps) {
        /* Collected diagnostics have had theirs, a byte each. */
        if (written)
            reader->Strict_Overlap = true;
        else if (reader->Messages && !reader->Messages->Diagnostics)
            ErrRepeat(reader->Messages, VORLAXE_W_OVERLAP, LinePlace(reader), Overlap_Message,
                      sizeof Overlap_Message - 1, overlaps);
        reader->Record_Overlaps += (uint32_t)overlaps;
    }
    if (dropped && reader->Messages)
        ReportSwappedByteDropped(reader, reader->State->Max_Length);
    return !dropped;
}

/* The address of a data record with the given load offset: the base of
   the address mode plus the offset, or under word addresses (-a, pass 2,
   linear mode) the image offset's address, two bytes a word from the word
   offset on. */
inline uint32_t DataRecordAddress(const RecordReaderState *reader, uint32_t offset,
                                  bool word_addresses)
{
    if (reader->Address_Mode == ADDRESS_SEGMENT)
        return reader->Segment_Address * 16 + offset;
    if (word_addresses)
        return reader->Word_Offset + reader->Upper_Linear_Address * 0x10000 + 2 * offset;
    return reader->Upper_Linear_Address * 0x10000 + offset;
}

/* Under word addresses (linear mode, pass 2), the exact byte offset from
   the image start of a data record with the given load offset: two bytes
   a word from the image start on, in 64 bits. Below 0 the record lies
   below the image start; 2^32 or more away it would wrap onto the image. */
inline int64_t WordRecordOffset(const RecordReaderState *reader, uint32_t offset)
{
    /* Word_Offset is the base of the last type-04 record less the image
       start, modulo 2^32; the base itself is below 2^32. */
    uint32_t base = reader->Word_Offset + reader->State->Lowest_Address;
    return (int64_t)base + (int64_t)reader->Upper_Linear_Address * 0x10000 + 2 * (int64_t)offset -
           2 * (int64_t)reader->State->Lowest_Address;
}
inline bool WordOffsetWraps(int64_t offset)
{
    return offset >= ((int64_t)1 << 32) || offset <= -((int64_t)1 << 32);
}

/* Pass 2's word offset once a type-04 record of this value is read under
   -a: word address W lands at image offset 2 * (W - Lowest_Address). */
inline void SetWordBase(RecordReaderState *reader, uint32_t value)
{
    reader->Word_Offset = value * 0x10000 - reader->State->Lowest_Address;
}

/* Pass 1's rule for a data record of count bytes at address: below the
   floor it is discarded; otherwise it lowers the image start (also when
   the ceiling then discards it) and, unless its end passes the ceiling, it
   is kept and raises the highest address. The one rule of the serial and
   the chunked passes. */
enum ScanVerdict { SCAN_BELOW_FLOOR, SCAN_ABOVE_CEILING, SCAN_KEPT };
inline ScanVerdict CountScannedRecord(const ConversionSettings *settings, uint32_t *lowest,
                                      uint32_t *highest, uint32_t *kept, uint32_t address,
                                      uint32_t count)
{
    uint32_t floor = settings->Floor_Address - settings->Starting_Address;
    if (settings->Floor_Address_Set && address < floor)
        return SCAN_BELOW_FLOOR;
    if (address < *lowest)
        *lowest = address;
    uint32_t last = address + count - 1;
    uint32_t ceiling = settings->Ceiling_Address + settings->Starting_Address;
    if (settings->Ceiling_Address_Set && last > ceiling)
        return SCAN_ABOVE_CEILING;
    (*kept)++;
    if (last > *highest)
        *highest = last;
    return SCAN_KEPT;
}

template <bool Chunked> inline void ScanDataRecord(RecordReaderState *reader)
{
    if (reader->Record_Length == 0)
        return;
    if constexpr (Chunked) {
        if (HoldForAddress(reader))
            return;
    }
    uint32_t address = DataRecordAddress(reader, reader->Record_Address, false);
    reader->Phys_Addr = address;
    if (reader->Spans)
        NoteSpan(reader->Spans, address, reader->Record_Length);
    if (reader->Settings->Verbose)
        ErrPrintfAt(reader->Messages, VORLAXE_T_PHYSICAL_ADDRESS, LineAddressPlace(reader, address),
                    "Physical Address: %08X\n", address);

    ScanVerdict verdict = CountScannedRecord(reader->Settings, &reader->State->Lowest_Address,
                                             &reader->State->Highest_Address, &reader->Records_Kept,
                                             address, reader->Record_Length);
    if (!reader->Settings->Verbose)
        return;
    if (verdict == SCAN_BELOW_FLOOR)
        ErrPrintfAt(reader->Messages, VORLAXE_T_BELOW_FLOOR, LineAddressPlace(reader, address),
                    "Discard physical address less than %08X\n",
                    reader->Settings->Floor_Address - reader->Settings->Starting_Address);
    else if (verdict == SCAN_ABOVE_CEILING)
        ErrPrintfAt(reader->Messages, VORLAXE_T_ABOVE_CEILING, LineAddressPlace(reader, address),
                    "Discard physical address more than %08X\n",
                    reader->Settings->Ceiling_Address + reader->Settings->Starting_Address);
    else
        ErrPrintfAt(reader->Messages, VORLAXE_T_HIGHEST,
                    LineAddressPlace(reader, reader->State->Highest_Address),
                    "Highest_Address: %08X\n", reader->State->Highest_Address);
}

/* ------------------------------------------------------------------------
 * --strict's overlaps (strict_overlaps.cpp)
 * ---------------------------------------------------------------------- */

/* After a pass 2 that found offsets written twice (Strict_Overlap): the
   input read once more, nothing placed, to say which records share them,
   one message a pair in line order. */
void ReportStrictOverlaps(RecordReaderState *reader);

/* ------------------------------------------------------------------------
 * One line at a time, for the tests: the passes cut the input into lines
 * and hand each one to the same handler (record_paths.cpp).
 * ---------------------------------------------------------------------- */

/* Handles one line of the given pass as the pass would: counts it, passes
   over a one-character line, scans and handles the record. text holds
   length characters, without the line's end (LF, CR LF or CRs);
   has_lf tells whether a line end closed it. With allow_fast the fast
   path takes a well-formed record; without it every line takes the exact
   path. Returns true when the fast path took the line. The pass must have
   been begun with BeginRecordPass. */
bool HandleRecordLine(RecordReaderState *reader, RecordPass pass, const char *text, size_t length,
                      bool has_lf, bool allow_fast);
/* What a pass does before its first line (line number, bases, word offset). */
void BeginRecordPass(RecordReaderState *reader, RecordPass pass);
/* The one reader of both passes: every line of the reader's input from
   where its block stands to the input's end, each down its path. The
   serial pass runs ReadLines over the whole input; each chunk runs
   ReadChunkLines over its own, the same reader compiled with what a chunk
   does beside it (ChunkReading), which returns why it stopped before the
   chunk's end, or CHUNK_READ. */
void ReadLines(RecordReaderState *reader, RecordPass pass);
ChunkStop ReadChunkLines(RecordReaderState *reader, RecordPass pass);

#endif
