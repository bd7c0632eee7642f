/*
 * check.cpp - check values and forced values (placeholder: stores nothing).
 */
#include "check.h"

#include "settings.h"

void ApplyCheckOrForce(void) {}
void PutValue16(uint32_t) {}
void PutValue32(uint32_t) {}
uint8_t Reflect8(uint8_t value) { return value; }
uint16_t Reflect16(uint32_t value) { return (uint16_t)value; }
uint32_t Reflect32(uint32_t value) { return value; }
void BuildCrcTable(int, CrcDirection, uint32_t) {}
