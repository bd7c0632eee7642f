/*
 * micro.cpp - micro-benchmarks of the core's hot loops: the CRC register
 * run (one table lookup a byte against the sliced loop). Not a test; run
 * build/bench/bench_micro by hand when working on these loops.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "check.h"
#include "settings.h"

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

/* The reflected CRC-32 table (poly 04C11DB7 reflected) in Crc_Table. */
static void UseCrc32Table(void)
{
    free(State.Crc_Table);
    State.Crc_Table = malloc(256 * 4);
    BuildCrcTable(32, CRC_REFLECTED, 0xEDB88320u);
}

static void BM_CrcBytewise(benchmark::State &state)
{
    auto data = Bytes((size_t)state.range(0));
    UseCrc32Table();
    for (auto _ : state)
        benchmark::DoNotOptimize(CrcBytewise(32, CRC_REFLECTED, 0xFFFFFFFFu, data.data(), data.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_CrcBytewise)->Arg(4 << 10)->Arg(1 << 20);

static void BM_CrcSliced(benchmark::State &state)
{
    auto data = Bytes((size_t)state.range(0));
    UseCrc32Table();
    for (auto _ : state)
        benchmark::DoNotOptimize(CrcSliced(32, CRC_REFLECTED, 0xFFFFFFFFu, data.data(), data.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_CrcSliced)->Arg(4 << 10)->Arg(1 << 20)->Arg(64 << 20);

BENCHMARK_MAIN();
