/*
 * image_map.cpp - collecting the image map of a run.
 */
#include "image_map.h"

#include <algorithm>
#include <cstdlib>

/* Which file of the caller's an input offset lies in. */
static size_t FileOf(const ImageMap *map, int64_t offset)
{
    // With no starts given, every offset counts as one file, so file borders never stop a join.
    if (!map->File_Start_Count || offset < 0)
        return 0;
    const uint64_t *end = map->File_Starts + map->File_Start_Count;
    // Counts the starts at or before the offset: with starts 0 and 100, offset 99 gives 1 and
    // offset 100 gives 2.
    return (size_t)(std::upper_bound(map->File_Starts, end, (uint64_t)offset) - map->File_Starts);
}

void FindEarlierData(const ImageMap *map, MapRecord *record)
{
    record->Earlier_First = record->Earlier_Last = -1;
    // The limit counts ranges of every kind, so overlaps and skips use up part of the search too.
    size_t oldest = map->Count > IMAGE_MAP_EARLIER_SEARCH ? map->Count - IMAGE_MAP_EARLIER_SEARCH
                                                          : 0;
    for (size_t i = map->Count; i-- > oldest;) {
        const vorlaxe_range *range = &map->Ranges[i];
        if (range->kind == VORLAXE_RANGE_DATA && range->first <= record->Last &&
            record->First <= range->last) {
            // These offsets span the whole joined data range, not just the records that wrote the
            // shared bytes.
            record->Earlier_First = range->first_offset;
            record->Earlier_Last = range->last_offset;
            return;
        }
    }
}

static bool JoinNewest(ImageMap *map, uint32_t kind, const MapRecord *record)
{
    if (!map->Last_Of_Kind[kind])
        return false;
    // Only this one range is tried; a record that touches an older range of its kind starts a new
    // one.
    vorlaxe_range *before = &map->Ranges[map->Last_Of_Kind[kind] - 1];
    /* Touching or overlapping it from inside, in the same file: one range. */
    if (record->Last < record->First || record->First < before->first ||
        (uint64_t)record->First > (uint64_t)before->last + 1 ||
        FileOf(map, before->last_offset) != FileOf(map, record->Offset))
        return false;
    /* An overlap joins one over the same data range, which may have grown
       since. */
    if (kind == VORLAXE_RANGE_OVERLAP) {
        // A data range keeps its first_offset while it grows, so that offset identifies it; only
        // its last offset needs refreshing.
        if (before->earlier_first != record->Earlier_First)
            return false;
        before->earlier_last = record->Earlier_Last;
    }
    // A record wholly inside the range must not shorten it, yet last_offset still moves on to that
    // record.
    if (record->Last > before->last)
        before->last = record->Last;
    before->last_offset = record->Offset;
    return true;
}

void NoteMapRange(ImageMap *map, uint32_t kind, const MapRecord *record)
{
    if (kind > VORLAXE_RANGE_SKIPPED)
        return;
    // Tried before the Truncated test, so a full map can still grow its newest ranges.
    if (JoinNewest(map, kind, record))
        return;
    if (map->Truncated)
        return;
    if (map->Count == map->Capacity) {
        // Doubling from 64 reaches the limit of 1048576 exactly; the next step, 2097152, is
        // refused.
        size_t capacity = map->Capacity ? map->Capacity * 2 : 64;
        vorlaxe_range *grown = capacity > IMAGE_MAP_RANGE_LIMIT
                                   ? nullptr
                                   : (vorlaxe_range *)realloc(map->Ranges,
                                                              capacity * sizeof *map->Ranges);
        if (!grown) {
            // A failed realloc leaves the old block in place, so the ranges collected so far stay
            // usable.
            map->Truncated = true;
            return;
        }
        map->Ranges = grown;
        map->Capacity = capacity;
    }
    vorlaxe_range *range = &map->Ranges[map->Count++];
    // Count was just raised, so it equals the new range's index + 1.
    map->Last_Of_Kind[kind] = map->Count;
    range->first = record->First;
    range->last = record->Last;
    range->kind = kind;
    // realloc does not clear the added memory, so each field has to be set here.
    range->reserved = 0;
    range->line = record->Line;
    range->first_offset = record->Offset;
    range->last_offset = record->Offset;
    bool overlap = kind == VORLAXE_RANGE_OVERLAP;
    range->earlier_first = overlap ? record->Earlier_First : -1;
    range->earlier_last = overlap ? record->Earlier_Last : -1;
}
