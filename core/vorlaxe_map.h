/*
 * vorlaxe_map.h - the image map of a conversion, for front ends that draw
 * the image (the browser page): which address ranges the run filled with
 * data, where bytes overlapped, which records it skipped. Collected by the
 * reader while it places the records, so the picture is the run's own.
 * Not part of the installed library.
 */
#ifndef VORLAXE_MAP_H
#define VORLAXE_MAP_H

#include <stddef.h>
#include <stdint.h>

#include "vorlaxe.h"

#ifdef __cplusplus
extern "C" {
#endif

enum vorlaxe_map_kind {
    VORLAXE_MAP_DATA = 0,    /* bytes placed by data records (neighbours joined) */
    VORLAXE_MAP_OVERLAP = 1, /* a placed record that wrote over earlier data */
    VORLAXE_MAP_SKIPPED = 2  /* a data record outside the image, not placed */
};

typedef struct vorlaxe_map_range {
    uint32_t first; /* first address (absolute, not an image offset) */
    uint32_t last;  /* last address, inclusive */
    uint32_t kind;  /* vorlaxe_map_kind */
    uint32_t line;  /* input line of the first record of the range (saturated) */
} vorlaxe_map_range;

typedef struct vorlaxe_map {
    vorlaxe_map_range *ranges; /* in the order the run met them */
    size_t count;
    int truncated; /* nonzero when more ranges came than the map keeps */
} vorlaxe_map;

/* vorlaxe_convert_buffer that also fills *map (need not be initialised). */
int vorlaxe_convert_buffer_mapped(const unsigned char *hex, size_t hex_size, int argc,
                                  const char *const *argv, vorlaxe_result *result,
                                  vorlaxe_map *map);
void vorlaxe_free_map(vorlaxe_map *map);

#ifdef __cplusplus
}
#endif

#endif
