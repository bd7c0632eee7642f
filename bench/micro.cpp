/*
 * micro.cpp - micro-benchmarks of the core's hot loops: the hex decode of
 * a record's digits (the pair table a byte against the SSE2 decode) and the
 * CRC register run (one table lookup a byte against the sliced loop). Not
 * a test; run build/bench/bench_micro by hand when working on these loops.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "check.h"
#include "hexscan.h"
#include "settings.h"

/* ------------------------------------------------------------------------
 * Hex decode of one record's digits (32 data bytes and the checksum)
 * ---------------------------------------------------------------------- */

enum { RECORDS = 1024, RECORD_DIGITS = 66 };

static std::vector<char> Digits(void)
{
    static const char hex[] = "0123456789ABCDEF";
    std::vector<char> text((size_t)RECORDS * RECORD_DIGITS);
    uint32_t x = 1;
    for (auto &c : text) {
        x = x * 1103515245u + 12345u;
        c = hex[(x >> 24) & 15];
    }
    return text;
}

static void BM_DecodePairTable(benchmark::State &state)
{
    auto text = Digits();
    uint8_t bytes[33];
    for (auto _ : state) {
        for (int r = 0; r < RECORDS; r++) {
            const char *digits = text.data() + (size_t)r * RECORD_DIGITS;
            uint32_t invalid = 0, sum = 0;
            for (int i = 0; i < 33; i++) {
                uint32_t value = HexPair(digits + 2 * i);
                invalid |= value;
                bytes[i] = (uint8_t)value;
                sum += value;
            }
            benchmark::DoNotOptimize(invalid & sum);
            benchmark::DoNotOptimize(bytes);
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * RECORDS);
}
BENCHMARK(BM_DecodePairTable);

static void BM_DecodeHexBytes(benchmark::State &state)
{
    auto text = Digits();
    uint8_t bytes[33];
    for (auto _ : state) {
        for (int r = 0; r < RECORDS; r++) {
            int64_t sum = DecodeHexBytes(text.data() + (size_t)r * RECORD_DIGITS, 33, bytes);
            benchmark::DoNotOptimize(sum);
            benchmark::DoNotOptimize(bytes);
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * RECORDS);
}
BENCHMARK(BM_DecodeHexBytes);

/* ------------------------------------------------------------------------
 * CRC-32 register run
 * ---------------------------------------------------------------------- */

static std::vector<uint8_t> Bytes(size_t length)
{
    std::vector<uint8_t> bytes(length);
    uint32_t x = 12345;
    for (auto &b : bytes) {
        x = x * 1103515245u + 12345u;
        b = (uint8_t)(x >> 24);
    }
    return bytes;
}

/* The reflected CRC-32 table (poly 04C11DB7 reflected). */
static CrcTable Crc32_Table;
static void UseCrc32Table(void) { BuildCrcTable(&Crc32_Table, 32, CRC_REFLECTED, 0xEDB88320u); }

static void BM_CrcBytewise(benchmark::State &state)
{
    auto data = Bytes((size_t)state.range(0));
    UseCrc32Table();
    for (auto _ : state)
        benchmark::DoNotOptimize(CrcBytewise(&Crc32_Table, 0xFFFFFFFFu, data.data(), data.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_CrcBytewise)->Arg(4 << 10)->Arg(1 << 20);

static void BM_CrcSliced(benchmark::State &state)
{
    auto data = Bytes((size_t)state.range(0));
    UseCrc32Table();
    for (auto _ : state)
        benchmark::DoNotOptimize(CrcSliced(&Crc32_Table, 0xFFFFFFFFu, data.data(), data.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_CrcSliced)->Arg(4 << 10)->Arg(1 << 20)->Arg(64 << 20);

BENCHMARK_MAIN();
