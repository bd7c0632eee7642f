/*
 * chunk_reading.cpp - what the reader of a chunk does beside the serial
 * reader's work (ChunkReading, records_internal.h): pass 1 keeps the data
 * records before the chunk's first address record for the merge and notes
 * the last type-04 value under -a; pass 2 holds each record's bytes to the
 * addresses pass 1 saw the chunk cover. And the address spans those
 * addresses are noted in. The parallel passes (parallel/) set a chunk's
 * reading up and merge what it found; the reader never calls them.
 */
#include "records_internal.h"

#include <cstdlib>

#include "hexscan.h"

/* ------------------------------------------------------------------------
 * Address spans
 * ---------------------------------------------------------------------- */

/* The gap between two parts that do not meet (0 when they touch). */
static uint64_t PartGap(const AddressSpans *s, unsigned a, unsigned b)
{
    if (s->Low[b] > s->High[a])
        return (uint64_t)s->Low[b] - s->High[a] - 1;
    if (s->Low[a] > s->High[b])
        return (uint64_t)s->Low[a] - s->High[b] - 1;
    return 0;
}

/* Joins part b into part a and removes b. */
static void JoinParts(AddressSpans *s, unsigned a, unsigned b)
{
    if (s->Low[b] < s->Low[a])
        s->Low[a] = s->Low[b];
    if (s->High[b] > s->High[a])
        s->High[a] = s->High[b];
    s->Count--;
    s->Low[b] = s->Low[s->Count];
    s->High[b] = s->High[s->Count];
}

/* Joins parts that meet or touch, then, while there are too many, the two
   nearest; the part last grown or added stays the newest. */
static void TidyParts(AddressSpans *s, unsigned newest)
{
    for (bool joined = true; joined;) {
        joined = false;
        for (unsigned a = 0; a < s->Count && !joined; a++)
            for (unsigned b = a + 1; b < s->Count && !joined; b++)
                if (PartGap(s, a, b) == 0) {
                    JoinParts(s, a, b);
                    newest = newest == b ? a : newest == s->Count ? b : newest;
                    joined = true;
                }
    }
    while (s->Count > SPAN_PARTS) {
        unsigned best_a = 0, best_b = 1;
        for (unsigned a = 0; a < s->Count; a++)
            for (unsigned b = a + 1; b < s->Count; b++)
                if (PartGap(s, a, b) < PartGap(s, best_a, best_b))
                    best_a = a, best_b = b;
        JoinParts(s, best_a, best_b);
        newest = newest == best_b ? best_a : newest == s->Count ? best_b : newest;
    }
    unsigned last = s->Count - 1; /* the newest at the end: NoteSpan tries it first */
    uint32_t low = s->Low[newest], high = s->High[newest];
    s->Low[newest] = s->Low[last];
    s->High[newest] = s->High[last];
    s->Low[last] = low;
    s->High[last] = high;
}

void AddSpanPart(AddressSpans *spans, uint32_t low, uint32_t high)
{
    spans->Low[spans->Count] = low;
    spans->High[spans->Count] = high;
    spans->Count++;
    TidyParts(spans, spans->Count - 1);
}

/* ------------------------------------------------------------------------
 * What the reader does for a chunk
 * ---------------------------------------------------------------------- */

bool HoldForAddress(RecordReaderState *reader)
{
    ChunkReading *chunk = reader->Chunk;
    if (!chunk->Base_Pending)
        return false;
    if (!chunk->Leading)
        chunk->Leading = (uint32_t *)malloc(LEADING_MAX * sizeof *chunk->Leading);
    if (chunk->Leading_Count == LEADING_MAX || !chunk->Leading)
        chunk->Leading_Overflow = true;
    else
        chunk->Leading[chunk->Leading_Count++] = reader->Record_Address << 8 |
                                                 reader->Record_Length;
    reader->Phys_Addr = reader->Record_Address; /* the merge adds the base */
    return true;
}

bool GuardChunkPlacement(RecordReaderState *reader, uint32_t start, uint32_t count)
{
    ChunkReading *chunk = reader->Chunk;
    chunk->Placed_Data = true;
    if (chunk->Stop != CHUNK_READ)
        return false;
    const AddressSpans *guard = chunk->Guard;
    if (!guard || count == 0)
        return true;
    uint64_t first = (uint64_t)reader->State->Lowest_Address + start;
    uint64_t last = first + count - 1;
    for (unsigned k = 0; k < guard->Count; k++)
        if (first >= guard->Low[k] && last <= guard->High[k])
            return true;
    chunk->Stop = CHUNK_HANDS_OVER;
    return false;
}

void NoteWordValue(RecordReaderState *reader)
{
    if (!reader->Settings->Address_Alignment_Word)
        return;
    const char *text = reader->Data_Field;
    uint32_t value;
    if (ScanHex(&text, 4, &value)) { /* as pass 2 sets its word base */
        reader->Chunk->Has_Word_Value = true;
        reader->Chunk->Word_Value = value;
    }
}
