/*
 * random32.h - a seeded generator for the randomised tests whose draws are
 * exactly 32 bits wide (the standard engine's result type is wider on some
 * platforms, so every draw stored into a 32-bit field would be a narrowing
 * conversion). Usable wherever a standard generator is.
 */
#pragma once

#include <cstdint>
#include <random>

struct Random32 {
    using result_type = uint32_t;
    std::mt19937 engine;

    explicit Random32(uint32_t seed) : engine(seed) {}
    static constexpr uint32_t min() { return 0; }
    static constexpr uint32_t max() { return 0xFFFFFFFFu; }
    uint32_t operator()() { return (uint32_t)engine(); }
};
