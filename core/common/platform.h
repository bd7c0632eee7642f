/*
 * platform.h - the few things the core needs that standard C++ lacks. The
 * one file behind it and output_file.cpp (files as a run needs them) are
 * the only places of the core that call the platform.
 */
#ifndef VORLAXE_PLATFORM_H
#define VORLAXE_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

/* True when the path names the very file that is open as 'file' (same
   device and file id), e.g. through a link or another spelling. */
bool PathIsOpenFile(const char *path, FILE *file);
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

/* The processors this process may run on (its CPU affinity); 1 where the
   core starts no threads. */
unsigned UsableProcessors(void);
/* Runs work(context, i) for each i below count, on threads of their own
   where they can be started and on the calling thread where not (also
   where the worker threads of other runs already take every processor:
   runs side by side share them); returns
   once every one has finished. Worker 0, and each one that gets no thread,
   runs on the calling thread only once every worker below it has finished:
   a worker may wait for those below it, never for one above.
   starts_left, for the tests: null, or how many more thread starts may
   succeed; each counts it down, and at 0 every start fails as where the
   system has no thread to give. */
void RunWorkers(unsigned count, void (*work)(void *context, unsigned index), void *context,
                unsigned *starts_left = nullptr);
/* The size of the open file when it is a regular one. */
bool RegularFileSize(FILE *file, uint64_t *size);
/* Up to size bytes of the open file from offset on (fewer only at its
   end), without moving its position or touching its buffer, from several
   threads at once; false on a read error. */
bool ReadFileAt(FILE *file, uint64_t offset, void *into, size_t size, size_t *got);
/* Writes size bytes at offset of a file open for writing into which its
   stream has written nothing yet (its position and buffer are left
   alone); false when not all of them could be written. */
bool WriteFileAt(FILE *file, uint64_t offset, const void *bytes, size_t size);
/* Moves the stream to a 64-bit offset; false where it cannot. */
bool SeekFile(FILE *file, uint64_t offset);
/* Gives the processor up for a moment, for a thread that waits on others. */
void PauseBriefly(void);
/* Lets another thread run now, for a wait that is usually short (a sleep
   lasts some 60 microseconds at least, more than a small chunk's work). */
void YieldBriefly(void);

#endif
