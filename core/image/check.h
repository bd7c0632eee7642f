/*
 * check.h - check values (checksums, CRC-8/16/32) and forced values stored
 * into the memory image before it is written.
 */
#ifndef VORLAXE_CHECK_H
#define VORLAXE_CHECK_H

#include <cstdint>

struct MessageStreams;
struct ConversionSettings;
struct ConversionState;

enum CrcDirection { CRC_NORMAL, CRC_REFLECTED };

/* What the check step stored into the image, for the library's result. */
struct StoredValue {
    int Kind; /* vorlaxe_stored_kind */
    uint32_t Address;
    uint32_t Width; /* bits */
    uint32_t Value; /* cut to Width */
};

/* What pass 1 found of the data: where --crc-at-end must not store. */
struct CheckData {
    bool Found; /* data records were kept: the next two hold */
    uint32_t Lowest, Highest;
};

/* The check step of a run: stores the forced value (-F) or the check value
   (-f, or --crc-at-end in the image's last bytes) at Check_Address, or
   nothing, and says which in *stored; a check value's range, as used, goes
   into the state. Needs the filled image; leaves it allocated. data: what
   pass 1 found (null: nothing known, as for a run without data). */
void ApplyCheckOrForce(MessageStreams *m, const ConversionSettings *settings,
                       ConversionState *state, StoredValue *stored,
                       const CheckData *data = nullptr);

/* Bytes a check value of the method takes; 0 where it computes nothing. */
uint32_t CheckValueSize(int32_t method);

/* Store the low 16 / all 32 bits of value at Check_Address in the Endian
   byte order. The caller has made sure the bytes lie inside the image. */
void PutValue16(const ConversionSettings *settings, const ConversionState *state, uint32_t value);
void PutValue32(const ConversionSettings *settings, const ConversionState *state, uint32_t value);

/* Bit reversal of 8, 16 (the low 16 bits of value) and 32 bits. */
uint8_t Reflect8(uint8_t value);
uint16_t Reflect16(uint32_t value);
uint32_t Reflect32(uint32_t value);

/* The lookup table of one CRC computation: the register change of each
   byte value, in the low Width bits of each entry. */
struct CrcTable {
    int Width; /* 8, 16 or 32 */
    CrcDirection Direction;
    uint32_t Entry[256];
};

/* Fills the table for the width and direction. In the reflected direction
   poly is already reflected. */
void BuildCrcTable(CrcTable *table, int width, CrcDirection direction, uint32_t poly);

/* Runs the CRC register over count bytes and returns the new register
   (reflected form in the reflected direction). CrcBytewise is the
   one-lookup-per-byte reference; CrcSliced gives the same result sixteen
   bytes a step, with tables it derives from the table. */
uint32_t CrcBytewise(const CrcTable *table, uint32_t reg, const uint8_t *data, uint64_t count);
uint32_t CrcSliced(const CrcTable *table, uint32_t reg, const uint8_t *data, uint64_t count);
/* CrcSliced's loop with the data cut into parts (1 to 64) run side by
   side; CrcSliced takes one part a processor, at least 1 MiB each. */
uint32_t CrcSlicedParts(const CrcTable *table, uint32_t reg, const uint8_t *data, uint64_t count,
                        unsigned parts);

#endif
