/*
 * library_callers.cpp - the library with several callers at once
 * (bench/run.sh runs it; it makes its own inputs):
 *
 *   - eight callers, each converting an image of its own below the size
 *     from which a run reads its input in parallel, against one caller
 *     converting the same eight one after another: the throughput of
 *     conversions a second of each;
 *   - eight inputs large enough for the parallel passes: converted all at
 *     once against one after another, the total time of each.
 *
 *   bench_library_callers [ROUNDS]
 *
 * Every result is checked against the image a lone call gave (its size
 * and a hash of a sample of its bytes), so a fast wrong answer cannot pass
 * for a fast one.
 */
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "vorlaxe.h"

namespace {

enum { CALLERS = 8 };

/* Intel HEX text of about text_size bytes: 32-byte data records from
   address 0 on, an extended linear address record every 64 KiB, the bytes
   drawn from seed. */
std::string MakeHex(size_t text_size, uint32_t seed)
{
    std::string hex;
    hex.reserve(text_size + 128);
    static const char digits[] = "0123456789ABCDEF";
    uint32_t address = 0, state = seed * 2654435761u + 1;
    char line[96];
    while (hex.size() < text_size) {
        if ((address & 0xFFFF) == 0) {
            unsigned upper = address >> 16;
            unsigned sum = 2 + 4 + (upper >> 8) + (upper & 0xFF);
            snprintf(line, sizeof line, ":02000004%04X%02X\n", upper,
                     (0x100 - (sum & 0xFF)) & 0xFF);
            hex += line;
        }
        unsigned offset = address & 0xFFFF;
        unsigned sum = 32 + (offset >> 8) + (offset & 0xFF);
        char *p = line;
        p += snprintf(p, sizeof line, ":20%04X00", offset);
        for (int k = 0; k < 32; k++) {
            state = state * 1103515245u + 12345u;
            unsigned byte = state >> 24;
            sum += byte;
            *p++ = digits[byte >> 4];
            *p++ = digits[byte & 15];
        }
        unsigned check = (0x100 - (sum & 0xFF)) & 0xFF;
        *p++ = digits[check >> 4];
        *p++ = digits[check & 15];
        *p++ = '\n';
        hex.append(line, (size_t)(p - line));
        address += 32;
    }
    return hex;
}

struct Expected {
    size_t Size;
    uint64_t Hash;
};

/* A hash of every 32nd byte and of the last 64: cheap next to the
   conversion, so the timing stays the library's. */
uint64_t Hash(const unsigned char *bytes, size_t size)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; i += 32)
        h = (h ^ bytes[i]) * 1099511628211ull;
    for (size_t i = size > 64 ? size - 64 : 0; i < size; i++)
        h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

/* One conversion with the default options, checked against what a lone
   call gave (or, with expected->Size 0, noting it). */
bool Convert(const std::string &hex, Expected *expected)
{
    vorlaxe_result r;
    vorlaxe_convert_buffer((const unsigned char *)hex.data(), hex.size(), 0, nullptr, &r);
    bool right = r.status == 0 && r.image;
    if (right && expected->Size == 0) {
        expected->Size = r.image_size;
        expected->Hash = Hash(r.image, r.image_size);
    } else if (right) {
        right = r.image_size == expected->Size && Hash(r.image, r.image_size) == expected->Hash;
    }
    vorlaxe_free_result(&r);
    return right;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

/* The inputs converted rounds times each: by one caller, one after
   another (wall time into *serial), and by one caller each, all at once
   (into *parallel). False when any result was wrong. */
bool TimeBoth(const std::vector<std::string> &inputs, unsigned rounds, double *serial,
              double *parallel)
{
    std::vector<Expected> expected(inputs.size(), Expected{0, 0});
    bool right = true;
    for (size_t i = 0; i < inputs.size(); i++) /* a warm-up that notes the images */
        right = Convert(inputs[i], &expected[i]) && right;

    auto start = std::chrono::steady_clock::now();
    for (unsigned k = 0; k < rounds; k++)
        for (size_t i = 0; i < inputs.size(); i++)
            right = Convert(inputs[i], &expected[i]) && right;
    *serial = Seconds(start);

    std::atomic<unsigned> ready{0};
    std::atomic<bool> all_right{true};
    std::vector<std::thread> callers;
    std::chrono::steady_clock::time_point begun;
    for (size_t i = 0; i < inputs.size(); i++)
        callers.emplace_back([&, i] {
            if (++ready == inputs.size())
                begun = std::chrono::steady_clock::now();
            while (ready < inputs.size())
                std::this_thread::yield();
            for (unsigned k = 0; k < rounds; k++)
                if (!Convert(inputs[i], &expected[i]))
                    all_right = false;
        });
    for (std::thread &caller : callers)
        caller.join();
    *parallel = Seconds(begun);
    return right && all_right;
}

} // namespace

int main(int argc, char **argv)
{
    unsigned rounds = argc > 1 ? (unsigned)atoi(argv[1]) : 10;
    if (rounds == 0)
        rounds = 1;
    printf("library callers: %u processors\n", std::thread::hardware_concurrency());

    /* 4 MiB of text each (about 1.5 MiB of image), below the 8 MiB from
       which a run reads in chunks. */
    std::vector<std::string> small;
    for (uint32_t i = 0; i < CALLERS; i++)
        small.push_back(MakeHex((size_t)4 << 20, i + 1));
    double serial, parallel;
    bool right = TimeBoth(small, rounds, &serial, &parallel);
    double conversions = (double)rounds * (double)small.size();
    printf("small (4 MiB of text, serial passes): one caller %.1f conversions/s, %d callers "
           "%.1f conversions/s: %.2fx%s\n",
           conversions / serial, CALLERS, conversions / parallel, serial / parallel,
           right ? "" : "  WRONG RESULTS");

    /* 48 MiB of text each, read in chunks on every processor. */
    std::vector<std::string> large;
    for (uint32_t i = 0; i < CALLERS; i++)
        large.push_back(MakeHex((size_t)48 << 20, 100 + i));
    bool right_large = TimeBoth(large, rounds / 4 ? rounds / 4 : 1, &serial, &parallel);
    printf("large (48 MiB of text, parallel passes): %d calls one after another %.3f s, all at "
           "once %.3f s: %.2fx%s\n",
           CALLERS, serial, parallel, parallel / serial, right_large ? "" : "  WRONG RESULTS");
    return right && right_large ? 0 : 1;
}
