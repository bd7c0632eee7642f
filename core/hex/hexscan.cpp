/*
 * hexscan.cpp - hex tables and the exact formatted-input conversions of the
 * record reader (rules in hexscan.h).
 */
#include "hexscan.h"

#include <bit>

/* ------------------------------------------------------------------------
 * Tables
 * ---------------------------------------------------------------------- */

static constexpr uint8_t DigitValue(unsigned c)
{
    if (c >= '0' && c <= '9')
        return (uint8_t)(c - '0');
    if (c >= 'a' && c <= 'f')
        return (uint8_t)(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return (uint8_t)(c - 'A' + 10);
    return 0xFF;
}

static constexpr std::array<uint8_t, 256> MakeDigitTable()
{
    std::array<uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; c++)
        table[c] = DigitValue(c);
    return table;
}

static constexpr std::array<uint16_t, 65536> MakePairTable()
{
    std::array<uint16_t, 65536> table{};
    for (unsigned i = 0; i < 65536; i++) {
        /* i is the word two characters make in memory: on a little-endian
           machine the first character is its low byte. */
        unsigned first = std::endian::native == std::endian::little ? i & 0xFF : i >> 8;
        unsigned second = std::endian::native == std::endian::little ? i >> 8 : i & 0xFF;
        uint8_t high = DigitValue(first), low = DigitValue(second);
        table[i] = (high > 15 || low > 15) ? (uint16_t)HEX_PAIR_INVALID
                                           : (uint16_t)(high << 4 | low);
    }
    return table;
}

constexpr std::array<uint8_t, 256> Hex_Digit_Value = MakeDigitTable();
/* Not constexpr: 65536 entries exceed some compilers' evaluation limits, so
   this one may be filled when the program starts. Nothing reads it before. */
const std::array<uint16_t, 65536> Hex_Pair_Value = MakePairTable();

/* ------------------------------------------------------------------------
 * Conversions
 * ---------------------------------------------------------------------- */

/* Value of c as a digit of the base (10 or 16), or 0xFF. */
static unsigned DigitIn(char c, unsigned base)
{
    unsigned value = Hex_Digit_Value[(unsigned char)c];
    return value < base ? value : 0xFF;
}

/* ScanNumber, also telling how many digits gave the value. */
static bool ScanCountingDigits(const char **position, unsigned base, int width, uint32_t *target,
                               int *digits_read)
{
    const char *p = *position;
    while (IsCSpace(*p))
        p++;
    int used = 0;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
        used++;
    }
    /* "0x" fits the width: the item is at least "0x", and it is a matching
       sequence only if a digit follows within the width. */
    if (base == 16 && used + 1 < width && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        if (used + 2 >= width || DigitIn(p[2], base) == 0xFF)
            return false;
        p += 2;
        used += 2;
    }
    uint64_t magnitude = 0;
    int digits = 0;
    for (unsigned digit; used < width && (digit = DigitIn(*p, base)) != 0xFF;
         p++, used++, digits++) {
        magnitude = magnitude * base + digit;
        if (magnitude > 0xFFFFFFFFu) /* leading zeros do not count */
            return false;
    }
    if (digits == 0) /* nothing, or a lone sign */
        return false;
    uint32_t value = (uint32_t)magnitude;
    *target = negative ? 0u - value : value;
    *position = p;
    *digits_read = digits;
    return true;
}

bool ScanNumber(const char **position, unsigned base, int width, uint32_t *target)
{
    int digits;
    return ScanCountingDigits(position, base, width, target, &digits);
}

bool ScanHexField(const char **position, int width, uint32_t *target, bool *short_field)
{
    int digits;
    if (!ScanCountingDigits(position, 16, width, target, &digits))
        return false;
    if (digits < width)
        *short_field = true;
    return true;
}

bool ScanToken(const char **position, char *target)
{
    const char *p = *position;
    while (IsCSpace(*p))
        p++;
    if (*p == '\0')
        return false;
    while (*p != '\0' && !IsCSpace(*p))
        *target++ = *p++;
    *target = '\0';
    *position = p;
    return true;
}

int ScanRecordHeader(const char *line, uint32_t *length, uint32_t *address, uint32_t *type,
                     char *data_field, bool *short_field)
{
    if (line[0] != ':')
        return 0;
    const char *p = line + 1;
    if (!ScanHexField(&p, 2, length, short_field))
        return 0;
    if (!ScanHexField(&p, 4, address, short_field))
        return 1;
    if (!ScanHexField(&p, 2, type, short_field))
        return 2;
    if (!ScanToken(&p, data_field))
        return 3;
    return 4;
}

int ScanValueAndChecksum(const char *text, uint32_t *value, uint32_t *checksum, bool *short_field)
{
    const char *p = text;
    if (!ScanHexField(&p, 4, value, short_field))
        return 0;
    if (!ScanHexField(&p, 2, checksum, short_field))
        return 1;
    return 2;
}
