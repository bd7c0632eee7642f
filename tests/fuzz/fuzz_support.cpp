/*
 * fuzz_support.cpp - what the fuzz targets share (see fuzz_support.h): the
 * memory limits, the pool of worker threads, the scratch folder and the
 * quiet standard streams.
 */
#include "fuzz_support.h"

#include <dirent.h>
#include <ftw.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "records.h"

#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_UNDER_ASAN 1
#endif
#endif

#if defined(FUZZ_UNDER_ASAN)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(block, size) ((void)(block), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(block, size) ((void)(block), (void)(size))
#endif

/* ------------------------------------------------------------------------
 * Memory limit
 *
 * An input can ask for an image of nearly 4 GiB. The real tool then ends
 * with "Can't allocate memory." where that much cannot be had. The whole-run
 * targets make that the case far lower, for one run at a time (see
 * LimitAllocations); for every other allocation the process as a whole
 * refuses from 64 MiB on (the fuzzer itself needs single blocks of some
 * 20 MiB). Under the address sanitizer a failed allocation must return
 * null (not abort) for that.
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
 * Worker threads
 *
 * The core starts its worker threads anew for every pass, and under the
 * sanitizers a thread's start and end (its shadow and bookkeeping mapped,
 * cleared and unmapped) cost more than most inputs' passes. The libFuzzer
 * programs link with --wrap for pthread_create and pthread_join, and once
 * FuzzSetUp has run a thread the core starts is one of a pool that stays:
 * still a thread of its own, side by side with the others, so the passes
 * meet each other as before. A handle of the pool is its slot number plus
 * one, which no real thread's handle is.
 * ---------------------------------------------------------------------- */

#if defined(FUZZ_POOLS_THREADS)
extern "C" int __real_pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                                     void *(*start)(void *), void *argument);
extern "C" int __real_pthread_join(pthread_t thread, void **result);
extern "C" int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                                     void *(*start)(void *), void *argument);
extern "C" int __wrap_pthread_join(pthread_t thread, void **result);

namespace {
enum SlotStage { SLOT_FREE, SLOT_WORKING, SLOT_DONE };
struct PoolSlot {
    pthread_t Thread;
    bool Started;
    SlotStage Stage;
    void *(*Start)(void *);
    void *Argument;
    void *Result;
    pthread_cond_t Changed; /* the stage moved on */
};
} // namespace

enum { POOL_SLOTS = 160 };
static PoolSlot Pool[POOL_SLOTS];
static pthread_mutex_t Pool_Lock = PTHREAD_MUTEX_INITIALIZER;
static bool Pool_Open;

static void *PoolWorker(void *context)
{
    PoolSlot *slot = (PoolSlot *)context;
    pthread_mutex_lock(&Pool_Lock);
    for (;;) {
        while (slot->Stage != SLOT_WORKING || !slot->Start)
            pthread_cond_wait(&slot->Changed, &Pool_Lock);
        void *(*start)(void *) = slot->Start;
        slot->Start = nullptr;
        pthread_mutex_unlock(&Pool_Lock);
        void *result = start(slot->Argument);
        pthread_mutex_lock(&Pool_Lock);
        slot->Result = result;
        slot->Stage = SLOT_DONE;
        pthread_cond_signal(&slot->Changed);
    }
}

extern "C" int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                                     void *(*start)(void *), void *argument)
{
    if (!Pool_Open || attributes)
        return __real_pthread_create(thread, attributes, start, argument);
    pthread_mutex_lock(&Pool_Lock);
    for (unsigned i = 0; i < POOL_SLOTS; i++) {
        PoolSlot *slot = &Pool[i];
        if (slot->Stage != SLOT_FREE)
            continue;
        if (!slot->Started) {
            if (pthread_cond_init(&slot->Changed, nullptr) != 0)
                break;
            if (__real_pthread_create(&slot->Thread, nullptr, PoolWorker, slot) != 0) {
                pthread_cond_destroy(&slot->Changed);
                break;
            }
            slot->Started = true;
        }
        slot->Stage = SLOT_WORKING;
        slot->Start = start;
        slot->Argument = argument;
        pthread_cond_signal(&slot->Changed);
        pthread_mutex_unlock(&Pool_Lock);
        *thread = (pthread_t)(i + 1);
        return 0;
    }
    pthread_mutex_unlock(&Pool_Lock);
    return __real_pthread_create(thread, attributes, start, argument);
}

extern "C" int __wrap_pthread_join(pthread_t thread, void **result)
{
    if (thread == 0 || thread > (pthread_t)POOL_SLOTS)
        return __real_pthread_join(thread, result);
    PoolSlot *slot = &Pool[thread - 1];
    pthread_mutex_lock(&Pool_Lock);
    while (slot->Stage != SLOT_DONE)
        pthread_cond_wait(&slot->Changed, &Pool_Lock);
    if (result)
        *result = slot->Result;
    slot->Stage = SLOT_FREE;
    pthread_mutex_unlock(&Pool_Lock);
    return 0;
}

static void OpenThreadPool(void) { Pool_Open = true; }
#else
static void OpenThreadPool(void) {}
#endif

/* ------------------------------------------------------------------------
 * Allocation limit of a whole run
 *
 * The fuzz and replay programs link with --wrap for malloc, calloc and
 * realloc (see CMakeLists.txt), so every call of the core and the targets
 * comes here first. Refusing here is cheap and quiet: the sanitizer's own
 * limit prints a warning for each refusal and, for allocations it makes
 * with mmap, pays for fresh pages every run.
 * ---------------------------------------------------------------------- */

/* Set and lifted between runs only, while no worker thread of the core
   lives: the threads read it after their start. */
static size_t Allocation_Limit = SIZE_MAX;

#if defined(FUZZ_WRAPS_ALLOCATIONS)
extern "C" void *__real_malloc(size_t size);
extern "C" void *__real_calloc(size_t count, size_t size);
extern "C" void *__real_realloc(void *block, size_t size);
extern "C" void __real_free(void *block);
extern "C" void *__wrap_malloc(size_t size);
extern "C" void *__wrap_calloc(size_t count, size_t size);
extern "C" void *__wrap_realloc(void *block, size_t size);
extern "C" void __wrap_free(void *block);

/* At least size and at most 16 KiB more. */
static bool Near(size_t size, size_t buffer_size)
{
    return size >= buffer_size && size - buffer_size <= (16 << 10);
}

static bool Refused(size_t count, size_t size)
{
    if (count == 1 && (Near(size, MESSAGE_BUFFER_SIZE) || Near(size, INPUT_BLOCK_SIZE)))
        return false; /* the run's own buffers: the message buffers, the input block */
    if (size && count > Allocation_Limit / size) {
        errno = ENOMEM;
        return true;
    }
    return false;
}

/* Kept blocks. A run takes blocks of a megabyte (the input block, and
   where it writes many messages the block of repeated copies and the
   message buffers grown that far) and gives them back at its end; the
   sanitizer's allocator maps each one afresh and unmaps it again, and the
   page faults and shadow writes of that are most of a small run's time.
   A freed block of that size is kept here, poisoned, and handed to the
   next request of exactly its size: a use after free still meets the
   poison, and a second free of a kept block is a finding. */
enum { KEPT_MAX = 16 };
enum : size_t { KEPT_FROM = (size_t)256 << 10 };

namespace {
struct KeptBlock {
    void *Block;
    size_t Size;
};
} // namespace

static KeptBlock Kept[KEPT_MAX];
static unsigned Kept_Count;
static pthread_mutex_t Kept_Lock = PTHREAD_MUTEX_INITIALIZER;

static int KeptIndex(const void *block)
{
    for (unsigned i = 0; i < Kept_Count; i++)
        if (Kept[i].Block == block)
            return (int)i;
    return -1;
}

static void *TakeKept(size_t size)
{
    void *block = nullptr;
    pthread_mutex_lock(&Kept_Lock);
    for (unsigned i = 0; i < Kept_Count; i++) {
        /* The sanitizer's allocator gives the size asked for; another
           may round it up. */
        if (Kept[i].Size >= size && Kept[i].Size - size <= size / 8) {
            block = Kept[i].Block;
            Kept[i] = Kept[--Kept_Count];
            break;
        }
    }
    pthread_mutex_unlock(&Kept_Lock);
    if (block)
        ASAN_UNPOISON_MEMORY_REGION(block, size);
    return block;
}

/* True when the block is kept now. */
static bool Keep(void *block)
{
    size_t size = malloc_usable_size(block);
    if (size < KEPT_FROM)
        return false;
    pthread_mutex_lock(&Kept_Lock);
    bool twice = KeptIndex(block) >= 0;
    bool kept = !twice && Kept_Count < KEPT_MAX;
    if (kept) {
        Kept[Kept_Count++] = KeptBlock{block, size};
        ASAN_POISON_MEMORY_REGION(block, size);
    }
    pthread_mutex_unlock(&Kept_Lock);
    if (twice)
        FuzzFail(__FILE__, __LINE__, "a block freed twice");
    return kept;
}

static void CheckNotKept(void *block)
{
    pthread_mutex_lock(&Kept_Lock);
    bool kept = KeptIndex(block) >= 0;
    pthread_mutex_unlock(&Kept_Lock);
    if (kept)
        FuzzFail(__FILE__, __LINE__, "a freed block reallocated");
}

extern "C" void *__wrap_malloc(size_t size)
{
    if (Refused(1, size))
        return nullptr;
    void *block = size >= KEPT_FROM ? TakeKept(size) : nullptr;
    return block ? block : __real_malloc(size);
}

extern "C" void *__wrap_calloc(size_t count, size_t size)
{
    return Refused(count, size) ? nullptr : __real_calloc(count, size);
}

extern "C" void *__wrap_realloc(void *block, size_t size)
{
    if (Refused(1, size))
        return nullptr;
    if (block)
        CheckNotKept(block);
    return __real_realloc(block, size);
}

extern "C" void __wrap_free(void *block)
{
    if (block && Keep(block))
        return;
    __real_free(block);
}
#endif

bool LimitAllocations(const uint8_t *data, size_t size)
{
    /* FNV-1a: any change of the input moves it in or out of the share. */
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; i++)
        hash = (hash ^ data[i]) * 16777619u;
    bool large = hash % LARGE_IMAGE_SHARE == 0;
    Allocation_Limit = large ? LARGE_IMAGE_LIMIT : SMALL_IMAGE_LIMIT;
    return large;
}

void LiftAllocationLimit(void) { Allocation_Limit = SIZE_MAX; }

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
 * Set-up
 *
 * A target that calls a step gives each input a run's own context
 * (test_run.h), whose messages go into memory or nowhere. A whole run as
 * the console tool makes it writes to whatever stdout and stderr point at
 * when it flushes: pointing them at /dev/null at the C level leaves file
 * descriptor 2 alone, so the fuzzer's and the sanitizers' reports still
 * reach the terminal.
 * ---------------------------------------------------------------------- */

static FILE *Quiet_Stream;

void FuzzSetUp(void)
{
    static bool done = false;
    if (done)
        return;
    done = true;

    LimitMemory();
    OpenThreadPool();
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
