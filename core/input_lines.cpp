/*
 * input_lines.cpp - the input read in large blocks and cut into lines, as
 * a line reader with a 1024-character buffer would deliver them: a line
 * ends at an LF or at a run of CRs (with one LF after it), a line is at
 * most 1023 characters with its end (a longer one comes in pieces that
 * count as lines), and a NUL ends the line's text (records.cpp sees to
 * that). The input is an open file or bytes in memory.
 */
#include "records_internal.h"

#include <cstdio>
#include <cstdlib>

#include "platform.h"

/* ------------------------------------------------------------------------
 * Input blocks and lines
 * ---------------------------------------------------------------------- */

bool OpenRecordInput(RecordReaderState *reader, const RecordInput *input)
{
    reader->Input = *input;
    if (!reader->Block.Bytes) {
        /* The block starts half a page into its allocation. The system
           copies the file's pages to it, whole pages from a page boundary;
           a destination only a little past the source's offset in a page
           (a heap block is 16 bytes in) halves that copy's speed. */
        char *raw = (char *)malloc((size_t)INPUT_BLOCK_SIZE + LINE_BUFFER_SIZE + 8192);
        reader->Block.Allocation = raw;
        if (raw)
            reader->Block.Bytes = (char *)((((uintptr_t)raw + 4095) & ~(uintptr_t)4095) + 2048);
    }
    reader->Block.Read_Size = INPUT_BLOCK_SIZE;
    return reader->Block.Bytes != nullptr;
}

void CloseRecordInput(RecordReaderState *reader)
{
    free(reader->Block.Allocation);
    reader->Block.Allocation = nullptr;
    reader->Block.Bytes = nullptr;
    reader->Pending = false;
    free(reader->Chunk_Scratch);
    reader->Chunk_Scratch = nullptr;
    FreeChunkWork(reader);
}

void ResetInput(RecordReaderState *reader)
{
    InputBlock *block = &reader->Block;
    block->Position = 0;
    block->Fill = 0;
    block->End_Reached = false;
    block->Read_Failed = false;
    reader->Input.Offset = 0;
    reader->Line_End_Open = false;
    reader->Block_Offset = 0;
    reader->Line_Offset = -1;
}

/* Like ResetInput, but the next line begins at the given input offset (a
   line start): the lines before it were read elsewhere. */
void ResumeInputAt(RecordReaderState *reader, uint64_t offset)
{
    ResetInput(reader);
    reader->Block_Offset = offset;
    if (reader->Input.File) /* a long holds the offset: CutIntoChunks sees to it */
        fseek(reader->Input.File, (long)offset, SEEK_SET);
    else
        reader->Input.Offset = (size_t)offset;
}

/* Up to size bytes of the input; false on a read error. */
static bool ReadInput(RecordInput *input, char *into, size_t size, size_t *got)
{
    if (input->Positional) {
        /* A chunk: what pass 1 cut must still be there, or the serial
           reader reads the pass and meets what changed. */
        uint64_t left = input->Limit - input->Offset;
        size_t want = left < size ? (size_t)left : size;
        if (want && (!ReadFileAt(input->File, input->Offset, into, want, got) || *got != want))
            throw ChunkStop{true};
        *got = want;
        input->Offset += want;
        return true;
    }
    if (input->File) {
        *got = fread(into, 1, size, input->File);
        return *got == size || !ferror(input->File);
    }
    size_t left = input->Size - input->Offset;
    *got = left < size ? left : size;
    if (*got)
        memcpy(into, input->Bytes + input->Offset, *got);
    input->Offset += *got;
    return true;
}

/* Keeps the unfinished line (less than LINE_BUFFER_SIZE bytes) and reads
   the next block behind it. */
static void RefillInput(RecordReaderState *reader)
{
    InputBlock &Input = reader->Block;
    size_t kept = Input.Fill - Input.Position;
    reader->Block_Offset += Input.Position;
    memmove(Input.Bytes, Input.Bytes + Input.Position, kept);
    Input.Position = 0;
    size_t got;
    bool read = ReadInput(&reader->Input, Input.Bytes + kept, Input.Read_Size, &got);
    Input.Fill = kept + got;
    if (got < Input.Read_Size) {
        if (!read) {
            /* The run ends: an image without the bytes that could not be
               read must not pass for a conversion, even when both passes
               fail at the same place (a bad sector) and count the same
               lines. Never retried. */
            Input.Read_Failed = true;
            FatalError(reader->Messages, VORLAXE_E_READ_ERROR,
                       "Error occurred while reading from file\n");
        } else {
            Input.End_Reached = true;
        }
    }
}

/* The first line end (LF or CR) among the length characters at text. */
static const char *FindLineEnd(const char *text, size_t length)
{
    const char *lf = (const char *)memchr(text, '\n', length);
    const char *cr = (const char *)memchr(text, '\r', lf ? (size_t)(lf - text) : length);
    return cr ? cr : lf;
}

/* After a CR that ended a line: the CRs that follow it and one LF after
   them belong to the same line end. False when the block ends before that
   is known (Line_End_Open then stays set, for after the refill). */
static bool TakeRestOfLineEnd(RecordReaderState *reader)
{
    InputBlock &Input = reader->Block;
    const char *p = Input.Bytes + Input.Position;
    size_t available = Input.Fill - Input.Position;
    size_t i = 0;
    while (i < available && p[i] == '\r')
        i++;
    Input.Position += i;
    if (i == available && !Input.End_Reached) {
        reader->Line_End_Open = true;
        return false;
    }
    if (i < available && p[i] == '\n')
        Input.Position++;
    reader->Line_End_Open = false;
    return true;
}

/* The next line: its text [*begin, *end) without its line end, and whether
   a line end closed it. A line ends at an LF, or at a run of CRs together
   with one LF right after it (CR LF, CR CR LF, and the CR alone of files
   that end lines that way). False at the end of the input or after a read
   error. */
bool NextLine(RecordReaderState *reader, const char **begin, const char **end, bool *has_lf)
{
    InputBlock &Input = reader->Block;
    for (;;) {
        if (Input.Read_Failed)
            return false;
        const char *p = Input.Bytes + Input.Position;
        size_t available = Input.Fill - Input.Position;
        if (reader->Line_End_Open) {
            if (!TakeRestOfLineEnd(reader))
                RefillInput(reader);
            continue;
        }
        /* A piece is at most LINE_PIECE_MAX characters with its line end
           counted as one, so looking one byte further decides every case. */
        size_t window = available < (size_t)LINE_BUFFER_SIZE ? available : (size_t)LINE_BUFFER_SIZE;
        const char *line_end = FindLineEnd(p, window);
        if (line_end && (size_t)(line_end - p) + 1 <= LINE_PIECE_MAX) {
            *begin = p;
            *end = line_end;
            *has_lf = true;
            Input.Position = (size_t)(line_end + 1 - Input.Bytes);
            if (*line_end == '\r')
                TakeRestOfLineEnd(reader);
            return true;
        }
        if (line_end || available >= LINE_BUFFER_SIZE) {
            /* Too long for one piece: LINE_PIECE_MAX characters, no end. */
            *begin = p;
            *end = p + LINE_PIECE_MAX;
            *has_lf = false;
            Input.Position += LINE_PIECE_MAX;
            return true;
        }
        if (Input.End_Reached) {
            if (available == 0)
                return false;
            if (reader->Chunk) /* chunks end at line ends: the input changed */
                throw ChunkStop{true};
            *begin = p; /* a last line without a line end */
            *end = p + available;
            *has_lf = false;
            Input.Position = Input.Fill;
            return true;
        }
        RefillInput(reader);
    }
}
