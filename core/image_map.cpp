/*
 * image_map.cpp - collecting the image map of a run.
 */
#include "image_map.h"

#include <cstdlib>

void NoteMapRange(ImageMap *map, uint32_t kind, uint32_t first, uint32_t last, int64_t line)
{
    if (kind > VORLAXE_MAP_SKIPPED)
        return;
    if (map->Last_Of_Kind[kind]) {
        vorlaxe_map_range *before = &map->Ranges[map->Last_Of_Kind[kind] - 1];
        /* Touching or overlapping it from inside: one range. */
        if (last >= first && first >= before->first &&
            (uint64_t)first <= (uint64_t)before->last + 1) {
            if (last > before->last)
                before->last = last;
            return;
        }
    }
    if (map->Truncated)
        return;
    if (map->Count == map->Capacity) {
        size_t capacity = map->Capacity ? map->Capacity * 2 : 64;
        vorlaxe_map_range *grown = capacity > IMAGE_MAP_RANGE_LIMIT
                                       ? nullptr
                                       : (vorlaxe_map_range *)realloc(
                                             map->Ranges, capacity * sizeof *map->Ranges);
        if (!grown) {
            map->Truncated = true;
            return;
        }
        map->Ranges = grown;
        map->Capacity = capacity;
    }
    vorlaxe_map_range *range = &map->Ranges[map->Count++];
    map->Last_Of_Kind[kind] = map->Count;
    range->first = first;
    range->last = last;
    range->kind = kind;
    range->line = line > 0xFFFFFFFF ? 0xFFFFFFFFu : (uint32_t)line;
}
