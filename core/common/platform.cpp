/*
 * platform.cpp - the core's only platform calls: file identity, the case
 * rule of file names, the large-page hint for the image, and the threads
 * and positional reads of the reader's parallel passes.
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

bool PathIsOpenFile(const char *path, FILE *file)
{
    HANDLE open_handle = (HANDLE)_get_osfhandle(_fileno(file));
    HANDLE other = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE || open_handle == INVALID_HANDLE_VALUE) {
        if (other != INVALID_HANDLE_VALUE)
            CloseHandle(other);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = GetFileInformationByHandle(open_handle, &a) &&
                GetFileInformationByHandle(other, &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(other);
    return same;
}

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

bool RegularFileSize(FILE *file, uint64_t *size)
{
    HANDLE handle = (HANDLE)_get_osfhandle(_fileno(file));
    LARGE_INTEGER length;
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileSizeEx(handle, &length) || length.QuadPart < 0)
        return false;
    *size = (uint64_t)length.QuadPart;
    return true;
}

/* The reads go through the FILE's own handle, one at a time, each putting
   the handle's file pointer back where it found it. The serial reader
   that takes over where a chunk gives up goes on from the FILE's position
   without a seek, and that position is the handle's pointer less what the
   FILE holds in its buffer: a pointer left where a chunk stopped would
   hand it bytes from there. Taking turns costs little: the system does
   one read at a time on a handle opened for synchronous reads anyway,
   and a handle opened anew for each read (ReOpenFile) made a large input
   slower than the serial reader under Wine. The lock guards that file
   pointer, the one platform resource the runs share; one lock for every
   handle, since a run reads one file (and the library's runs none). */
static SRWLOCK Read_At_Lock = SRWLOCK_INIT;

/* Moves the handle's file pointer to offset, noting in *was where it
   stood. */
static bool MovePointerTo(HANDLE handle, uint64_t offset, LARGE_INTEGER *was)
{
    LARGE_INTEGER zero, at;
    zero.QuadPart = 0;
    at.QuadPart = (LONGLONG)offset;
    return SetFilePointerEx(handle, zero, was, FILE_CURRENT) &&
           SetFilePointerEx(handle, at, nullptr, FILE_BEGIN);
}

bool ReadFileAt(FILE *file, uint64_t offset, void *into, size_t size, size_t *got)
{
    *got = 0;
    HANDLE handle = (HANDLE)_get_osfhandle(_fileno(file));
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    AcquireSRWLockExclusive(&Read_At_Lock);
    LARGE_INTEGER was;
    bool moved = MovePointerTo(handle, offset, &was);
    bool read = moved;
    size_t done = 0;
    while (read && done < size) {
        DWORD want = size - done < ((size_t)1 << 30) ? (DWORD)(size - done) : (DWORD)1 << 30;
        DWORD n = 0;
        read = ReadFile(handle, (char *)into + done, want, &n, nullptr) != 0;
        done += n;
        if (n == 0) /* the end of the file */
            break;
    }
    if (moved && !SetFilePointerEx(handle, was, nullptr, FILE_BEGIN))
        read = false;
    ReleaseSRWLockExclusive(&Read_At_Lock);
    *got = done;
    return read;
}

/* Through the stream's handle, its file pointer put back afterwards for
   the same reason as in ReadFileAt: the stream goes on from there. */
bool WriteFileAt(FILE *file, uint64_t offset, const void *bytes, size_t size)
{
    HANDLE handle = (HANDLE)_get_osfhandle(_fileno(file));
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER was;
    if (!MovePointerTo(handle, offset, &was))
        return false;
    bool written = true;
    for (size_t done = 0; written && done < size;) {
        DWORD want = size - done < ((size_t)1 << 30) ? (DWORD)(size - done) : (DWORD)1 << 30;
        DWORD n = 0;
        written = WriteFile(handle, (const char *)bytes + done, want, &n, nullptr) && n == want;
        done += n;
    }
    return SetFilePointerEx(handle, was, nullptr, FILE_BEGIN) && written;
}

bool SeekFile(FILE *file, uint64_t offset)
{
    return offset <= (uint64_t)INT64_MAX && _fseeki64(file, (__int64)offset, SEEK_SET) == 0;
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

bool PathIsOpenFile(const char *path, FILE *file)
{
    struct stat open_info, path_info;
    if (fstat(fileno(file), &open_info) != 0 || stat(path, &path_info) != 0)
        return false;
    return open_info.st_dev == path_info.st_dev && open_info.st_ino == path_info.st_ino;
}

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

bool RegularFileSize(FILE *file, uint64_t *size)
{
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0)
        return false;
    *size = (uint64_t)info.st_size;
    return true;
}

bool ReadFileAt(FILE *file, uint64_t offset, void *into, size_t size, size_t *got)
{
    int fd = fileno(file);
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, (char *)into + done, size - done, (off_t)(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *got = done;
            return false;
        }
        if (n == 0)
            break;
        done += (size_t)n;
    }
    *got = done;
    return true;
}

bool WriteFileAt(FILE *file, uint64_t offset, const void *bytes, size_t size)
{
    int fd = fileno(file);
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, (const char *)bytes + done, size - done, (off_t)(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

bool SeekFile(FILE *file, uint64_t offset)
{
    return offset <= (uint64_t)INT64_MAX && fseeko(file, (off_t)offset, SEEK_SET) == 0;
}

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
