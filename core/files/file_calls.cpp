/*
 * file_calls.cpp - the calls on open files that the run makes through its
 * file table (SystemFiles, file_run.cpp): file identity, a regular file's
 * size, and the positional reads and writes of the parallel passes and of
 * the image written early.
 */
#include "file_calls.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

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

#else
#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>

bool PathIsOpenFile(const char *path, FILE *file)
{
    struct stat open_info, path_info;
    if (fstat(fileno(file), &open_info) != 0 || stat(path, &path_info) != 0)
        return false;
    return open_info.st_dev == path_info.st_dev && open_info.st_ino == path_info.st_ino;
}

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

#endif
