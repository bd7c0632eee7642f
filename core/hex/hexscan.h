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
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VORLAXE_SSE2 1
#endif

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

/* ------------------------------------------------------------------------
 * Bulk work on well-formed lines (the fast path). Inline, so the line loop
 * keeps its constants in registers; SSE2 is part of every x86-64.
 * ---------------------------------------------------------------------- */

#if VORLAXE_SSE2
/* The nibble value of each of 16 characters; *good keeps 0xFF only in the
   lanes that hold a hex digit. Unsigned x < k is min(x, k - 1) == x. */
inline __m128i HexNibbles(__m128i c, __m128i *good)
{
    __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    *good = _mm_and_si128(*good, _mm_or_si128(is_digit, is_letter));
    return _mm_or_si128(_mm_and_si128(digit, is_digit),
                        _mm_and_si128(_mm_add_epi8(letter, _mm_set1_epi8(10)), is_letter));
}

/* Nibble pairs (the first character the high nibble) as 16-bit lanes that
   each hold one byte value. */
inline __m128i JoinNibblePairs(__m128i nibbles)
{
    __m128i high = _mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x00FF)), 4);
    return _mm_or_si128(high, _mm_srli_epi16(nibbles, 8));
}
#endif

/* Decodes the 2 * count hex digit characters at text into count bytes and
   returns their sum (not reduced), or -1 when any character is no hex
   digit (bytes then hold nothing useful). Reads only those characters. */
inline int64_t DecodeHexBytes(const char *text, uint32_t count, uint8_t *bytes)
{
    uint32_t i = 0;
    uint32_t total = 0;
    uint32_t invalid = 0;
#if VORLAXE_SSE2
    __m128i good = _mm_set1_epi8(-1), sums = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) { /* 32 characters a step */
        __m128i a = HexNibbles(_mm_loadu_si128((const __m128i *)(text + 2 * i)), &good);
        __m128i b = HexNibbles(_mm_loadu_si128((const __m128i *)(text + 2 * i + 16)), &good);
        __m128i out = _mm_packus_epi16(JoinNibblePairs(a), JoinNibblePairs(b));
        _mm_storeu_si128((__m128i *)(bytes + i), out);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(out, _mm_setzero_si128()));
    }
    invalid = (uint32_t)_mm_movemask_epi8(good) ^ 0xFFFF;
    total = (uint32_t)_mm_cvtsi128_si32(sums) +
            (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
#endif
    for (; i < count; i++) {
        uint32_t value = HexPair(text + 2 * i);
        invalid |= value & HEX_PAIR_INVALID;
        bytes[i] = (uint8_t)value;
        total += value;
    }
    return invalid ? -1 : (int64_t)total;
}

/* True when one of the length characters at text ends a line (LF or CR). */
inline bool HasLineEnd(const char *text, size_t length)
{
#if VORLAXE_SSE2
    if (length >= 16) {
        /* Sixteen at a time; the last step overlaps the one before. */
        const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
        __m128i found = _mm_setzero_si128();
        for (size_t i = 0; i + 16 < length; i += 16) {
            __m128i c = _mm_loadu_si128((const __m128i *)(text + i));
            found = _mm_or_si128(found, _mm_or_si128(_mm_cmpeq_epi8(c, lf), _mm_cmpeq_epi8(c, cr)));
        }
        __m128i c = _mm_loadu_si128((const __m128i *)(text + length - 16));
        found = _mm_or_si128(found, _mm_or_si128(_mm_cmpeq_epi8(c, lf), _mm_cmpeq_epi8(c, cr)));
        return _mm_movemask_epi8(found) != 0;
    }
#endif
    return memchr(text, '\n', length) != nullptr || memchr(text, '\r', length) != nullptr;
}

/* White space as the C locale's isspace sees it. */
inline bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/* One "%<width>x" (base 16) or "%<width>u" (base 10) conversion at
   *position, the one number rule of the reader and the option parser. On
   success stores the value, moves *position past the item and returns true;
   otherwise leaves both alone and returns false. A number that needs more
   than 32 bits is refused (the record fields are too narrow for one; an
   option value cut to its low bits would be a wrong address). */
enum { NUMBER_WIDTH_ANY = 1 << 30 };
bool ScanNumber(const char **position, unsigned base, int width, uint32_t *target);
inline bool ScanHex(const char **position, int width, uint32_t *target)
{
    return ScanNumber(position, 16, width, target);
}

/* ScanHex for a record field, whose width is its number of digits: sets
   *short_field when the value comes from fewer digits (a sign or a 0x
   prefix in their place, or a digit missing), and leaves it alone
   otherwise, so one flag can gather a record's fields. The value is what
   the digits give, as with ScanHex. */
bool ScanHexField(const char **position, int width, uint32_t *target, bool *short_field);

/* One "%s" conversion at *position into target (room for the whole text). */
bool ScanToken(const char **position, char *target);

/* sscanf(line, ":%2x%4x%2x%s", length, address, type, data_field): the
   number of conversions that succeeded, 0 to 4, with the flag short_field
   set as ScanHexField sets it for the three numbers. */
int ScanRecordHeader(const char *line, uint32_t *length, uint32_t *address, uint32_t *type,
                     char *data_field, bool *short_field);

/* sscanf(text, "%4x%2x", value, checksum): the number of conversions, 0 to 2,
   with the flag short_field set as ScanHexField sets it. */
int ScanValueAndChecksum(const char *text, uint32_t *value, uint32_t *checksum, bool *short_field);

#endif
