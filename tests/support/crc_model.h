/*
 * crc_model.h - the CRC of the parameter model as the public catalogues
 * define it (Width, Poly, Init, RefIn, RefOut, XorOut), one bit at a time
 * with the register most significant bit first. Written independently of
 * the tool's table method, so the tests can hold the tool to it.
 */
#ifndef VORLAXE_TEST_CRC_MODEL_H
#define VORLAXE_TEST_CRC_MODEL_H

#include <cstddef>
#include <cstdint>

inline uint32_t ReverseBits(uint32_t value, int bits)
{
    uint32_t result = 0;
    for (int i = 0; i < bits; i++)
        if (value & (1u << i))
            result |= 1u << (bits - 1 - i);
    return result;
}

/* Poly, Init and XorOut act with their low width bits only. */
inline uint32_t ModelCrc(int width, uint32_t poly, uint32_t init, bool ref_in, bool ref_out,
                         uint32_t xor_out, const uint8_t *data, size_t count)
{
    uint64_t mask = (1ull << width) - 1;
    uint64_t top = 1ull << (width - 1);
    uint64_t reg = init & mask;
    for (size_t i = 0; i < count; i++) {
        uint32_t byte = ref_in ? ReverseBits(data[i], 8) : data[i];
        for (int bit = 7; bit >= 0; bit--) {
            bool feedback = ((reg & top) != 0) != (((byte >> bit) & 1) != 0);
            reg = (reg << 1) & mask;
            if (feedback)
                reg ^= poly & mask;
        }
    }
    if (ref_out)
        reg = ReverseBits((uint32_t)reg, width);
    return (uint32_t)((reg ^ xor_out) & mask);
}

#endif
