/*
 * platform.cpp - the library's only platform calls: the case rule and
 * length of file names, the large-page hint for the image, and the threads
 * of the reader's parallel passes and of the image's pad fill.
 */
#include "platform.h"

#include <atomic>
#include <cstring>

namespace {
/* What a worker thread is started with. */
struct WorkerStart {
    void (*Work)(void *, unsigned);
    void *Context;
    unsigned Index;
};
} // namespace

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

typedef HANDLE WorkerThread;

bool FileNamesIgnoreCase(void) { return true; }

/* Large pages need a privilege on Windows: no hint. */
void AdviseLargePages(void *, size_t) {}

size_t NameLength(const char *name)
{
    size_t length = 0;
    if (GetACP() != CP_UTF8)
        return strlen(name);
    for (; *name; name++)
        length += ((unsigned char)*name & 0xC0) != 0x80; /* not a continuation byte */
    return length;
}

unsigned UsableProcessors(void)
{
    DWORD_PTR process, system;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
        return 1;
    unsigned count = 0;
    for (; process; process &= process - 1)
        count++;
    return count;
}

/* Through _beginthreadex, not CreateThread: the work calls the C runtime
   (malloc, memchr), which keeps data of its own for each thread. */
static unsigned __stdcall RunWorker(void *start)
{
    const WorkerStart *s = (const WorkerStart *)start;
    s->Work(s->Context, s->Index);
    return 0;
}

static bool StartWorker(WorkerThread *thread, WorkerStart *start)
{
    *thread = (HANDLE)_beginthreadex(nullptr, 0, RunWorker, start, 0, nullptr);
    return *thread != nullptr;
}

static void JoinWorker(WorkerThread thread)
{
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

void PauseBriefly(void) { Sleep(0); }

void YieldBriefly(void) { SwitchToThread(); }

#else
#include <cstdint>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

typedef pthread_t WorkerThread;

#include <cerrno>
#include <ctime>

bool FileNamesIgnoreCase(void) { return false; }

void AdviseLargePages(void *buffer, size_t length)
{
#if defined(MADV_HUGEPAGE)
    /* Only whole 2 MiB pages inside the buffer can be large ones. */
    const uintptr_t large = (uintptr_t)2 << 20;
    uintptr_t start = ((uintptr_t)buffer + large - 1) & ~(large - 1);
    uintptr_t end = ((uintptr_t)buffer + length) & ~(large - 1);
    if (end > start)
        madvise((void *)start, end - start, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)length;
#endif
}
size_t NameLength(const char *name) { return strlen(name); }

unsigned UsableProcessors(void)
{
#if defined(__EMSCRIPTEN__)
    return 1;
#elif defined(CPU_COUNT)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return (unsigned)CPU_COUNT(&set);
    return 1;
#else
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? (unsigned)online : 1;
#endif
}

static void *RunWorker(void *start)
{
    const WorkerStart *s = (const WorkerStart *)start;
    s->Work(s->Context, s->Index);
    return nullptr;
}

static bool StartWorker(WorkerThread *thread, WorkerStart *start)
{
    return pthread_create(thread, nullptr, RunWorker, start) == 0;
}

static void JoinWorker(WorkerThread thread) { pthread_join(thread, nullptr); }

void PauseBriefly(void)
{
    struct timespec pause = {0, 20000};
    nanosleep(&pause, nullptr);
}

void YieldBriefly(void) { sched_yield(); }
#endif

/* Worker threads running, across every run of the process. Runs side by
   side (the library's callers) share the processors: each run starts a
   thread a processor when it is alone, and where others already keep
   them busy its workers run on its own thread instead of crowding them
   (eight runs of sixteen threads each on sixteen processors took half as
   long again as the same runs one after another). A count that guards a
   platform resource, the processors, as a lock would. */
static std::atomic<unsigned> Busy_Workers{0};

/* One of the processors for a worker thread; false when all are taken. */
static bool TakeProcessor(unsigned processors)
{
    unsigned busy = Busy_Workers.load(std::memory_order_relaxed);
    while (busy < processors)
        if (Busy_Workers.compare_exchange_weak(busy, busy + 1, std::memory_order_relaxed))
            return true;
    return false;
}

void RunWorkers(unsigned count, void (*work)(void *, unsigned), void *context,
                unsigned *starts_left)
{
    const unsigned processors = UsableProcessors();
    enum { MOST = 256 };
    WorkerThread threads[MOST];
    WorkerStart starts[MOST];
    bool started[MOST];
    for (unsigned base = 0; base < count; base += MOST) {
        unsigned n = count - base < (unsigned)MOST ? count - base : (unsigned)MOST;
        /* The first one runs on this thread: one thread fewer to start. */
        for (unsigned i = 1; i < n; i++) {
            starts[i] = WorkerStart{work, context, base + i};
            bool allowed = !starts_left || *starts_left > 0;
            if (allowed && !TakeProcessor(processors)) {
                started[i] = false;
                continue;
            }
            if (allowed && starts_left)
                --*starts_left;
            started[i] = allowed && StartWorker(&threads[i], &starts[i]);
            if (allowed && !started[i])
                Busy_Workers.fetch_sub(1, std::memory_order_relaxed);
        }
        work(context, base);
        for (unsigned i = 1; i < n; i++) {
            if (started[i]) {
                JoinWorker(threads[i]);
                Busy_Workers.fetch_sub(1, std::memory_order_relaxed);
            } else { /* no thread to be had: the same work, here */
                work(context, base + i);
            }
        }
    }
}

namespace {
struct FillParts {
    uint8_t *Bytes;
    size_t Length;
    unsigned Parts;
    int Value;
};
} // namespace

static void FillPart(void *context, unsigned index)
{
    const FillParts *fill = (const FillParts *)context;
    size_t begin = fill->Length * index / fill->Parts;
    size_t end = fill->Length * (index + 1) / fill->Parts;
    memset(fill->Bytes + begin, fill->Value, end - begin);
}

void FillSideBySide(void *bytes, size_t length, int value, unsigned *starts_left)
{
    const size_t part_min = (size_t)4 << 20;
    unsigned parts = UsableProcessors();
    if (length / part_min < parts)
        parts = (unsigned)(length / part_min);
    if (parts < 2) {
        memset(bytes, value, length);
        return;
    }
    FillParts fill = {(uint8_t *)bytes, length, parts, value};
    RunWorkers(parts, FillPart, &fill, starts_left);
}
