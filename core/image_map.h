/*
 * image_map.h - the ranges a run placed, overlapped and skipped, noted by
 * pass 2 for front ends that draw the image. Neighbouring ranges of one
 * kind are joined as they come, so a well-formed file of a million records
 * makes a handful of ranges.
 */
#ifndef VORLAXE_IMAGE_MAP_H
#define VORLAXE_IMAGE_MAP_H

#include <cstddef>
#include <cstdint>

#include "vorlaxe_map.h"

/* More ranges than this are not kept (Truncated is set instead): a file
   crafted to alternate data and gaps must not grow the map without end. */
enum { IMAGE_MAP_RANGE_LIMIT = 1 << 20 };

struct ImageMap {
    vorlaxe_map_range *Ranges;
    size_t Count;
    size_t Capacity;
    bool Truncated;
    size_t Last_Of_Kind[3]; /* index + 1 of the newest range of each kind; 0: none */
};

/* Notes [first, last] of the kind, met on line; joins it to the newest
   range of the same kind when it starts inside that one or right after it.
   Memory that cannot be had ends the map (Truncated), never the run. */
void NoteMapRange(ImageMap *map, uint32_t kind, uint32_t first, uint32_t last, int64_t line);

#endif
