/*
 * output_file.cpp - the input opened only when it is a regular file, and
 * the output written into a temporary file that replaces it when complete.
 */
#include "output_file.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

/* The temporary file of the run in progress, for a signal handler that
   must remove it; null when there is none. The one piece of process-wide
   state here: a handler can reach nothing else. */
static std::atomic<const PathChar *> Active_Temporary{nullptr};

#if defined(__EMSCRIPTEN__)
/* The console tool on Node converts on a worker thread, and its signals
   reach the main thread, which cannot read this module's memory: every
   change of the name is handed to the host as it is made, and the host's
   handler waits while a file is made and named (what blocking the signals
   does natively). Where no host listens (the library) both do nothing. */
// clang-format off
EM_JS(void, TellHostActiveTemporary, (const char *name), {
    if (Module['onActiveTemporary']) Module['onActiveTemporary'](name ? UTF8ToString(name) : null);
});
EM_JS(void, HoldHostInterrupts, (int hold), {
    if (Module['holdInterrupts']) Module['holdInterrupts'](hold !== 0);
});
// clang-format on
#else
static void TellHostActiveTemporary(const PathChar *) {}
static void HoldHostInterrupts(int) {}
#endif

static void SetActiveTemporary(const PathChar *name)
{
    Active_Temporary.store(name);
    TellHostActiveTemporary(name);
}

/* 17 characters: longer than an output extension, and no dot after the
   first character, so it can never be the last component of an output
   name, whatever the input and the extension. */
static const char Temporary_Prefix[] = ".vorlaxe-";
enum { TEMPORARY_RANDOM_CHARS = 8, TEMPORARY_ATTEMPTS = 100 };

void InitOutputFile(OutputFile *out)
{
    out->File = nullptr;
    out->Final_Name[0] = 0;
    out->Temporary_Name[0] = 0;
    out->Prepared = false;
    out->In_Place = false;
    out->Existed = false;
    out->Mode = 0;
    out->Mode_Known = false;
    out->Null_Device = false;
}

/* Characters for the random part of a temporary name: a mix of the time,
   the process and the attempt, so runs that start together get other
   names (and a name that is taken is followed by another). */
static void FillRandomName(PathChar *at, uint64_t seed)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < TEMPORARY_RANDOM_CHARS; i++) {
        seed ^= seed >> 33;
        seed *= 0xff51afd7ed558ccdull;
        seed ^= seed >> 29;
        at[i] = (PathChar)alphabet[seed % 62];
    }
    at[TEMPORARY_RANDOM_CHARS] = 0;
}

/* Length of the folder part of path, its last separator included (0 when
   the path has none: the current folder). */
static size_t FolderLength(const PathChar *path)
{
    size_t folder = 0;
    for (size_t i = 0; path[i]; i++)
        if (path[i] == '/'
#if defined(_WIN32)
            || path[i] == '\\' || (i == 1 && path[i] == ':')
#endif
        )
            folder = i + 1;
    return folder;
}

/* The temporary name beside Final_Name with a fresh random part; false
   when it would not fit. */
static bool MakeTemporaryName(OutputFile *out, uint64_t seed)
{
    size_t folder = FolderLength(out->Final_Name);
    size_t prefix = sizeof Temporary_Prefix - 1;
    if (folder + prefix + TEMPORARY_RANDOM_CHARS + 1 > OUTPUT_PATH_SIZE)
        return false;
    memcpy(out->Temporary_Name, out->Final_Name, folder * sizeof(PathChar));
    for (size_t i = 0; i < prefix; i++)
        out->Temporary_Name[folder + i] = (PathChar)Temporary_Prefix[i];
    FillRandomName(out->Temporary_Name + folder + prefix, seed);
    return true;
}

static bool CreateTemporaryFile(OutputFile *out);

/* The last step of preparing: a temporary file beside the output, or,
   where the folder takes none but the output exists and can be written,
   the image written in place once complete. */
static bool UseTemporaryOrWriteInPlace(OutputFile *out)
{
    if (!CreateTemporaryFile(out)) {
        if (!out->Existed)
            return false;
        out->In_Place = true;
    }
    out->Prepared = true;
    return true;
}

#if defined(_WIN32)
/* ========================================================================
 * Windows
 * ====================================================================== */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

/* Names the core gets are in the ANSI code page, as fopen takes them. */
static bool Widen(const char *name, wchar_t *wide, int size)
{
    int n = MultiByteToWideChar(CP_ACP, 0, name, -1, wide, size);
    return n > 0;
}

static wchar_t Lower(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? (wchar_t)(c - L'A' + L'a') : c;
}

/* CON, PRN, AUX, NUL, COM0-9, LPT0-9 (and the superscript digits), CONIN$
   and CONOUT$ name devices in every folder and with any extension. */
static bool IsDeviceName(const wchar_t *path)
{
    const wchar_t *name = path + FolderLength(path);
    size_t length = 0;
    while (name[length] && name[length] != L'.' && name[length] != L':')
        length++;
    while (length && name[length - 1] == L' ')
        length--;
    wchar_t base[8];
    if (length == 0 || length >= 8)
        return false;
    for (size_t i = 0; i < length; i++)
        base[i] = Lower(name[i]);
    base[length] = 0;
    static const wchar_t *const devices[] = {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"};
    for (const wchar_t *device : devices)
        if (wcscmp(base, device) == 0)
            return true;
    if (length == 4 && (wcsncmp(base, L"com", 3) == 0 || wcsncmp(base, L"lpt", 3) == 0)) {
        wchar_t digit = base[3];
        return (digit >= L'0' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    }
    return false;
}

FILE *OpenRegularInputFile(const char *name)
{
    wchar_t wide[OUTPUT_PATH_SIZE];
    if (!Widen(name, wide, OUTPUT_PATH_SIZE) || IsDeviceName(wide))
        return nullptr;
    /* Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open. */
    HANDLE handle = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return nullptr;
    }
    int fd = _open_osfhandle((intptr_t)handle, _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE *file = _fdopen(fd, "rb");
    if (!file)
        _close(fd);
    return file;
}

/* A link (a reparse point) is replaced at its target; where the target
   cannot be found the name itself is replaced. */
static void ResolveLink(OutputFile *out)
{
    DWORD attributes = GetFileAttributesW(out->Final_Name);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return;
    HANDLE handle = CreateFileW(out->Final_Name, 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    wchar_t target[OUTPUT_PATH_SIZE];
    DWORD n = GetFinalPathNameByHandleW(handle, target, OUTPUT_PATH_SIZE,
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    if (n > 0 && n < OUTPUT_PATH_SIZE)
        memcpy(out->Final_Name, target, (n + 1) * sizeof(wchar_t));
}

/* Attributes a replacing file takes over; a new file gets those fopen gives. */
static const DWORD Kept_Attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

static bool CreateTemporaryFile(OutputFile *out)
{
    uint64_t seed = (uint64_t)GetTickCount64() * 0x9E3779B97F4A7C15ull ^
                    (uint64_t)GetCurrentProcessId() << 20 ^ (uint64_t)(uintptr_t)out;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; attempt++) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        if (!MakeTemporaryName(out,
                               seed ^ (uint64_t)now.QuadPart ^ ((uint64_t)(attempt + 1) << 40)))
            break;
        /* Delete sharing lets the console handler remove it while it is open. */
        handle = CreateFileW(out->Temporary_Name, GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        out->Temporary_Name[0] = 0;
        return false;
    }
    SetActiveTemporary(out->Temporary_Name);
    int fd = _open_osfhandle((intptr_t)handle, _O_WRONLY | _O_BINARY);
    out->File = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (!out->File) {
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(handle);
        DeleteFileW(out->Temporary_Name);
        SetActiveTemporary(nullptr);
        out->Temporary_Name[0] = 0;
        return false;
    }
    return true;
}

bool PrepareOutputFile(OutputFile *out, const char *name, const unsigned *)
{
    InitOutputFile(out);
    if (!Widen(name, out->Final_Name, OUTPUT_PATH_SIZE) || IsDeviceName(out->Final_Name))
        return false;
    ResolveLink(out);
    DWORD attributes = GetFileAttributesW(out->Final_Name);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return false;
        /* Opened for writing as fopen would (without truncating it): a
           read-only or locked output is refused here, as it always was. */
        HANDLE handle = CreateFileW(out->Final_Name, GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return false;
        bool disk = GetFileType(handle) == FILE_TYPE_DISK;
        CloseHandle(handle);
        if (!disk)
            return false;
        out->Existed = true;
        out->Mode = attributes & Kept_Attributes;
    } else {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            return false;
    }
    return UseTemporaryOrWriteInPlace(out);
}

static FILE *OpenForWriting(const PathChar *path) { return _wfopen(path, L"wb"); }

/* The attributes (hidden cleared) go with the file before it takes the
   output's name. */
static void GiveOutputMode(OutputFile *, FILE *) {}

static bool MoveOverOutput(OutputFile *out)
{
    DWORD attributes = out->Existed ? out->Mode : FILE_ATTRIBUTE_ARCHIVE;
    SetFileAttributesW(out->Temporary_Name, attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
    return MoveFileExW(out->Temporary_Name, out->Final_Name, MOVEFILE_REPLACE_EXISTING) != 0;
}

static void RemovePath(const PathChar *path) { DeleteFileW(path); }

/* A Windows process has no file-size limit. */
static bool FileSizeAllowed(uint64_t) { return true; }
/* NUL names the null device in every folder and with any extension, and
   so do other spellings (NUL.txt, x\nul): only the name itself is taken
   for it, so that a name meant as a file never silently writes nothing. */
static bool IsNullDeviceName(const wchar_t *name)
{
    if (wcsncmp(name, L"\\\\.\\", 4) == 0)
        name += 4;
    return Lower(name[0]) == L'n' && Lower(name[1]) == L'u' && Lower(name[2]) == L'l' &&
           name[3] == 0;
}

static FILE *OpenNullDevice(const char *name)
{
    wchar_t wide[OUTPUT_PATH_SIZE];
    if (!Widen(name, wide, OUTPUT_PATH_SIZE) || !IsNullDeviceName(wide))
        return nullptr;
    HANDLE handle = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    int fd = GetFileType(handle) == FILE_TYPE_CHAR
                 ? _open_osfhandle((intptr_t)handle, _O_WRONLY | _O_BINARY)
                 : -1;
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE *file = _fdopen(fd, "wb");
    if (!file)
        _close(fd);
    return file;
}

#else
/* ========================================================================
 * POSIX
 * ====================================================================== */
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

FILE *OpenRegularInputFile(const char *name)
{
    /* Decided before opening where possible: opening a device can do
       something (a tape rewinds). Non-blocking, so a FIFO that turns up in
       between does not wait for a writer. */
    struct stat info;
    if (stat(name, &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *file = fdopen(fd, "rb");
    if (!file)
        close(fd);
    return file;
}

/* Follows a chain of symbolic links to the file it ends at, which need not
   exist (a dangling link gets its target created). False on a loop or a
   path too long. */
static bool ResolveLinks(const char *name, char *resolved)
{
    size_t length = strlen(name);
    if (length >= OUTPUT_PATH_SIZE)
        return false;
    memcpy(resolved, name, length + 1);
    for (int hops = 0; hops < 40; hops++) {
        struct stat info;
        if (lstat(resolved, &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        char target[OUTPUT_PATH_SIZE];
        ssize_t n = readlink(resolved, target, sizeof target);
        if (n <= 0 || (size_t)n >= sizeof target)
            return false;
        target[n] = 0;
        size_t folder = target[0] == '/' ? 0 : FolderLength(resolved);
        if (folder + (size_t)n >= OUTPUT_PATH_SIZE)
            return false;
        memcpy(resolved + folder, target, (size_t)n + 1);
    }
    return false;
}

static bool CreateAndPublishTemporaryFile(OutputFile *out)
{
    int fd = -1;
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; attempt++) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        uint64_t seed = (uint64_t)now.tv_nsec * 0x9E3779B97F4A7C15ull ^ (uint64_t)now.tv_sec << 32 ^
                        (uint64_t)getpid() << 12 ^ (uint64_t)(uintptr_t)out;
        if (!MakeTemporaryName(out, seed + 0x632BE59BD9B4E019ull * (uint64_t)(attempt + 1)))
            break;
        /* Only the owner's until the commit gives it the output's bits:
           another user who opened it now could read the image after that.
           Where those are not known, 0666: the umask (and a default ACL)
           give what fopen would. */
        fd = open(out->Temporary_Name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  out->Mode_Known ? 0600 : 0666);
        if (fd >= 0 || errno != EEXIST)
            break;
    }
    if (fd < 0) {
        out->Temporary_Name[0] = 0;
        return false;
    }
    SetActiveTemporary(out->Temporary_Name);
    out->File = fdopen(fd, "wb");
    if (!out->File) {
        close(fd);
        unlink(out->Temporary_Name);
        SetActiveTemporary(nullptr);
        out->Temporary_Name[0] = 0;
        return false;
    }
    return true;
}

static bool CreateTemporaryFile(OutputFile *out)
{
    /* The interrupting signals wait while the file is made and its name
       published: one that came right as open() returned would otherwise
       find no name to remove, and the file would outlive the run. */
    sigset_t interrupts, before;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigaddset(&interrupts, SIGHUP);
    sigaddset(&interrupts, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &interrupts, &before);
    HoldHostInterrupts(1);
    bool made = CreateAndPublishTemporaryFile(out);
    HoldHostInterrupts(0);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return made;
}

/* The bits fopen gives a new file: 0666 less the umask. Read where the
   system shows the umask (Linux), so that it never changes; elsewhere set
   and put back, through a mask that can only narrow what another thread
   creates in that moment. False where it cannot be known: the
   WebAssembly build's umask is a stand-in of its own, not the system's
   (whose files it writes through Node). */
static bool NewFileMode(unsigned *mode)
{
    unsigned mask = 0;
    bool known = false;
    if (FILE *status = fopen("/proc/self/status", "re")) {
        char line[256];
        while (!known && fgets(line, sizeof line, status))
            known = sscanf(line, "Umask: %o", &mask) == 1;
        fclose(status);
    }
#if !defined(__EMSCRIPTEN__)
    if (!known) {
        mode_t was = umask(077);
        umask(was);
        mask = (unsigned)was;
        known = true;
    }
#endif
    *mode = 0666u & ~mask;
    return known;
}

bool PrepareOutputFile(OutputFile *out, const char *name, const unsigned *umask)
{
    InitOutputFile(out);
    if (!ResolveLinks(name, out->Final_Name))
        return false;
    struct stat info;
    if (stat(out->Final_Name, &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return false;
        /* Opened for writing as fopen would, but not truncated: a read-only
           output is refused here, as it always was. */
        int fd = open(out->Final_Name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return false;
        close(fd);
        out->Existed = true;
        out->Mode = (unsigned)(info.st_mode & 07777);
        out->Mode_Known = true;
    } else if (errno != ENOENT) {
        return false;
    } else if (umask) {
        out->Mode = 0666u & ~*umask;
        out->Mode_Known = true;
    } else {
        out->Mode_Known = NewFileMode(&out->Mode);
    }
    return UseTemporaryOrWriteInPlace(out);
}

static FILE *OpenForWriting(const PathChar *path) { return fopen(path, "wb"); }

/* The bits of the replaced file, or a new file's; a file system without
   them (FAT) keeps its own, which is no reason to fail. */
static void GiveOutputMode(OutputFile *out, FILE *file)
{
    if (out->Mode_Known)
        (void)fchmod(fileno(file), (mode_t)out->Mode);
}

static bool MoveOverOutput(OutputFile *out)
{
    return rename(out->Temporary_Name, out->Final_Name) == 0;
}

static void RemovePath(const PathChar *path) { unlink(path); }

#if defined(__EMSCRIPTEN__)
/* The runtime's getrlimit is a stand-in that knows no limit: the soft
   limit is read where Linux shows it for the process (Node's own); where
   it shows none, none is known. */
static bool FileSizeAllowed(uint64_t size)
{
    FILE *limits = fopen("/proc/self/limits", "re");
    if (!limits)
        return true;
    bool allowed = true;
    char line[256];
    while (fgets(line, sizeof line, limits)) {
        unsigned long long soft;
        if (strncmp(line, "Max file size", 13) != 0)
            continue;
        if (sscanf(line + 13, "%llu", &soft) == 1) /* else "unlimited" */
            allowed = size <= soft;
        break;
    }
    fclose(limits);
    return allowed;
}
#else
/* A file may grow to the soft limit, not a byte past it. */
static bool FileSizeAllowed(uint64_t size)
{
    struct rlimit limit;
    return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           size <= (uint64_t)limit.rlim_cur;
}
#endif
/* The null device is what /dev/null is, a character device of its device
   number: a link to it is the null device too, and no other device (a
   terminal, /dev/full, /dev/zero) or file passes for it by its name. */
static bool IsNullDevice(const struct stat *info)
{
    struct stat null_info;
    return S_ISCHR(info->st_mode) && stat("/dev/null", &null_info) == 0 &&
           S_ISCHR(null_info.st_mode) && info->st_rdev == null_info.st_rdev;
}

static FILE *OpenNullDevice(const char *name)
{
    /* Decided before opening, as for the input (opening some devices does
       something), and again on what was opened. */
    struct stat info;
    if (stat(name, &info) != 0 || !IsNullDevice(&info))
        return nullptr;
    int fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (fstat(fd, &info) != 0 || !IsNullDevice(&info)) {
        close(fd);
        return nullptr;
    }
    FILE *file = fdopen(fd, "wb");
    if (!file)
        close(fd);
    return file;
}
#endif

/* ========================================================================
 * Both
 * ====================================================================== */

bool ImageFitsInPlace(const OutputFile *out, uint64_t size)
{
    return !out->In_Place || FileSizeAllowed(size);
}

FILE *OutputStream(OutputFile *out)
{
    if (out->Prepared && out->In_Place && !out->File) {
        /* From here a kill leaves a partial output: the handler removes it.
           The host's handler sees the output untouched and not named, or
           truncated and named. */
        HoldHostInterrupts(1);
        SetActiveTemporary(out->Final_Name);
        out->File = OpenForWriting(out->Final_Name);
        if (!out->File)
            SetActiveTemporary(nullptr);
        HoldHostInterrupts(0);
    }
    return out->File;
}

bool PrepareNullDeviceOutput(OutputFile *out, const char *name)
{
    InitOutputFile(out);
    out->File = OpenNullDevice(name);
    out->Null_Device = out->Prepared = out->File != nullptr;
    return out->Null_Device;
}

bool CommitOutputFile(OutputFile *out)
{
    if (!out->Prepared)
        return false;
    if (out->Null_Device) { /* nothing to move, and nothing to remove */
        bool closed = fclose(out->File) == 0;
        out->File = nullptr;
        out->Prepared = false;
        return closed;
    }
    FILE *file = OutputStream(out);
    bool ok = file != nullptr;
    if (ok && !out->In_Place)
        GiveOutputMode(out, file);
    if (file && fclose(file) != 0) /* a full disk often shows only here */
        ok = false;
    out->File = nullptr;
    if (!out->In_Place) {
        if (ok)
            ok = MoveOverOutput(out);
        if (!ok)
            RemovePath(out->Temporary_Name);
    } else if (!ok) {
        RemovePath(out->Final_Name);
    }
    SetActiveTemporary(nullptr);
    out->Temporary_Name[0] = 0;
    out->Prepared = false;
    return ok;
}

void DiscardOutputFile(OutputFile *out)
{
    bool writing_in_place = out->In_Place && out->File;
    if (out->File) {
        fclose(out->File);
        out->File = nullptr;
    }
    if (out->Temporary_Name[0])
        RemovePath(out->Temporary_Name);
    else if (writing_in_place)
        RemovePath(out->Final_Name); /* truncated already: no partial image that looks fresh */
    SetActiveTemporary(nullptr);
    out->Temporary_Name[0] = 0;
    out->Prepared = false;
}

void RemoveActiveTemporaryFile(void)
{
    const PathChar *name = Active_Temporary.load();
    if (name)
        RemovePath(name);
}

StreamRead ReadWholeStream(FILE *stream, unsigned char **bytes, size_t *size)
{
    size_t capacity = (size_t)64 << 10, used = 0;
    unsigned char *buffer = (unsigned char *)malloc(capacity);
    for (;;) {
        if (!buffer)
            return STREAM_NO_MEMORY;
        used += fread(buffer + used, 1, capacity - used, stream);
        if (used < capacity)
            break;
        unsigned char *grown = capacity <= SIZE_MAX / 2
                                   ? (unsigned char *)realloc(buffer, capacity * 2)
                                   : nullptr;
        if (!grown)
            free(buffer);
        buffer = grown;
        capacity *= 2;
    }
    if (ferror(stream)) {
        free(buffer);
        return STREAM_FAILED;
    }
    *bytes = buffer;
    *size = used;
    return STREAM_READ;
}
