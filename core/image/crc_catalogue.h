/*
 * crc_catalogue.h - the CRCs known by name: the parameter sets of
 * "CRC list.txt" (the build makes the table from it), looked up by any of
 * their names in either case, with the closest names for one that is none,
 * and the table as text for --crc=list.
 */
#ifndef VORLAXE_CRC_CATALOGUE_H
#define VORLAXE_CRC_CATALOGUE_H

#include <cstddef>
#include <cstdio>

#include "vorlaxe.h"

/* The rows in the list's order (crc_catalogue_rows.cpp, made by the
   build). */
extern const vorlaxe_crc Crc_Rows[];
extern const size_t Crc_Row_Count;

/* The table, in the list's order; *count gets its length. */
const vorlaxe_crc *CrcCatalogue(size_t *count);
/* The row with this name or other name, compared without case; null for
   none. */
const vorlaxe_crc *FindCrc(const char *name);
/* The three names (or other names) nearest to name by edit distance,
   compared without case; a tie goes to the one listed first (a row's name
   before its other names, the rows in the list's order). */
void ClosestCrcNames(const char *name, const char *closest[3]);
/* The -k method of a row's width: 2, 3 or 4. */
int CrcMethod(const vorlaxe_crc *row);
/* The table as --crc=list prints it: a heading, then one line a row. */
void WriteCrcCatalogue(FILE *stream);

#endif
