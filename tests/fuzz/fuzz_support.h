/*
 * fuzz_support.h - what every fuzz target shares: a scratch folder of its
 * own, quiet standard streams, and a check that reports a broken property
 * and stops. A fatal error of the core throws FatalRunError, which a
 * target that calls a step directly catches.
 *
 * The same target file builds two ways: with libFuzzer (VORLAXE_FUZZ) and
 * with replay_main.cpp, which runs it over its corpus as an ordinary test.
 */
#ifndef VORLAXE_FUZZ_SUPPORT_H
#define VORLAXE_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

/* Once per process: makes the scratch folder, points standard input at
   /dev/null (a prompt then finds no line) and the C streams stdout and
   stderr at /dev/null (a whole run's messages). A target that calls the
   core's steps hands them a run's own context (test_run.h) per input.
   Safe to call more than once. */
void FuzzSetUp(void);

/* The per-process scratch folder, without a trailing slash. */
const char *ScratchFolder(void);

/* Whole runs over arbitrary input ask for images up to nearly 4 GiB. While
   a whole-run target's input runs, any single allocation above a limit fails (malloc,
   calloc and realloc return null, as where that much cannot be had), so the
   run takes its refusal path quickly: LARGE_IMAGE_LIMIT for one input in
   LARGE_IMAGE_SHARE (chosen by a hash of its bytes, the same in the fuzzer
   and the replay), SMALL_IMAGE_LIMIT for every other. The rare large ones
   still reach the 16 MiB block fill, the CRC cut into parts and the other
   paths of a large image without most runs paying for them. The core's
   own buffers of a megabyte and a little (the message buffers, the input
   block) are let through under either limit. */
enum : size_t { SMALL_IMAGE_LIMIT = (size_t)256 << 10, LARGE_IMAGE_LIMIT = (size_t)20 << 20 };
enum { LARGE_IMAGE_SHARE = 4096 };
/* Sets the limit for this input; true when it is one of the large ones. */
bool LimitAllocations(const uint8_t *data, size_t size);
/* Lifts it again, before the target returns to the fuzzer. */
void LiftAllocationLimit(void);

/* A broken property: says which and where on the real standard error and
   aborts, so libFuzzer keeps the input and the replay test fails. */
[[noreturn]] void FuzzFail(const char *file, int line, const char *what);
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            FuzzFail(__FILE__, __LINE__, #condition);                                              \
    } while (0)

/* Reads little-endian values from the fuzz input, 0 once it is used up. */
struct FuzzInput {
    const uint8_t *Data; /* the input */
    size_t Size;         /* its length in bytes */
    size_t Position;     /* next byte to take; Size when used up */
};
uint8_t TakeByte(FuzzInput *input);
uint16_t Take16(FuzzInput *input);
uint32_t Take32(FuzzInput *input);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

#endif
