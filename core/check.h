/*
 * check.h - check values (checksums, CRC-8/16/32) and forced values stored
 * into the memory image before it is written.
 */
#ifndef VORLAXE_CHECK_H
#define VORLAXE_CHECK_H

#include <cstdint>

enum CrcDirection { CRC_NORMAL, CRC_REFLECTED };

void ApplyCheckOrForce(void);
void PutValue16(uint32_t value);
void PutValue32(uint32_t value);
uint8_t Reflect8(uint8_t value);
uint16_t Reflect16(uint32_t value);
uint32_t Reflect32(uint32_t value);
/* Fills the already allocated Crc_Table (entries of width bits). In the
   reflected direction poly is already reflected. */
void BuildCrcTable(int width, CrcDirection direction, uint32_t poly);

#endif
