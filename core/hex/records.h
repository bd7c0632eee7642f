/*
 * records.h - the Intel HEX record reader: pass 1 finds the address range,
 * pass 2 places the data bytes into the image. Both passes share one
 * RecordReaderState per run, which holds the current record and reaches
 * the run's options and state (the image) through its own pointers.
 */
#ifndef VORLAXE_RECORDS_H
#define VORLAXE_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct MessageStreams;
struct ImageMap;
struct FileAccess;
struct ConversionSettings;
struct ConversionState;

/* A line is read with at most 1023 characters and a terminator. */
enum { LINE_BUFFER_SIZE = 1024 };

enum AddressMode { ADDRESS_NONE, ADDRESS_LINEAR, ADDRESS_SEGMENT };

/* What one reader read of a file, for the comparison of the two passes'
   readings: a sum modulo 2^64 over the file's 16-byte blocks at offsets
   16i (each mixed with its index i) and the bytes read, so that it does
   not depend on how a pass cut the file. A block the reader began or
   ended inside is kept apart, to be joined with its neighbour's part. */
enum { DIGEST_BLOCK = 16 };
struct InputDigest {
    uint64_t Sum;     /* the mixes of the blocks read whole here */
    uint64_t Length;  /* bytes read */
    uint64_t Start;   /* the offset the reading began at */
    uint64_t Offset;  /* the offset of the next byte */
    bool Has_Head;    /* it began inside a block and read the rest of it: */
    uint64_t Head[2]; /* those bytes, in their places of the block */
    uint64_t Tail[2]; /* the bytes read so far of the block at Offset */
};

/* A pass's reading of a file: its readers' digests joined in input order,
   a word two of them share joined first. */
struct PassReading {
    uint64_t Sum, Length;
    bool Block_Open; /* a shared block still waiting for its next part: */
    uint64_t Open_Index, Open_Block[2];
};

/* Where the passes read the input: an open file, or bytes in memory. */
struct RecordInput {
    FILE *File; /* null: read Bytes */
    const unsigned char *Bytes;
    size_t Size;
    size_t Offset; /* a file's next byte to read (bytes in memory: Size once taken) */
    /* A chunk of a file: read with positional reads at Offset up to Limit,
       so that chunks read side by side share the file's handle. */
    bool Positional;
    uint64_t Limit;
    InputDigest Digest; /* a file's bytes read so far in the pass (not a memory input's) */
    /* A file's positional reads and size, as the program supplies them
       (file_access.h): the chunks read through them. */
    const FileAccess *Files;
    /* A chunk's read found the file not as pass 1 cut it: nothing more is
       read (CHUNK_INPUT_CHANGED). */
    bool Changed;
};

/* The input cut into lines: a block read from the input and the unfinished
   line before it. */
enum { INPUT_BLOCK_SIZE = 1 << 20 };
struct InputBlock {
    char *Bytes;      /* Read_Size + LINE_BUFFER_SIZE bytes, from OpenRecordInput */
    void *Allocation; /* what Bytes lies in */
    size_t Read_Size; /* bytes read into it at a time (INPUT_BLOCK_SIZE; a chunk's: less) */
    size_t Position;  /* first byte not yet cut into a line */
    size_t Fill;      /* bytes held in Bytes */
    bool End_Reached; /* the input has nothing more */
    bool Read_Failed; /* reading failed: the pass ends */
};

/* The addresses some data records cover, as a few closed ranges: a
   chunk's records mostly follow each other, and a record far from the
   rest (one written over earlier data) gets a range of its own, so that
   it meets only the chunk it writes over. */
enum { SPAN_PARTS = 4 };
struct AddressSpans {
    unsigned Count;
    uint32_t Low[SPAN_PARTS + 1], High[SPAN_PARTS + 1]; /* one more while a part is added */
};

/* What a chunk's reader (chunk_reading.cpp) does beside the serial
   reader's work; null for the serial reader. */
struct ChunkReading;
/* --strict: the search for the records that share offsets
   (strict_overlaps.cpp). */
struct OverlapSearch;

/* The last start record (type 03 or 05) pass 1 read. Only a record read in
   full counts as an entry point: a count of 04, the four bytes and the
   checksum as exactly ten hex digits, and a right checksum (with or
   without -c); a last start record that is not one leaves no entry point
   rather than letting an earlier one stand for it. */
enum StartKind { START_NONE, START_SEGMENT, START_LINEAR, START_UNREADABLE };
struct StartRecord {
    StartKind Kind;
    uint32_t Value; /* type 03: CS << 16 | IP; type 05: the 32-bit address */
    int64_t Line;   /* its line (a chunk's: counted from the chunk's start) */
};

/* The reader's line and record state: what one line leaves for the next.
   It is the same whichever path read a line and whichever reader read
   the lines before (the serial one, a chunk's, chunks merged): the merge
   copies it whole, and the tests and the fuzzers compare it with one ==. */
struct LineState {
    int64_t Line_Number;      /* line last read in the current pass, from 1; 0 before a pass */
    uint32_t Record_Length;   /* byte-count field of the current record; 0 at each pass start */
    uint8_t Record_Checksum;  /* running mod-256 sum of the current record (pass 2) */
    uint32_t Phys_Addr;       /* pass 1: record address; pass 2: image offset of the next byte */
    AddressMode Address_Mode; /* set once by the first extended address record of the run */
    uint32_t Segment_Address; /* last accepted type-02 value; 0 at each pass start */
    uint32_t Upper_Linear_Address;     /* last accepted type-04 value; 0 at each pass start */
    uint32_t Word_Offset;              /* -a: maps word addresses to image offsets */
    uint32_t Record_Address;           /* 16-bit load offset of the current record */
    uint32_t Record_Type;              /* type of the current record */
    char Data_Field[LINE_BUFFER_SIZE]; /* characters after the type up to white space */
    uint32_t Checksum_Byte;            /* byte after the address value / data bytes */
    bool Line_Malformed;               /* the current line was reported as malformed */
};
/* Every field alike (Data_Field as a string). */
bool operator==(const LineState &a, const LineState &b);

/* The reader's kernel: the line and record state and what reading lines
   needs beside it. A chunk's reader is one of these; the passes over a
   run keep the parallel plan beside it (RunReader, parallel/passes.h). */
struct RecordReaderState : LineState {
    /* The run's options (read only) and state: the image's place and
       bytes, Checksum_Error. */
    const ConversionSettings *Settings;
    ConversionState *State;

    /* Lines since the reader began set the record fields above (a header
       scanned) and Checksum_Byte: where a chunk's reader began with them
       unknown, what the merge may take from it. */
    bool Fields_Set, Checksum_Set;
    uint32_t Records_Kept; /* pass-1 data records (count > 0) that passed floor and ceiling */
    /* Pass 1: where the data records' addresses are noted (the serial
       rest's, after chunks), or null. */
    AddressSpans *Spans;
    /* A chunk's reader: what it does beside the serial reader's work,
       which only the reader compiled for a chunk reads (ReadChunkLines);
       null for the serial reader. */
    ChunkReading *Chunk;

    /* The reader's working scratch for the run. */
    MessageStreams *Messages; /* where the passes report */
    ImageMap *Map;            /* null, or where pass 2 notes what it placed */
    RecordInput Input;
    InputBlock Block;
    /* The fast path does not copy a data record's characters into
       Data_Field: it notes where they are in the input block and copies
       them only when something may read Data_Field. */
    bool Pending;              /* Data_Field is still in the block */
    const char *Pending_Begin; /* first character of the token */
    const char *Pending_End;   /* end of the line's text */
    /* Every image offset from here on still holds the pad value (pass 2);
       0xFFFFFFFF: nothing is known. */
    uint32_t Pad_Known_From;
    /* Where a message about the current line points: its start's input
       offset, -1 when not known (a line handed over on its own). Not line
       state: how the lines were read, not what they said. */
    int64_t Line_Offset;
    uint32_t Record_Overlaps; /* bytes of the current record placed over data */
    bool Line_End_Open;       /* a CR ended the last line: more CRs and one LF are its end */
    uint64_t Block_Offset;    /* input offset of Block.Bytes[0] */
    /* Pass 2: the image bytes from offset 0 on already handed to the image
       sink while the chunks were read, final once the pass is done (0
       after a hand-over). The serial rest storing bytes below it has
       changed since pass 1: the run ends there. */
    uint64_t Written_Early;
    /* --strict, pass 2: one bit an image offset, set once a record has
       written it (every chunk's reader sets bits in the one map; chunks
       that write side by side never share an offset). Null otherwise. */
    uint64_t *Written_Bits;
    bool Strict_Overlap;   /* a record wrote an offset written before */
    bool Checksum_Checked; /* the current record's checksum was verified */
    /* Set: the lines are read once more to find which records share
       offsets, and nothing is placed. */
    OverlapSearch *Overlap_Search;
    /* The current pass's reading of a file (the chunks' joined once they
       are done, then the serial reader's), and each pass's when it ended:
       pass 2 ends the run when they differ, naming the file Input_Name. */
    PassReading Reading, Readings[2];
    const char *Input_Name;
    /* Pass 1: the last start record so far; cleared as pass 1 begins. */
    StartRecord Start;
};

/* A fresh state: Address_Mode none, every field 0, Data_Field empty,
   reporting to messages, reading the run's settings and state; no input
   yet (a run's reader: InitRunReader, passes.h). */
void InitRecordReaderState(RecordReaderState *reader, MessageStreams *messages,
                           const ConversionSettings *settings, ConversionState *state);
/* Gives the passes their input and the block to cut it in; false when the
   block cannot be allocated. CloseRecordInput (passes.h) releases it. */
bool OpenRecordInput(RecordReaderState *reader, const RecordInput *input);

/* A merge's search (Written_Bits shared by every input's pass 2 found an
   offset written twice): begun with the run's messages and the image
   start, each input then read once more in input order (the reader as its
   pass 2 left it, its input open; false: the reading did not complete),
   and ended: one message a pair, "Overlap at S-E: LATER:N writes over
   EARLIER:M." (VORLAXE_W_OVERLAP_PAIR; under strict VORLAXE_E_OVERLAP). */
OverlapSearch *BeginOverlapSearch(MessageStreams *report, uint32_t base, bool strict);
bool SearchMergedInput(OverlapSearch *search, const RecordReaderState *reader);
void EndOverlapSearch(OverlapSearch *search, bool complete);

/* Stores the Record_Length data bytes of one data record from text; returns
   the position just after the data characters. */
const char *ReadDataBytes(RecordReaderState *reader, const char *text);
void VerifyRecordChecksum(RecordReaderState *reader, uint32_t checksum_byte);

#endif
