/*
 * crc_catalogue.cpp - the CRCs known by name: lookup, nearest names and
 * the printed table. The rows themselves come from "CRC list.txt", made
 * into crc_catalogue_rows.cpp when the build is configured
 * (cmake/crc_catalogue.cmake), so the list stays the one place a parameter
 * set is written down; the tests compute every row's check value through
 * the check step.
 */
#include "crc_catalogue.h"

#include <cstdint>
#include <cstring>

const vorlaxe_crc *CrcCatalogue(size_t *count)
{
    *count = Crc_Row_Count;
    return Crc_Rows;
}

static char Lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

static bool SameName(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (Lower(*a) != Lower(*b))
            return false;
    return *a == *b;
}

const vorlaxe_crc *FindCrc(const char *name)
{
    for (size_t i = 0; i < Crc_Row_Count; i++) {
        const vorlaxe_crc &row = Crc_Rows[i];
        if (SameName(row.name, name))
            return &row;
        for (const char *const *alias = row.aliases; *alias; alias++)
            if (SameName(*alias, name))
                return &row;
    }
    return nullptr;
}

enum { NAME_MAX_CHARS = 127 };

/* Insertions, deletions and substitutions that make name of known, without
   case; one row of the table at a time, over the known name's characters. */
static size_t EditDistance(const char *name, const char *known)
{
    size_t known_length = strlen(known);
    if (known_length > NAME_MAX_CHARS)
        return SIZE_MAX;
    size_t row[NAME_MAX_CHARS + 1];
    for (size_t j = 0; j <= known_length; j++)
        row[j] = j;
    for (size_t i = 1; name[i - 1]; i++) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= known_length; j++) {
            size_t above = row[j];
            size_t best = diagonal + (Lower(name[i - 1]) != Lower(known[j - 1]));
            if (above + 1 < best)
                best = above + 1;
            if (row[j - 1] + 1 < best)
                best = row[j - 1] + 1;
            row[j] = best;
            diagonal = above;
        }
    }
    return row[known_length];
}

/* Keeps the three nearest so far, nearest first; a later one must be
   strictly nearer to displace one. */
static void Consider(const char *name, const char *known, const char *closest[3],
                     size_t distances[3])
{
    size_t distance = EditDistance(name, known);
    for (int k = 0; k < 3; k++) {
        if (distance < distances[k]) {
            for (int m = 2; m > k; m--) {
                closest[m] = closest[m - 1];
                distances[m] = distances[m - 1];
            }
            closest[k] = known;
            distances[k] = distance;
            return;
        }
    }
}

void ClosestCrcNames(const char *name, const char *closest[3])
{
    size_t distances[3] = {SIZE_MAX, SIZE_MAX, SIZE_MAX};
    closest[0] = closest[1] = closest[2] = "";
    for (size_t i = 0; i < Crc_Row_Count; i++) {
        const vorlaxe_crc &row = Crc_Rows[i];
        Consider(name, row.name, closest, distances);
        for (const char *const *alias = row.aliases; *alias; alias++)
            Consider(name, *alias, closest, distances);
    }
}

int CrcMethod(const vorlaxe_crc *row) { return row->width == 8 ? 2 : row->width == 16 ? 3 : 4; }

/* One line of the table, blanks at its end cut off. */
static void WriteCrcLine(FILE *stream, const char *line, const char *const *aliases)
{
    size_t length = strlen(line);
    if (!aliases || !*aliases)
        while (length && line[length - 1] == ' ')
            length--;
    fwrite(line, 1, length, stream);
    for (const char *const *alias = aliases; alias && *alias; alias++)
        fprintf(stream, "%s%s", alias == aliases ? "" : ", ", *alias);
    fputs("\n", stream);
}

void WriteCrcCatalogue(FILE *stream)
{
    char line[160];
    snprintf(line, sizeof line, "%-26s %5s  %-8s  %-8s  %-5s  %-6s  %-8s  %-8s  %s", "Name",
             "Width", "Poly", "Init", "RefIn", "RefOut", "XorOut", "Check", "Other names");
    WriteCrcLine(stream, line, nullptr);
    for (size_t i = 0; i < Crc_Row_Count; i++) {
        const vorlaxe_crc &row = Crc_Rows[i];
        int digits = (int)row.width / 4, blanks = 8 - digits;
        snprintf(line, sizeof line, "%-26s %5u  %0*X%*s  %0*X%*s  %-5s  %-6s  %0*X%*s  %0*X%*s  ",
                 row.name, (unsigned)row.width, digits, row.poly, blanks, "", digits, row.init,
                 blanks, "", row.refin ? "true" : "false", row.refout ? "true" : "false", digits,
                 row.xorout, blanks, "", digits, row.check, blanks, "");
        WriteCrcLine(stream, line, row.aliases);
    }
}
