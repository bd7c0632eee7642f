/*
 * image_map.h - the ranges a run placed, overlapped and skipped, noted by
 * pass 2 for front ends that draw the image. Neighbouring ranges of one
 * kind are joined as they come, so a well-formed file of a million records
 * makes a handful of ranges; never across an input offset where the caller
 * says another file begins.
 */
#ifndef VORLAXE_IMAGE_MAP_H
#define VORLAXE_IMAGE_MAP_H

#include <cstddef>
#include <cstdint>

#include "vorlaxe.h"

/* More ranges than this are not kept (Truncated is set instead): a file
   crafted to alternate data and gaps must not grow the map without end. */
enum { IMAGE_MAP_RANGE_LIMIT = 1 << 20 };
/* How many of the newest ranges an overlap looks through for the data
   range it wrote over (a file of a million overlaps must stay linear). */
enum { IMAGE_MAP_EARLIER_SEARCH = 1024 };

struct ImageMap {
    vorlaxe_range *Ranges;
    size_t Count;
    size_t Capacity;
    bool Truncated;
    size_t Last_Of_Kind[3];      /* index + 1 of the newest range of each kind; 0: none */
    const uint64_t *File_Starts; /* ascending input offsets where a file begins */
    size_t File_Start_Count;
    /* A merge: the input pass 2 reads, by its index, which each range
       it notes carries (0 for one input); ranges of two inputs never
       join. */
    uint32_t File;
};

/* One record's range of the kind, met on line at input offset; for an
   overlap, the first and last record of the data range it wrote over. */
struct MapRecord {
    uint32_t First, Last;
    int64_t Line, Offset;
    int64_t Earlier_First, Earlier_Last;
};

/* Notes the record's range of the kind; joins it to the newest range of
   the same kind when it starts inside that one or right after it, in the
   same file (an overlap: over the same data range). Memory that cannot be
   had ends the map (Truncated), never the run. */
void NoteMapRange(ImageMap *map, uint32_t kind, const MapRecord *record);
/* Adds the ranges of a map that pass 2 collected over a later part of the
   input, as if its records had come after the map's: the first range of
   each kind may join the newest one of its kind (and an overlap of the
   later map then names the joined data range). The two maps' addresses
   must not meet (then each later range joins as its records would have).
   False when the map cannot hold them all (it is then to be emptied and
   collected again by the serial pass). */
bool AppendMap(ImageMap *map, const ImageMap *later);
/* No ranges (the memory is kept). */
void EmptyMap(ImageMap *map);
/* Only the ranges the map held when mark was copied from it (ranges since
   then only added or grown ranges of a later input, never an earlier
   one's: see File). */
void CutMapBack(ImageMap *map, const ImageMap *mark);
/* Sets the record's Earlier_ offsets: the newest data range that holds any
   of its bytes (-1 when none is among the newest ones). Before the record's
   own data range is noted. Data of another input (a merge) name no
   range: -1 too. */
void FindEarlierData(const ImageMap *map, MapRecord *record);

#endif
