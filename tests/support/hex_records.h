/*
 * hex_records.h - writing Intel HEX records and showing bytes, for tests
 * that build their input in code.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

/* One record line, ":LLAAAATT", the data and the checksum, without a line
   end (callers choose LF, CR LF or none). checksum_delta is added to the
   right checksum, so a non-zero one makes the record's checksum wrong.
   Only the low 16 bits of address and the low 8 of each value count. */
inline std::string HexRecord(int type, unsigned address, const std::vector<uint8_t> &data,
                             int checksum_delta = 0)
{
    char text[16];
    unsigned sum = (unsigned)data.size() + ((address >> 8) & 0xFF) + (address & 0xFF) +
                   (unsigned)type;
    snprintf(text, sizeof text, ":%02X%04X%02X", (unsigned)data.size() & 0xFF, address & 0xFFFF,
             (unsigned)type & 0xFF);
    std::string line = text;
    for (uint8_t v : data) {
        snprintf(text, sizeof text, "%02X", v);
        line += text;
        sum += v;
    }
    snprintf(text, sizeof text, "%02X", (0x100 - (sum & 0xFF) + checksum_delta) & 0xFF);
    return line + text;
}

inline std::string HexRecord(int type, unsigned address, std::initializer_list<int> data,
                             int checksum_delta = 0)
{
    std::vector<uint8_t> bytes;
    for (int v : data)
        bytes.push_back((uint8_t)v);
    return HexRecord(type, address, bytes, checksum_delta);
}

/* The bytes as upper-case hex digits, two a byte, for readable failures. */
inline std::string HexDump(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}
