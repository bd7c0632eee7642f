/*
 * hexscan.h - the formatted-input conversions of the record reader, done by
 * hand: the hex tables of the fast path and an exact emulation of the
 * conversions ":%2x%4x%2x%s", "%4x%2x", "%4x" and "%2x" for every other
 * line, so both platforms read malformed input identically.
 *
 * The rules (those of the C standard's formatted input, C locale):
 * - Every conversion first skips white space (' ', '\t', '\n', '\v', '\f',
 *   '\r'); skipped characters do not count towards the width. Reaching the
 *   end of the text there is an input failure.
 * - A hex conversion of width w takes the longest prefix, at most w
 *   characters, of a sequence of the form [+|-][0x|0X]hexdigits. If that
 *   prefix is not itself a complete sequence (a lone sign, "0x" with no digit
 *   after it within the width), the conversion fails; the standard allows
 *   only one character of look-ahead, so "0xZ" fails rather than giving 0.
 * - A minus sign negates in unsigned 32-bit arithmetic ("-1" is FFFFFFFF).
 * - "%s" takes every character up to the next white space or the end.
 * - A literal ':' in the format must be the very next character.
 * - A conversion that fails leaves its target unchanged and ends the scan;
 *   targets of earlier conversions keep what they were given.
 * The text ends at its first NUL, as it would for a string function.
 */
#ifndef VORLAXE_HEXSCAN_H
#define VORLAXE_HEXSCAN_H

#include <array>
#include <cstdint>
#include <cstring>

/* Value of a hex digit character, or 0xFF for any other character. */
extern const std::array<uint8_t, 256> Hex_Digit_Value;
/* Value of two hex digit characters, indexed by the two characters loaded
   as one native 16-bit word, or HEX_PAIR_INVALID (a bit no byte value has)
   when either is no hex digit. */
enum : uint16_t { HEX_PAIR_INVALID = 0x100 };
extern const std::array<uint16_t, 65536> Hex_Pair_Value;

inline uint16_t HexPair(const char *text)
{
    uint16_t index;
    memcpy(&index, text, sizeof index);
    return Hex_Pair_Value[index];
}

/* White space as the C locale's isspace sees it. */
inline bool IsCSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/* One "%<width>x" conversion at *position. On success stores the value,
   moves *position past the item and returns true; otherwise leaves both
   alone and returns false. */
bool ScanHex(const char **position, int width, uint32_t *target);

/* One "%s" conversion at *position into target (room for the whole text). */
bool ScanToken(const char **position, char *target);

/* sscanf(line, ":%2x%4x%2x%s", length, address, type, data_field): the
   number of conversions that succeeded, 0 to 4. */
int ScanRecordHeader(const char *line, uint32_t *length, uint32_t *address, uint32_t *type,
                     char *data_field);

/* sscanf(text, "%4x%2x", value, checksum): the number of conversions, 0 to 2. */
int ScanValueAndChecksum(const char *text, uint32_t *value, uint32_t *checksum);

#endif
