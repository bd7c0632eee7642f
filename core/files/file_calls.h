/*
 * file_calls.h - the calls on open files behind the run's file table
 * (SystemFiles): with output_file.cpp the places of the programs' part of
 * the core (core/files/) that call the platform.
 */
#ifndef VORLAXE_FILE_CALLS_H
#define VORLAXE_FILE_CALLS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

/* True when the path names the very file that is open as 'file' (same
   device and file id), e.g. through a link or another spelling. */
bool PathIsOpenFile(const char *path, FILE *file);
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

#endif
