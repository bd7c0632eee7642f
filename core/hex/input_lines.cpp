/*
 * input_lines.cpp - the input read in large blocks and cut into lines, as
 * a line reader with a 1024-character buffer would deliver them: a line
 * ends at an LF or at a run of CRs (with one LF after it), a line is at
 * most 1023 characters with its end (a longer one comes in pieces that
 * count as lines), and a NUL ends the line's text (records.cpp sees to
 * that). The input is an open file, read in blocks, or bytes in memory,
 * read where they lie.
 *
 * Every byte a pass reads from a file goes into its reader's digest as it
 * is read; the pass joins its readers' digests (the chunks', then the
 * serial reader's) into its reading, and pass 2 ends the run when its
 * reading is not pass 1's: the file was rewritten while it was read, and
 * no image made of the two readings is the image of either. The digest is
 * a sum over the file's 16-byte blocks, each mixed with its place, so it is
 * the same however a pass cut the file; it is made to notice a file that
 * changed, not to withstand one made to collide. Bytes in memory are the
 * caller's and are not checked.
 */
#include "records_internal.h"

#include <cstdio>
#include <cstdlib>

#include "file_access.h"

/* ------------------------------------------------------------------------
 * What a pass read of a file
 * ---------------------------------------------------------------------- */

/* A block mixed with its index: a 64 x 64 -> 128-bit product of its two
   halves (the first with the index's own step), folded. */
static inline uint64_t MixBlock(uint64_t low, uint64_t high, uint64_t index)
{
    uint64_t a = low ^ (0x9E3779B97F4A7C15ull + index * 0xA0761D6478BD642Full);
    uint64_t b = high ^ 0xD6E8FEB86659FD93ull;
#ifdef __SIZEOF_INT128__
    unsigned __int128 product = (unsigned __int128)a * b;
    return (uint64_t)product ^ (uint64_t)(product >> 64);
#else
    uint64_t a_low = (uint32_t)a, a_high = a >> 32, b_low = (uint32_t)b, b_high = b >> 32;
    uint64_t low_part = a_low * b_low, mid_a = a_high * b_low, mid_b = a_low * b_high;
    uint64_t carry = ((low_part >> 32) + (uint32_t)mid_a + (uint32_t)mid_b) >> 32;
    uint64_t high_part = a_high * b_high + (mid_a >> 32) + (mid_b >> 32) + carry;
    return (a * b) ^ high_part;
#endif
}

/* n bytes put into a block from its byte place on, as a load of the
   whole block would hold them. */
static void PutBytes(uint64_t block[2], unsigned place, const char *from, size_t n)
{
    unsigned char bytes[DIGEST_BLOCK];
    memcpy(bytes, block, DIGEST_BLOCK);
    memcpy(bytes + place, from, n);
    memcpy(block, bytes, DIGEST_BLOCK);
}

void BeginDigest(InputDigest *digest, uint64_t offset)
{
    memset(digest, 0, sizeof *digest);
    digest->Start = digest->Offset = offset;
}

/* The block before Offset is read as far as this reader reads it: mixed,
   or kept apart when the reading began inside it. */
static void CloseBlock(InputDigest *d)
{
    uint64_t index = d->Offset / DIGEST_BLOCK - 1;
    if (d->Start % DIGEST_BLOCK && index == d->Start / DIGEST_BLOCK) {
        d->Has_Head = true;
        memcpy(d->Head, d->Tail, sizeof d->Head);
    } else {
        d->Sum += MixBlock(d->Tail[0], d->Tail[1], index);
    }
    d->Tail[0] = d->Tail[1] = 0;
}

void DigestBytes(InputDigest *d, const char *bytes, size_t n)
{
    d->Length += n;
    unsigned place = (unsigned)(d->Offset % DIGEST_BLOCK);
    if (place && n) {
        size_t take = n < DIGEST_BLOCK - place ? n : DIGEST_BLOCK - place;
        PutBytes(d->Tail, place, bytes, take);
        bytes += take;
        n -= take;
        d->Offset += take;
        if (d->Offset % DIGEST_BLOCK)
            return;
        CloseBlock(d);
    }
    uint64_t index = d->Offset / DIGEST_BLOCK, sum = 0;
    size_t blocks = n / DIGEST_BLOCK;
    for (size_t k = 0; k < blocks; k++) {
        uint64_t halves[2];
        memcpy(halves, bytes + DIGEST_BLOCK * k, DIGEST_BLOCK);
        sum += MixBlock(halves[0], halves[1], index + k);
    }
    d->Sum += sum;
    d->Offset += DIGEST_BLOCK * (uint64_t)blocks;
    if (n % DIGEST_BLOCK) {
        PutBytes(d->Tail, 0, bytes + DIGEST_BLOCK * blocks, n % DIGEST_BLOCK);
        d->Offset += n % DIGEST_BLOCK;
    }
}

/* A part of block index; the parts of one block come one after another. */
static void JoinBlockPart(PassReading *pass, uint64_t index, const uint64_t part[2])
{
    if (pass->Block_Open && pass->Open_Index == index) {
        pass->Open_Block[0] |= part[0];
        pass->Open_Block[1] |= part[1];
        return;
    }
    if (pass->Block_Open)
        pass->Sum += MixBlock(pass->Open_Block[0], pass->Open_Block[1], pass->Open_Index);
    pass->Block_Open = true;
    pass->Open_Index = index;
    memcpy(pass->Open_Block, part, sizeof pass->Open_Block);
}

void JoinReading(PassReading *pass, const InputDigest *digest)
{
    pass->Sum += digest->Sum;
    pass->Length += digest->Length;
    if (digest->Length == 0)
        return;
    if (digest->Has_Head)
        JoinBlockPart(pass, digest->Start / DIGEST_BLOCK, digest->Head);
    if (digest->Offset % DIGEST_BLOCK)
        JoinBlockPart(pass, digest->Offset / DIGEST_BLOCK, digest->Tail);
}

void FinishReading(PassReading *pass)
{
    if (pass->Block_Open)
        pass->Sum += MixBlock(pass->Open_Block[0], pass->Open_Block[1], pass->Open_Index);
    pass->Block_Open = false;
}

bool SameReading(const PassReading *a, const PassReading *b)
{
    return a->Sum == b->Sum && a->Length == b->Length;
}

void ReportChangedInput(RecordReaderState *reader)
{
    /* The message names its file already: no merge's prefix before it. */
    reader->Messages->Prefix = nullptr;
    FatalError(reader->Messages, VORLAXE_E_INPUT_CHANGED,
               "Input file %s changed while it was read.\n",
               reader->Input_Name ? reader->Input_Name : "");
}

/* ------------------------------------------------------------------------
 * Input blocks and lines
 * ---------------------------------------------------------------------- */

bool OpenRecordInput(RecordReaderState *reader, const RecordInput *input)
{
    reader->Input = *input;
    reader->Block.Read_Size = INPUT_BLOCK_SIZE;
    if (!input->File) /* read where they lie (TakeBytesInPlace): no block */
        return true;
    if (!reader->Block.Allocation) {
        /* The block starts half a page into its allocation. The system
           copies the file's pages to it, whole pages from a page boundary;
           a destination only a little past the source's offset in a page
           (a heap block is 16 bytes in) halves that copy's speed. */
        reader->Block.Allocation = malloc((size_t)INPUT_BLOCK_SIZE + LINE_BUFFER_SIZE + 8192);
    }
    uintptr_t raw = (uintptr_t)reader->Block.Allocation;
    reader->Block.Bytes = raw ? (char *)(((raw + 4095) & ~(uintptr_t)4095) + 2048) : nullptr;
    return reader->Block.Bytes != nullptr;
}

/* Bytes in memory are read where they lie, from offset to the input's
   end: one block whose input has ended, which is therefore never
   refilled, moved or written, and read no further than its Fill. */
static void TakeBytesInPlace(RecordReaderState *reader, uint64_t offset)
{
    static const char nothing[1] = {'\0'};
    InputBlock *block = &reader->Block;
    const char *bytes = reinterpret_cast<const char *>(reader->Input.Bytes);
    block->Bytes = const_cast<char *>(bytes ? bytes + offset : nothing);
    block->Fill = bytes ? (size_t)(reader->Input.Size - offset) : 0;
    block->End_Reached = true;
    reader->Input.Offset = reader->Input.Size;
}

void ResetInput(RecordReaderState *reader)
{
    InputBlock *block = &reader->Block;
    block->Position = 0;
    block->Fill = 0;
    block->End_Reached = false;
    block->Read_Failed = false;
    reader->Input.Offset = 0;
    BeginDigest(&reader->Input.Digest, 0);
    reader->Line_End_Open = false;
    reader->Block_Offset = 0;
    reader->Line_Offset = -1;
    if (!reader->Input.File)
        TakeBytesInPlace(reader, 0);
}

/* Like ResetInput, but the next line begins at the given input offset (a
   line start): the lines before it were read elsewhere. */
void ResumeInputAt(RecordReaderState *reader, uint64_t offset)
{
    ResetInput(reader);
    reader->Block_Offset = offset;
    BeginDigest(&reader->Input.Digest, offset);
    if (reader->Input.File) /* a long holds the offset: CutIntoChunks sees to it */
        fseek(reader->Input.File, (long)offset, SEEK_SET);
    else
        TakeBytesInPlace(reader, offset);
}

/* Up to size bytes of a file (bytes in memory are never read into a
   block: TakeBytesInPlace); false on a read error. */
static bool ReadInput(RecordInput *input, char *into, size_t size, size_t *got)
{
    if (input->Positional) {
        /* A chunk: what pass 1 cut must still be there, up to the LF the
           cut was made after (Changed: the input changed). A read that
           fails is a read error of the chunk's, for the serial reader to
           meet. */
        uint64_t left = input->Limit - input->Offset;
        size_t want = left < size ? (size_t)left : size;
        if (want && !input->Files->Read_At(input->File, input->Offset, into, want, got))
            return false;
        if (want && (*got != want || (want == left && into[want - 1] != '\n'))) {
            input->Changed = true; /* NextLine stops the chunk */
            *got = 0;
            return true;
        }
        *got = want;
        input->Offset += want;
        DigestBytes(&input->Digest, into, want);
        return true;
    }
    *got = fread(into, 1, size, input->File);
    DigestBytes(&input->Digest, into, *got);
    return *got == size || !ferror(input->File);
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
template <bool Chunked>
bool NextLine(RecordReaderState *reader, const char **begin, const char **end, bool *has_lf)
{
    InputBlock &Input = reader->Block;
    for (;;) {
        if (Input.Read_Failed)
            return false;
        if constexpr (Chunked) {
            if (reader->Input.Changed) {
                reader->Chunk->Stop = CHUNK_INPUT_CHANGED;
                return false;
            }
        }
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
            if constexpr (Chunked) { /* chunks end at line ends: the input changed */
                reader->Chunk->Stop = CHUNK_INPUT_CHANGED;
                return false;
            }
            *begin = p; /* a last line without a line end */
            *end = p + available;
            *has_lf = false;
            Input.Position = Input.Fill;
            return true;
        }
        RefillInput(reader);
    }
}

template bool NextLine<false>(RecordReaderState *, const char **, const char **, bool *);
template bool NextLine<true>(RecordReaderState *, const char **, const char **, bool *);
