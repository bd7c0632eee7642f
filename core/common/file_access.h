/*
 * file_access.h - what a run needs of the system's files, as a table that
 * the program converting files supplies (SystemFiles in core/files/, which
 * the console tool, its npm build and the window program link). The core
 * reaches files only through it: the library, whose runs read bytes in
 * memory and hand the image back, has no table and opens, renames and
 * removes nothing. A stream the table opened is then read and written
 * with standard C (fread, fwrite).
 */
#ifndef VORLAXE_FILE_ACCESS_H
#define VORLAXE_FILE_ACCESS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

/* The output as the files side keeps it (a temporary file renamed over
   the output when the image is complete); the core only hands it back. */
struct OutputFile;

/* How reading a stream to its end went. */
enum StreamRead { STREAM_READ, STREAM_NO_MEMORY, STREAM_FAILED };

struct FileAccess {
    /* The input: a regular file opened for reading in binary mode without
       blocking; null when it cannot be opened or is something else. */
    FILE *(*Open_Input)(const char *name);
    /* The answer to a prompt: a line of standard input (with its line
       end, as fgets leaves it); false at its end. */
    bool (*Read_Line)(char *line, int size);
    /* Standard input read to its end (malloc'ed, for the caller to free). */
    StreamRead (*Read_Standard_Input)(unsigned char **bytes, size_t *size);
    /* The size of the open file when it is a regular one. */
    bool (*Regular_Size)(FILE *file, uint64_t *size);
    /* Up to size bytes of the open file from offset on (fewer only at its
       end), without moving its position, from several threads at once;
       false on a read error. */
    bool (*Read_At)(FILE *file, uint64_t offset, void *into, size_t size, size_t *got);
    /* True when path names the very file that is open as file. */
    bool (*Is_Open_File)(const char *path, FILE *file);

    /* An output with nothing prepared; null without the memory for it.
       Free_Output discards what is prepared (as Discard) and frees it. */
    OutputFile *(*New_Output)(void);
    void (*Free_Output)(OutputFile *out);
    /* The output named name made ready: when it is the null device (and
       only then), or as a temporary file beside it (output_file.h). */
    bool (*Prepare_Null_Device)(OutputFile *out, const char *name);
    bool (*Prepare)(OutputFile *out, const char *name, const unsigned *umask);
    /* The image may go into the prepared output while pass 2 still reads:
       it is a temporary file (not the output written in place, nor the
       null device). Write_At writes there at an offset; false when not all
       of it could be written. */
    bool (*Writes_Early)(const OutputFile *out);
    bool (*Write_At)(OutputFile *out, uint64_t offset, const void *bytes, size_t size);
    /* False when an image of size bytes written in place would pass the
       process's file-size limit. */
    bool (*Fits)(const OutputFile *out, uint64_t size);
    /* The stream the image is written to; null when it cannot be opened. */
    FILE *(*Stream)(OutputFile *out);
    /* Moves a stream to a 64-bit offset; false where it cannot. */
    bool (*Seek)(FILE *file, uint64_t offset);
    /* The complete image put in place; false when that failed. Discard
       removes what was prepared, leaving an old output as it was. */
    bool (*Commit)(OutputFile *out);
    void (*Discard)(OutputFile *out);
};

#endif
