/*
 * platform.h - the few things the core needs that standard C++ lacks: the
 * case rule and length of file names, the large-page hint for the image,
 * and the worker threads. The one file behind it is the only place of the
 * library that calls the platform; the calls on files are the programs'
 * (core/files/), which hand the run a table of them (file_access.h).
 */
#ifndef VORLAXE_PLATFORM_H
#define VORLAXE_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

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
/* Fills length bytes with value, a large buffer in parts side by side:
   the system clears each new page as the fill first touches it, and that
   clearing then runs on every processor at once. starts_left as for
   RunWorkers. */
void FillSideBySide(void *bytes, size_t length, int value, unsigned *starts_left = nullptr);
/* Gives the processor up for a moment, for a thread that waits on others. */
void PauseBriefly(void);
/* Lets another thread run now, for a wait that is usually short (a sleep
   lasts some 60 microseconds at least, more than a small chunk's work). */
void YieldBriefly(void);

#endif
