/*
 * platform.h - the few things the core needs that standard C++ lacks. The
 * one file behind it is the only place of the core that calls the platform.
 */
#ifndef VORLAXE_PLATFORM_H
#define VORLAXE_PLATFORM_H

#include <cstdio>

/* True when the path names the very file that is open as 'file' (same
   device and file id), e.g. through a link or another spelling. */
bool PathIsOpenFile(const char *path, FILE *file);
/* True when the open file is a directory (which opens but cannot be read). */
bool OpenFileIsDirectory(FILE *file);
/* True where the file system compares names without regard to case. */
bool FileNamesIgnoreCase(void);
/* A hint that a large buffer about to be filled should get large pages
   where the system offers them: filling a 64 MiB image then takes a few
   hundred page faults instead of sixteen thousand. */
void AdviseLargePages(void *buffer, size_t length);

/* The length of a file name as the name limit counts it: its characters
   where the narrow code page is UTF-8 (Windows with the UTF-8 code page),
   else its bytes. */
size_t NameLength(const char *name);

/* The one lock of the core: the runs share the process-wide settings and
   state, so the library's calls from several threads take turns. */
void LockCore(void);
void UnlockCore(void);

#endif
