/*
 * passes.h - the two passes over a run's input, as the run sees them
 * (passes.cpp), and the chunks side by side that they try first
 * (parallel_passes.cpp). Above the reader (hex/): these call it, it
 * never calls them.
 */
#ifndef VORLAXE_PASSES_H
#define VORLAXE_PASSES_H

#include <cstdint>

#include "records.h"

/* How the passes may share a large input out among threads: the input is
   cut at line ends into chunks read side by side. Set for a run by
   InitRunReader; the tests set their own. */
enum { PARALLEL_CHUNKS_MAX = 64 };
struct ParallelSplit {
    unsigned Threads;   /* chunks at most; 1: the passes read serially */
    size_t Min_Input;   /* a smaller input is read serially */
    size_t Min_Chunk;   /* bytes a chunk has at least */
    size_t Tail;        /* at least this much of the input's end is read serially */
    size_t Window;      /* bytes a chunk's reader takes from a file at a time */
    size_t Early_Piece; /* pass 2 writes the image early in pieces of at least this much */
    /* The tests' stand-in for a system out of threads: null, or the thread
       starts of the run that may still succeed (see RunWorkers). */
    unsigned *Thread_Starts_Left;
};
/* What pass 1 read in parallel, for pass 2 to read the same way. */
struct ParallelPlan {
    bool Ready;                              /* pass 1 read in parallel; pass 2 may */
    bool Placed;                             /* pass 2 read in parallel */
    unsigned Chunks;                         /* chunks before the serial rest */
    uint64_t Start[PARALLEL_CHUNKS_MAX + 1]; /* chunk starts; the last: the serial rest */
    /* The reader where each chunk begins, as pass 2 needs it: lines before
       it, the address values in force, the last type-04 value (-a). */
    int64_t Lines_Before[PARALLEL_CHUNKS_MAX];
    uint32_t Segment_Value[PARALLEL_CHUNKS_MAX], Linear_Value[PARALLEL_CHUNKS_MAX];
    uint32_t Word_Value[PARALLEL_CHUNKS_MAX];
    /* The addresses each chunk's data records cover, and the serial
       rest's, from pass 1. */
    AddressSpans Spans[PARALLEL_CHUNKS_MAX];
    AddressSpans Rest_Spans;
    /* The spans moved to where pass 2 places (-a, -w), and whether they
       fit 32 bits there. */
    bool Spans_Moved, Spans_Fit;
    /* Pass 2: chunks whose spans meet an earlier chunk's, read once every
       chunk before them is done. */
    bool After_Earlier[PARALLEL_CHUNKS_MAX];
    /* Pass 2 on an image left unfilled: the image offsets each chunk fills
       with pad before it places anything, from each of its span's parts to
       the next part of any chunk (the highest: to the image end). */
    uint64_t Fill_Begin[PARALLEL_CHUNKS_MAX][SPAN_PARTS], Fill_End[PARALLEL_CHUNKS_MAX][SPAN_PARTS];
};

/* Where pass 2 may hand the image's bytes over while later chunks are
   still read: each piece below Limit once no chunk still to be read and
   not the serial rest can change it. Write null: nowhere. Write returns false
   when the piece could not be written; then nothing counts as written. */
struct EarlyImageWriter {
    bool (*Write)(void *context, uint64_t offset, const void *bytes, size_t size);
    void *Context;
    uint64_t Limit; /* image offsets from here on are changed after pass 2: never early */
};

/* A run's reader: the kernel's state (which a chunk's reader has too) and
   what the passes keep beside it over both passes. */
struct RunReader : RecordReaderState {
    ParallelSplit Split;
    ParallelPlan Plan;
    EarlyImageWriter Early_Writer;
    /* Image offsets below it are in place already (a merge's earlier
       inputs' passes wrote them early): the early writer goes on there. */
    uint64_t Early_From;
    /* ... and it stops once the chunks are done: a later input's pass
       goes on with it, and its chunks need not wait for this writer. */
    bool Early_Goes_On;
    /* The run left the image's pad fill to pass 2 (LeaveImageUnfilled):
       this reader's pass fills offsets [Fill_From, Fill_To) (one input:
       the whole image; a merge's input: its own region), where its data
       land only below Data_End. Its chunks fill their own parts, the rest
       is filled before the chunks begin; a pass that reads serially fills
       it all first. A caller that sets Image_Unfilled alone (not through
       LeaveImageUnfilled, Fill_Range_Set false) leaves the whole image. */
    bool Image_Unfilled;
    bool Fill_Range_Set;
    uint64_t Fill_From, Fill_To, Data_End;
    /* A merge's input: pass 1 notes where its data lie (Plan.Rest_Spans)
       also where it reads serially from the start, for PlacedExtent. */
    bool Notes_Spans;
    /* A merge's input after the first: the image already holds the bytes
       of the inputs before it (and Written_Bits their offsets), which
       pass 2 keeps. */
    bool Image_Holds_Data;
    /* The chunk readers' scratch, an input block each, made once a run on
       the calling thread: a worker thread that allocated its own would get
       an allocator arena of its own for it, every pass. Null until the
       first chunk is read; CloseRecordInput frees it. */
    void *Chunk_Scratch;
    size_t Chunk_Scratch_Size;
    /* ... and the chunks' own readers, messages and maps, made by pass 1
       for both passes. */
    void *Chunk_Work;
    unsigned Chunk_Work_Count;
};

/* A fresh reader for a run (InitRecordReaderState), with the split of a
   large input the processors allow and no plan yet. */
void InitRunReader(RunReader *reader, MessageStreams *messages, const ConversionSettings *settings,
                   ConversionState *state);
/* Releases what OpenRecordInput and the passes made (safe twice). */
void CloseRecordInput(RunReader *reader);
/* The chunks' scratch and work records from one reader to another (what
   into held is freed): a merge's inputs take turns with one set, rather
   than each pass of each input making and faulting in its own. */
void MoveChunkMemory(RunReader *into, RunReader *from);

/* Pass 1 over the reader's input (from its start): the address range. */
void ScanRecords(RunReader *reader);
/* Pass 1 over one input of a merge, onto the range of the inputs before
   it: as ScanRecords, but under -a the range stays in word addresses
   until WordRangeInBytes makes the merged range the image's. */
void ScanMergedInput(RunReader *reader);
void WordRangeInBytes(const ConversionSettings *settings, ConversionState *state);
/* Pass 2 over the same input, from its start again: places the data bytes
   into an image of pad bytes, or into one left unfilled (Image_Unfilled),
   which it fills first. */
void PlaceRecords(RunReader *reader);
/* Pass 2 will read in chunks as pass 1 did: then the run may leave the
   image unfilled, and each chunk fills its own part, in the processor
   cache right before its bytes land there, instead of the whole image
   being written with pad first and with data after. */
bool PlacesInParallel(RunReader *reader);
/* One input: where pass 2 will read in chunks, leaves offsets [from, to)
   of the image to it (Image_Unfilled) and returns true. A merge's input
   (merge.cpp): leaves its region to it whichever way it reads (force). */
bool LeaveImageUnfilled(RunReader *reader, uint64_t from, uint64_t to, bool force = false);
/* The image offsets [*begin, *end) where pass 2 can place a merge's
   input's bytes, from pass 1's spans (Notes_Spans) as pass 2 places them
   (-a, -w), *begin >= *end for none; false where that is not known (a
   chunk's span leaves 32 bits): anywhere. */
bool PlacedExtent(RunReader *reader, uint64_t *begin, uint64_t *end);
/* A merge's pass 2 over one input, into the image the inputs before it
   left, with the run's one map of offsets written (Written_Bits, from
   NewWrittenBits, set by the caller): an offset written twice, in one
   input or two, sets Strict_Overlap, and the run names the records. */
void PlaceMergedInput(RunReader *reader);
/* The map of offsets written of the run's image (null for no image),
   cleared; on an image left unfilled (cleared false) not yet: pass 2
   clears it where it fills the image (rule 9 of parallel_passes.cpp). */
uint64_t *NewWrittenBits(MessageStreams *messages, const ConversionState *state,
                         bool cleared = true);

/* ------------------------------------------------------------------------
 * Both passes over chunks side by side (parallel_passes.cpp), for the
 * passes above
 * ---------------------------------------------------------------------- */

/* Reads the input up to a line start in chunks side by side, each with
   the reader below (ReadLines) and its messages kept for the merge, as
   the serial pass would have read it. Sets *resume to where the serial
   pass goes on, with the reader, the state and the messages as it would
   have left them there, and returns true; false: nothing changed (pass 2:
   the image is all pad again), the pass reads serially from the start. */
bool ScanInParallel(RunReader *reader, uint64_t *resume);
bool PlaceInParallel(RunReader *reader, uint64_t *resume);
/* Frees what the chunks of a run kept (CloseRecordInput). */
void FreeChunkWork(RunReader *reader);

#endif
