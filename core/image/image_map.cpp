/*
 * image_map.cpp - collecting the image map of a run.
 */
#include "image_map.h"

#include <algorithm>
#include <cstdlib>

/* Which file of the caller's an input offset lies in. */
static size_t FileOf(const ImageMap *map, int64_t offset)
{
    if (!map->File_Start_Count || offset < 0)
        return 0;
    const uint64_t *end = map->File_Starts + map->File_Start_Count;
    return (size_t)(std::upper_bound(map->File_Starts, end, (uint64_t)offset) - map->File_Starts);
}

void FindEarlierData(const ImageMap *map, MapRecord *record)
{
    record->Earlier_First = record->Earlier_Last = -1;
    size_t oldest = map->Count > IMAGE_MAP_EARLIER_SEARCH ? map->Count - IMAGE_MAP_EARLIER_SEARCH
                                                          : 0;
    for (size_t i = map->Count; i-- > oldest;) {
        const vorlaxe_range *range = &map->Ranges[i];
        if (range->kind == VORLAXE_RANGE_DATA && range->first <= record->Last &&
            record->First <= range->last) {
            if (range->file != map->File) /* the message names the other input */
                return;
            record->Earlier_First = range->first_offset;
            record->Earlier_Last = range->last_offset;
            return;
        }
    }
}

/* Joins a range of the kind, whose first record begins at first and lies
   at input offset first_offset, to the newest range of the same kind:
   touching or overlapping it from inside, in the same file, it grows that
   one (an overlap: over the same data range, which may have grown since). */
static bool JoinNewest(ImageMap *map, uint32_t kind, const vorlaxe_range *range)
{
    if (!map->Last_Of_Kind[kind])
        return false;
    vorlaxe_range *before = &map->Ranges[map->Last_Of_Kind[kind] - 1];
    if (range->last < range->first || range->first < before->first ||
        (uint64_t)range->first > (uint64_t)before->last + 1 || before->file != range->file ||
        FileOf(map, before->last_offset) != FileOf(map, range->first_offset))
        return false;
    if (kind == VORLAXE_RANGE_OVERLAP) {
        if (before->earlier_first != range->earlier_first)
            return false;
        before->earlier_last = range->earlier_last;
    }
    if (range->last > before->last)
        before->last = range->last;
    before->last_offset = range->last_offset;
    return true;
}

/* Room for one more range at the map's end; null (and Truncated) when the
   map is full or memory cannot be had. */
static vorlaxe_range *NewRange(ImageMap *map)
{
    if (map->Truncated)
        return nullptr;
    if (map->Count == map->Capacity) {
        size_t capacity = map->Capacity ? map->Capacity * 2 : 64;
        vorlaxe_range *grown = capacity > IMAGE_MAP_RANGE_LIMIT
                                   ? nullptr
                                   : (vorlaxe_range *)realloc(map->Ranges,
                                                              capacity * sizeof *map->Ranges);
        if (!grown) {
            map->Truncated = true;
            return nullptr;
        }
        map->Ranges = grown;
        map->Capacity = capacity;
    }
    return &map->Ranges[map->Count++];
}

/* A range joined to the newest of its kind, or added after it. */
static bool AddRange(ImageMap *map, const vorlaxe_range *range)
{
    if (JoinNewest(map, range->kind, range))
        return true;
    vorlaxe_range *added = NewRange(map);
    if (!added)
        return false;
    *added = *range;
    map->Last_Of_Kind[range->kind] = map->Count;
    return true;
}

void NoteMapRange(ImageMap *map, uint32_t kind, const MapRecord *record)
{
    if (kind > VORLAXE_RANGE_SKIPPED)
        return;
    bool overlap = kind == VORLAXE_RANGE_OVERLAP;
    vorlaxe_range range = {};
    range.first = record->First;
    range.last = record->Last;
    range.kind = kind;
    range.file = map->File;
    range.line = record->Line;
    range.first_offset = record->Offset;
    range.last_offset = record->Offset;
    range.earlier_first = overlap ? record->Earlier_First : -1;
    range.earlier_last = overlap ? record->Earlier_Last : -1;
    AddRange(map, &range);
}

/* Data ranges of the later map that joined one of the map's, by the
   offset they began at there and where the joined range begins: an
   overlap of the later map names the data it wrote over by that offset,
   and the serial pass would have named the joined range's. */
enum { JOINED_MAX = 16 };
struct JoinedRanges {
    size_t Count;
    int64_t From[JOINED_MAX], To[JOINED_MAX];
};

static void NameJoinedData(const JoinedRanges *joined, vorlaxe_range *range)
{
    for (size_t k = 0; k < joined->Count; k++)
        if (range->kind == VORLAXE_RANGE_OVERLAP && range->earlier_first == joined->From[k])
            range->earlier_first = joined->To[k];
}

bool AppendMap(ImageMap *map, const ImageMap *later)
{
    if (later->Truncated)
        return false;
    JoinedRanges joined = {};
    for (size_t i = 0; i < later->Count; i++) {
        vorlaxe_range range = later->Ranges[i];
        NameJoinedData(&joined, &range);
        size_t count = map->Count;
        if (!AddRange(map, &range))
            return false;
        if (range.kind != VORLAXE_RANGE_DATA || map->Count != count)
            continue;
        if (joined.Count == JOINED_MAX) /* more than a chunk's first few: not worth it */
            return false;
        joined.From[joined.Count] = range.first_offset;
        joined.To[joined.Count++] = map->Ranges[map->Last_Of_Kind[range.kind] - 1].first_offset;
    }
    return true;
}

void EmptyMap(ImageMap *map)
{
    map->Count = 0;
    map->Truncated = false;
    for (size_t &newest : map->Last_Of_Kind)
        newest = 0;
}

void CutMapBack(ImageMap *map, const ImageMap *mark)
{
    map->Count = mark->Count;
    map->Truncated = mark->Truncated;
    for (size_t kind = 0; kind < 3; kind++)
        map->Last_Of_Kind[kind] = mark->Last_Of_Kind[kind];
}
