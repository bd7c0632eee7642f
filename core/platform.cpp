/*
 * platform.cpp - the core's only platform calls: file identity, the case
 * rule of file names, the large-page hint for the image and the core's lock.
 */
#include "platform.h"

#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

// Compiles one of two sets of the same functions, Win32 or POSIX, so callers need no conditionals.
// File identity is decided by the ids the system reports, not by path text, and a failed query
// counts as a different file. The only state kept between calls is Core_Lock, which the thread
// that took it must release.
bool PathIsOpenFile(const char *path, FILE *file)
{
    HANDLE open_handle = (HANDLE)_get_osfhandle(_fileno(file));
    // Access 0 asks only for metadata, and the backup flag lets a directory be opened too.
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
    // Only the handle opened here is closed; open_handle still belongs to file.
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

static SRWLOCK Core_Lock = SRWLOCK_INIT;
void LockCore(void) { AcquireSRWLockExclusive(&Core_Lock); }
void UnlockCore(void) { ReleaseSRWLockExclusive(&Core_Lock); }

#else
#include <cstdint>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>

bool PathIsOpenFile(const char *path, FILE *file)
{
    struct stat open_info, path_info;
    // stat follows symbolic links, so a link compares as its target.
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
    // Start rounds up and end rounds down: a buffer at 0x300000 of 0x600000 bytes gives 0x400000
    // to 0x800000.
    uintptr_t start = ((uintptr_t)buffer + large - 1) & ~(large - 1);
    uintptr_t end = ((uintptr_t)buffer + length) & ~(large - 1);
    // A small buffer may hold no whole large page; end - start could then wrap.
    if (end > start)
        madvise((void *)start, end - start, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)length;
#endif
}
size_t NameLength(const char *name) { return strlen(name); }

// Not recursive: a thread holding it must not call LockCore again.
static pthread_mutex_t Core_Lock = PTHREAD_MUTEX_INITIALIZER;
void LockCore(void) { pthread_mutex_lock(&Core_Lock); }
void UnlockCore(void) { pthread_mutex_unlock(&Core_Lock); }
#endif
