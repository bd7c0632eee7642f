/*
 * fuzz_support.cpp - the fatal jump, the scratch folder and the message
 * streams of the fuzz targets (see fuzz_support.h).
 */
#include "fuzz_support.h"

#include <dirent.h>
#include <ftw.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"

#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_UNDER_ASAN 1
#endif
#endif

/* ------------------------------------------------------------------------
 * Memory limit
 *
 * An input can ask for an image of nearly 4 GiB. The real tool then ends
 * with "Can't allocate memory." where that much cannot be had; the fuzzers
 * make that the case from 64 MiB on (the fuzzer itself needs single
 * blocks of some 20 MiB), so such inputs take the refusal path
 * quickly instead of filling and writing gigabytes. Under the address
 * sanitizer a failed allocation must return null (not abort) for that.
 * ---------------------------------------------------------------------- */

/* Read by the sanitizers' run-time at start; declared here because no
   header of theirs does. */
extern "C" const char *__asan_default_options(void);
extern "C" const char *__ubsan_default_options(void);

extern "C" const char *__asan_default_options(void)
{
    return "allocator_may_return_null=1:max_allocation_size_mb=64:detect_leaks=1";
}

extern "C" const char *__ubsan_default_options(void)
{
    return "print_stacktrace=1:halt_on_error=1";
}

static void LimitMemory(void)
{
#if !defined(FUZZ_UNDER_ASAN)
    /* Without the sanitizer's allocator an address-space limit does the
       same (the sanitizer itself needs far more address space than this). */
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = (rlim_t)1 << 30;
    setrlimit(RLIMIT_AS, &limit);
#endif
}

/* ------------------------------------------------------------------------
 * Scratch folder
 * ---------------------------------------------------------------------- */

static char Scratch[512];

static int RemoveEntry(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;
}

static void RemoveScratch(void)
{
    if (Scratch[0])
        nftw(Scratch, RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
}

/* libFuzzer ends its process without running exit handlers (at the end of
   its time and after a finding), so a folder can outlive its process: the
   next one removes those whose process is gone. */
static void RemoveStaleScratch(const char *base)
{
    DIR *folder = opendir(base);
    if (!folder)
        return;
    while (struct dirent *entry = readdir(folder)) {
        long pid;
        char rest;
        if (sscanf(entry->d_name, "vorlaxe-fuzz-%ld-%c", &pid, &rest) != 2 || pid <= 0)
            continue;
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH)
            continue;
        char path[600];
        snprintf(path, sizeof path, "%s/%s", base, entry->d_name);
        nftw(path, RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
    }
    closedir(folder);
}

const char *ScratchFolder(void) { return Scratch; }

/* ------------------------------------------------------------------------
 * Message streams
 *
 * The core writes to whatever stdout and stderr point at when it flushes.
 * Pointing them elsewhere at the C level leaves file descriptor 2 alone, so
 * the fuzzer's and the sanitizers' reports still reach the terminal.
 * ---------------------------------------------------------------------- */

static FILE *Quiet_Stream;
static MessageStreams Fuzz_Messages;

MessageStreams *FuzzMessages(void) { return &Fuzz_Messages; }

void FuzzSetUp(void)
{
    static bool done = false;
    if (done)
        return;
    done = true;

    LimitMemory();
    if (!freopen("/dev/null", "r", stdin))
        FuzzFail(__FILE__, __LINE__, "cannot read /dev/null");

    /* Memory-backed where there is such a folder: some targets write an
       output image for every input. */
    const char *base = getenv("TMPDIR");
    if (!base || !*base)
        base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    RemoveStaleScratch(base);
    snprintf(Scratch, sizeof Scratch, "%s/vorlaxe-fuzz-%ld-XXXXXX", base, (long)getpid());
    if (!mkdtemp(Scratch))
        FuzzFail(__FILE__, __LINE__, "cannot make a scratch folder");
    atexit(RemoveScratch);

    Quiet_Stream = fopen("/dev/null", "w");
    if (!Quiet_Stream)
        FuzzFail(__FILE__, __LINE__, "cannot write /dev/null");
    stdout = Quiet_Stream;
    stderr = Quiet_Stream;
    if (!OpenMessageStreams(&Fuzz_Messages, Quiet_Stream, Quiet_Stream))
        FuzzFail(__FILE__, __LINE__, "cannot allocate the message streams");
}

void CaptureMessages(void)
{
    FlushMessages(&Fuzz_Messages);
    Fuzz_Messages.Out_Sink.File = nullptr;
    Fuzz_Messages.Err_Sink.File = nullptr;
}

static void TakeText(MessageSink *sink, std::string *text)
{
    text->assign(sink->Text ? sink->Text : "", sink->Length);
    sink->Length = 0;
    if (sink->Text)
        sink->Text[0] = '\0';
    if (sink->Failed)
        FuzzFail(__FILE__, __LINE__, "captured messages ran out of memory");
}

void TakeCapturedMessages(std::string *out, std::string *err)
{
    FlushMessages(&Fuzz_Messages);
    TakeText(&Fuzz_Messages.Out_Sink, out);
    TakeText(&Fuzz_Messages.Err_Sink, err);
}

/* ------------------------------------------------------------------------
 * Failures and input
 * ---------------------------------------------------------------------- */

void FuzzFail(const char *file, int line, const char *what)
{
    /* Straight to descriptor 2: stderr may point at /dev/null. */
    dprintf(2, "%s:%d: property broken: %s\n", file, line, what);
    abort();
}

uint8_t TakeByte(FuzzInput *input)
{
    return input->Position < input->Size ? input->Data[input->Position++] : 0;
}

uint16_t Take16(FuzzInput *input)
{
    uint16_t low = TakeByte(input);
    return (uint16_t)(low | TakeByte(input) << 8);
}

uint32_t Take32(FuzzInput *input)
{
    uint32_t low = Take16(input);
    return low | (uint32_t)Take16(input) << 16;
}
