/*
 * output_file.h - files as a conversion needs them: an input that is a
 * regular file and is opened without blocking, and an output that is
 * replaced only by a complete image.
 *
 * The image goes into a new temporary file beside the output (beside a
 * symbolic link's target, so links keep pointing where they did), which is
 * renamed over the output once the image is complete. Until then any
 * existing output stays byte for byte as it was; a failed run only removes
 * its temporary file. When the folder cannot take a new file but the
 * existing output can be written, the image is written over the output in
 * place, and only when it is complete and the process may make a file that
 * large (its file-size limit).
 *
 * Like file_calls.cpp, output_file.cpp is a place where the programs' part
 * of the core calls the platform (POSIX, or Win32 with MoveFileExW); the
 * run reaches both through its file table (SystemFiles, files.h).
 */
#ifndef VORLAXE_OUTPUT_FILE_H
#define VORLAXE_OUTPUT_FILE_H

#include <cstdint>
#include <cstdio>

#include "file_access.h"

#if defined(_WIN32)
typedef wchar_t PathChar;
#else
typedef char PathChar;
#endif

/* Room for a resolved output path (a link's target can be long). */
enum { OUTPUT_PATH_SIZE = 4096 };

struct OutputFile {
    /* The temporary file, or in place the output while it is written; else null. */
    FILE *File;
    /* The file the image replaces: the output, or the target of its link. */
    PathChar Final_Name[OUTPUT_PATH_SIZE];
    /* The temporary file beside it; empty when there is none. */
    PathChar Temporary_Name[OUTPUT_PATH_SIZE];
    bool Prepared; /* between PrepareOutputFile and Commit/Discard */
    bool In_Place; /* no temporary file: the image is written over Final_Name at the end */
    bool Existed;  /* Final_Name existed when the output was prepared */
    /* The permission bits the output gets: Final_Name's, or a new file's
       (POSIX); the attributes Final_Name had (Windows). */
    unsigned Mode;
    bool Mode_Known; /* POSIX: Mode is given at the commit, and until then the file is 0600 */
    /* The output is the null device, written to directly: no temporary
       file, no rename, no mode, nothing ever removed. */
    bool Null_Device;
};

/* Nothing prepared, nothing open. */
void InitOutputFile(OutputFile *out);

/* Opens name for reading in binary mode when it is a regular file (on
   Windows: a disk file that is no device name such as CON or NUL.txt).
   Never blocks, not even on a FIFO without a writer. Null when the file
   cannot be opened or is something else (directory, device, FIFO, socket). */
FILE *OpenRegularInputFile(const char *name);

/* Gets the output named name ready at the start of a run: refuses what
   opening for writing would refuse (an output that exists and cannot be
   written, a folder where no file can be made), refuses an existing name
   that is not a regular file or a link to one, and creates the temporary
   file. Nothing existing is changed. False: the output cannot be opened.
   umask: the process's, where the caller knows it; null, it is read from
   the system when a new output's bits need it (POSIX). */
bool PrepareOutputFile(OutputFile *out, const char *name, const unsigned *umask = nullptr);

/* False when the image, size bytes with its block fill, is to be written
   in place and would pass the process's file-size limit (ulimit -f): the
   write would fail part way, the output already truncated. Nothing is
   touched. */
bool ImageFitsInPlace(const OutputFile *out, uint64_t size);

/* The stream the image is written to: the temporary file, or in place the
   output itself, truncated only now. Null when it cannot be opened. */
FILE *OutputStream(OutputFile *out);

/* Closes the stream and puts the complete image in place: permission bits
   of the file it replaces (a new file has 0666 less the umask; until now
   the temporary file was the owner's only), then the rename over the
   output. False when a write, the close or the rename
   failed; nothing of the new image is left then and the old output is as
   it was (in place, the partly written output is removed). */
bool CommitOutputFile(OutputFile *out);

/* Closes the stream and removes the temporary file, if any; the old output
   is not touched. Safe at any point and more than once. */
void DiscardOutputFile(OutputFile *out);

/* Gets an output named name ready when it is the null device, and only
   then (false: anything else, left to PrepareOutputFile): POSIX, the
   character device of /dev/null's device number, under any name (a link
   to it too); Windows, the name NUL in any case, or \\.\NUL. It is opened
   for writing as it is, with nothing made beside it. */
bool PrepareNullDeviceOutput(OutputFile *out, const char *name);

/* Reads stream to its end into memory (malloc'ed, *bytes for the caller
   to free; not NUL-terminated). */
StreamRead ReadWholeStream(FILE *stream, unsigned char **bytes, size_t *size);

/* For a signal handler: removes the temporary file of the run in progress
   (or the output while it is written in place), if there is one. Uses
   nothing but async-signal-safe calls. */
void RemoveActiveTemporaryFile(void);

#endif
