/*
 * fuzz_support.h - what every fuzz target shares: a scratch folder of its
 * own, quiet message streams (or captured ones), and a check that reports a
 * broken property and stops. A fatal error of the core throws
 * FatalRunError, which a target that calls a step directly catches.
 *
 * The same target file builds two ways: with libFuzzer (VORLAXE_FUZZ) and
 * with replay_main.cpp, which runs it over its corpus as an ordinary test.
 */
#ifndef VORLAXE_FUZZ_SUPPORT_H
#define VORLAXE_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

struct MessageStreams;

/* Once per process: makes the scratch folder, points standard input at
   /dev/null (a prompt then finds no line) and sends the core's messages to
   /dev/null. Safe to call more than once. */
void FuzzSetUp(void);

/* The message streams the targets hand to the core's steps. */
MessageStreams *FuzzMessages(void);

/* The per-process scratch folder, without a trailing slash. */
const char *ScratchFolder(void);

/* Sends what the steps write to FuzzMessages into memory instead of
   /dev/null, so TakeCapturedMessages can read it. */
void CaptureMessages(void);
/* Everything the core wrote to either stream since the last call (flushed
   first), standard output and standard error apart. */
void TakeCapturedMessages(std::string *out, std::string *err);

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
