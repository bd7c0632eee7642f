/*
 * check.h - check values (checksums, CRC-8/16/32) and forced values stored
 * into the memory image before it is written.
 */
#ifndef VORLAXE_CHECK_H
#define VORLAXE_CHECK_H

#include <cstdint>

struct MessageStreams;

enum CrcDirection { CRC_NORMAL, CRC_REFLECTED };

/* The check step of a run: stores the forced value (-F) or the check value
   (-f) at Check_Address, or nothing. Needs the filled image; leaves it
   allocated and no Crc_Table behind. */
void ApplyCheckOrForce(MessageStreams *m);

/* Store the low 16 / all 32 bits of value at Check_Address in the Endian
   byte order. The caller has made sure the bytes lie inside the image. */
void PutValue16(uint32_t value);
void PutValue32(uint32_t value);

/* Bit reversal of 8, 16 (the low 16 bits of value) and 32 bits. */
uint8_t Reflect8(uint8_t value);
uint16_t Reflect16(uint32_t value);
uint32_t Reflect32(uint32_t value);

/* Fills the already allocated Crc_Table (256 entries of width bits, width
   8, 16 or 32). In the reflected direction poly is already reflected. */
void BuildCrcTable(int width, CrcDirection direction, uint32_t poly);

/* Runs the CRC register over count bytes with the table in Crc_Table and
   returns the new register (reflected form in the reflected direction).
   CrcBytewise is the one-lookup-per-byte reference; CrcSliced gives the
   same result sixteen bytes a step, with tables it derives from Crc_Table. */
uint32_t CrcBytewise(int width, CrcDirection direction, uint32_t reg, const uint8_t *data,
                     uint64_t count);
uint32_t CrcSliced(int width, CrcDirection direction, uint32_t reg, const uint8_t *data,
                   uint64_t count);

#endif
