/*
 * parallel_passes.cpp - both passes over a large input, its chunks read
 * side by side.
 *
 * The input up to a line start near its end is cut at line ends into
 * chunks, several a thread, which the workers take in input order. A
 * chunk's reader takes only what the serial reader would take without
 * a word: well-formed data records (count above 0) and address records of
 * count 2 of the one address mode, the record types that are passed over
 * in silence, LF or CR LF line ends and, under -c, right checksums; with
 * -w, -a, any pad value, and the image map collected per chunk. It places
 * bytes with the serial reader's kernel and rule (PlaceBytes,
 * DataRecordAddress). Anything else, and in pass 2 any record skipped or
 * outside the addresses pass 1 saw in its chunk, a byte dropped by -w, or
 * bytes placed over data where the run collects diagnostics, hands the
 * whole pass to the serial reader, which then reads as if nothing had
 * happened. What the chunks found is combined as the serial pass would
 * have found it (overlaps, whose message is one text, counted and said in
 * one go); the serial reader reads the rest of the input from there. Pass
 * 2 writes the image early, behind the chunks, where the run gives it a
 * writer.
 */
#include "records_internal.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <new>

#include "hexscan.h"
#include "platform.h"

namespace {

/* Data records before a chunk's first address record, whose base only the
   chunks before it know: their offsets and counts, for later. */
enum { LEADING_MAX = 4096 };

enum { CHUNKS_PER_THREAD = 4 };

/* The most ranges the chunks' maps may hold between them: the map's own
   limit, and the first range of each kind of each chunk, which may join
   the one before. */
enum : size_t { MAP_RANGES_MAX = IMAGE_MAP_RANGE_LIMIT + 3 * PARALLEL_CHUNKS_MAX };

struct ChunkWork {
    uint64_t Begin, End; /* the chunk's bytes of the input */
    bool Simple;         /* every line was read, none that needs the serial reader */
    int64_t Lines;
    /* The chunk's address records. */
    AddressMode Kind; /* of the first one; NONE: there is none */
    uint32_t Last_Value;
    uint32_t Last_Address_Check; /* checksum byte of the last one */
    /* Pass 1: the data records after the first address record, as
       ScanDataRecord counts them; those before it, to be counted later. */
    uint32_t Lowest, Highest, Kept;
    /* Every address a data record of the chunk covers lies in
       [Span_Low, Span_High] (floor and ceiling aside), once Has_Span. */
    bool Has_Span;
    uint32_t Span_Low, Span_High;
    uint32_t Leading_Count;
    uint32_t Leading[LEADING_MAX]; /* offset << 8 | count */
    bool Has_Data;
    bool Last_Data_Leading; /* the last data record was one of the leading ones */
    uint32_t Last_Data;     /* its address, or its offset when leading */
    /* Pass 2. */
    int64_t Lines_Before; /* lines of the input before the chunk */
    uint32_t Placed_End;  /* image offsets below this written; 0: none */
    uint64_t Overlaps;    /* bytes placed over data, for the merge to report */
    ImageMap Map;         /* what the chunk placed, where the run collects a map */
    uint32_t Last_Phys;   /* image offset after the last data record */
    bool Has_Check;
    uint32_t Last_Check; /* checksum byte of the last data or address record */
    /* The last line, whose fields the reader keeps. */
    DecodedRecord Last;
    char Token[LINE_BUFFER_SIZE];
};

/* A pass's chunks, taken by the workers in input order, so that in pass 2
   the image is completed from low offsets up, as a rule, and its bytes
   can be written while later chunks are still read. */
struct ParallelJob {
    RecordReaderState *Reader;
    RecordPass Pass;
    ChunkWork *Chunks;
    bool Overlaps_Said_Later; /* the merge can report them: no diagnostics kept */
    /* Ranges the chunks' maps hold between them: past what the run's map
       can hold once joined, the pass is the serial reader's, and the
       chunks never hold much more than it would. */
    mutable std::atomic<size_t> Ranges;
    std::atomic<unsigned> Next;                  /* the next chunk a worker takes */
    std::atomic<bool> Given_Up;                  /* a chunk needs the serial reader */
    std::atomic<bool> Done[PARALLEL_CHUNKS_MAX]; /* read (and its bytes placed) */
    /* Pass 2: the last worker writes the image early. The last, so that
       where it gets no thread it runs once every chunk has been read, and
       not on the calling thread before the chunks, waiting for readers
       that were never started. */
    bool Writes_Early;
    unsigned Writer;
    uint64_t Written; /* what it wrote, from offset 0 on */
};

} // namespace

/* The addresses a data record covers; one that wraps past FFFFFFFF
   covers everything. */
static void RecordSpan(uint32_t address, uint32_t count, uint32_t *low, uint32_t *high)
{
    uint64_t last = (uint64_t)address + count - 1;
    *low = last > 0xFFFFFFFFu ? 0 : address;
    *high = last > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)last;
}

/* A data record's addresses into the chunk's span. */
static void NoteSpan(ChunkWork *c, uint32_t address, uint32_t count)
{
    uint32_t low, high;
    RecordSpan(address, count, &low, &high);
    if (!c->Has_Span || low < c->Span_Low)
        c->Span_Low = low;
    if (!c->Has_Span || high > c->Span_High)
        c->Span_High = high;
    c->Has_Span = true;
}

/* Pass 1's count of one data record, into a chunk's range. */
static void CountScannedRecord(const ConversionSettings *settings, ChunkWork *c, uint32_t address,
                               uint32_t count)
{
    CountScannedRecord(settings, &c->Lowest, &c->Highest, &c->Kept, address, count);
}

static void SetAddressValue(RecordReaderState *local, AddressMode kind, uint32_t value)
{
    local->Address_Mode = kind;
    if (kind == ADDRESS_SEGMENT)
        local->Segment_Address = value;
    else
        local->Upper_Linear_Address = value;
}

/* Pass 1's data record of a chunk: counted, or kept for later while the
   chunk has had no address record. False: too many to keep. */
static bool ScanChunkData(ChunkWork *c, RecordReaderState *local, uint32_t offset, uint32_t count)
{
    c->Has_Data = true;
    if (c->Kind == ADDRESS_NONE) {
        if (c->Leading_Count == LEADING_MAX)
            return false;
        c->Leading[c->Leading_Count++] = offset << 8 | count;
        c->Last_Data_Leading = true;
        c->Last_Data = offset;
        return true;
    }
    uint32_t address = DataRecordAddress(local, offset, false);
    CountScannedRecord(local->Settings, c, address, count);
    NoteSpan(c, address, count);
    c->Last_Data_Leading = false;
    c->Last_Data = address;
    return true;
}

/* Pass 2's data record of a chunk, placed. False where the serial reader
   would say something a chunk cannot (skipped, a byte dropped, a word
   address that wraps, over data where each byte's diagnostic is kept),
   and where the record lies outside the span pass 1 saw for the chunk:
   the input changed between the passes, and no other chunk and no early
   write may be trusted to stay clear of it. */
static bool PlaceChunkData(const ParallelJob *job, ChunkWork *c, RecordReaderState *local,
                           const DecodedRecord *r)
{
    const ConversionSettings *settings = local->Settings;
    const ConversionState *state = local->State;
    uint32_t count = r->Count;
    bool words = settings->Address_Alignment_Word;
    if (words && local->Address_Mode != ADDRESS_SEGMENT) {
        int64_t offset = WordRecordOffset(local, r->Address);
        if (offset < 0 || WordOffsetWraps(offset))
            return false;
    }
    uint32_t address = DataRecordAddress(local, r->Address, words);
    if (address < state->Lowest_Address || address > state->Highest_Address)
        return false;
    uint32_t low, high;
    RecordSpan(address, count, &low, &high);
    if (!c->Has_Span || low < c->Span_Low || high > c->Span_High)
        return false;
    uint32_t start = address - state->Lowest_Address;
    uint32_t overlaps_before = local->Record_Overlaps;
    if (!(settings->Swap_Wordwise ? PlaceBytes<true>(local, start, r->Bytes, count)
                                  : PlaceBytes<false>(local, start, r->Bytes, count)))
        return false;
    uint32_t overlaps = local->Record_Overlaps - overlaps_before;
    if (overlaps && !job->Overlaps_Said_Later)
        return false;
    c->Overlaps += overlaps;
    if (local->Map) {
        size_t ranges = local->Map->Count;
        NotePlacedRecord(local, start, count, overlaps != 0);
        if (local->Map->Count != ranges &&
            job->Ranges.fetch_add(local->Map->Count - ranges) >= MAP_RANGES_MAX)
            return false;
    }
    c->Placed_End = local->Pad_Known_From;
    c->Has_Data = true;
    c->Last_Phys = start + count;
    return true;
}

/* Frames the line at p in [p, q): its length from the colon to the last
   checksum digit as its count asks, and its end, LF or CR LF. False where
   the serial reader must frame it. */
static bool FrameChunkLine(const char *p, const char *q, uint32_t *count, size_t *length,
                           size_t *ending)
{
    if (q - p < 12 || p[0] != ':')
        return false;
    uint32_t n = HexPair(p + 1);
    if (n & HEX_PAIR_INVALID)
        return false;
    size_t line = 11 + 2 * (size_t)n;
    if ((size_t)(q - p) <= line)
        return false;
    size_t end = 1;
    if (p[line] != '\n') {
        if (p[line] != '\r' || (size_t)(q - p) <= line + 1 || p[line + 1] != '\n')
            return false;
        end = 2;
    }
    *count = n;
    *length = line;
    *ending = end;
    return true;
}

/* Decodes a framed line into r. Pass 1 reads no data digits of a data
   record, as the serial pass reads none: the header, and no line end among
   them (*scan_data). Pass 2 and every other record decode the whole line. */
static bool DecodeChunkLine(RecordPass pass, const char *p, size_t length, DecodedRecord *r,
                            bool *scan_data)
{
    if (pass == PASS_SCAN) {
        if (!DecodeScanHeader(p, length, &r->Count, &r->Address, &r->Type) ||
            HasLineEnd(p + 9, length - 9))
            return false;
    }
    bool data = pass == PASS_SCAN && r->Type == 0;
    *scan_data = data;
    return data || DecodeRecordLine(p, length, r);
}

/* An address record of a chunk (type 2 or 4): the chunk's address mode is
   its first one's, and one of the other kind is ignored, and said so. */
static bool TakeChunkAddress(ChunkWork *c, RecordReaderState *local, const DecodedRecord *r,
                             uint32_t count, uint8_t sum, uint32_t check_byte)
{
    AddressMode kind = r->Type == 2 ? ADDRESS_SEGMENT : ADDRESS_LINEAR;
    if (count != 2 || (local->Settings->Verify_Checksums && sum != 0))
        return false;
    if (c->Kind == ADDRESS_NONE)
        c->Kind = kind;
    else if (c->Kind != kind)
        return false;
    uint32_t value = (uint32_t)r->Bytes[0] << 8 | r->Bytes[1];
    SetAddressValue(local, kind, value);
    if (kind == ADDRESS_LINEAR && local->Settings->Address_Alignment_Word)
        SetWordBase(local, value);
    c->Last_Value = value;
    c->Last_Address_Check = check_byte;
    c->Has_Check = true;
    c->Last_Check = check_byte;
    return true;
}

/* A decoded record of a chunk, by its type. False where the serial reader
   would say something. */
static bool TakeChunkRecord(const ParallelJob *job, ChunkWork *c, RecordReaderState *local,
                            const DecodedRecord *r, uint32_t count, bool scan_data)
{
    uint32_t check_byte = scan_data ? 0 : r->Bytes[count];
    uint8_t sum = (uint8_t)(count + (r->Address >> 8) + r->Address + r->Type + r->Data_Sum +
                            check_byte);
    if (scan_data) {
        if (count == 0 || !ScanChunkData(c, local, r->Address, count))
            return false;
    } else if (r->Type == 0) {
        if (count == 0 || (local->Settings->Verify_Checksums && sum != 0) ||
            !PlaceChunkData(job, c, local, r))
            return false;
        c->Has_Check = true;
        c->Last_Check = check_byte;
    } else if (r->Type == 2 || r->Type == 4) {
        return TakeChunkAddress(c, local, r, count, sum, check_byte);
    } else if (r->Type != 1 && r->Type != 3 && r->Type != 5) {
        return false;
    }
    return true;
}

/* The lines of [p, q), which ends with an LF and begins at input offset
   at. False at the first line the serial reader must see. */
static bool TakeChunkLines(const ParallelJob *job, ChunkWork *c, RecordReaderState *local,
                           const char *p, const char *q, uint64_t at)
{
    DecodedRecord *r = &c->Last;
    const char *first = p;
    const char *last_line = nullptr;
    size_t last_length = 0;
    while (p < q) {
        uint32_t count;
        size_t length, ending;
        bool scan_data;
        if (!FrameChunkLine(p, q, &count, &length, &ending) ||
            !DecodeChunkLine(job->Pass, p, length, r, &scan_data))
            return false;
        c->Lines++;
        local->Line_Number = c->Lines_Before + c->Lines; /* where the map notes a record */
        local->Line_Offset = (int64_t)(at + (uint64_t)(p - first));
        if (!TakeChunkRecord(job, c, local, r, count, scan_data))
            return false;
        last_line = p;
        last_length = length;
        p += length + ending;
    }
    /* The last line's data field, which the reader keeps. */
    if (last_line) {
        memcpy(c->Token, last_line + 9, last_length - 9);
        c->Token[last_length - 9] = '\0';
    }
    return true;
}

/* Reads one chunk with a worker's scratch (a state to read with, and a
   window for a file); true when every line was plain. */
static bool ReadChunk(const ParallelJob *job, ChunkWork *c, unsigned index,
                      RecordReaderState *local, char *buffer)
{
    RecordReaderState *reader = job->Reader;
    memset(local, 0, sizeof *local);
    local->Settings = reader->Settings;
    local->State = reader->State;
    /* Pass 2 knows the address in force at the chunk start; pass 1 learns
       it from the chunk's first address record on. */
    local->Pad_Known_From = 0; /* the image is all pad, and no other chunk writes here */
    if (job->Pass == PASS_PLACE) {
        uint32_t base = reader->Plan.Base_Value[index];
        SetAddressValue(local, reader->Address_Mode, base);
        local->Address_Mode = reader->Address_Mode;
        if (reader->Settings->Address_Alignment_Word)
            SetWordBase(local, reader->Address_Mode == ADDRESS_LINEAR ? base : 0);
        local->Map = reader->Map ? &c->Map : nullptr;
        if (reader->Image_Unfilled) /* the chunk's part of the image, pad only */
            memset(reader->State->Memory_Block + reader->Plan.Fill_Begin[index],
                   (int)(reader->Settings->Pad_Byte & 0xFF),
                   (size_t)(reader->Plan.Fill_End[index] - reader->Plan.Fill_Begin[index]));
    }
    const RecordInput *input = &reader->Input;
    if (!input->File)
        return TakeChunkLines(job, c, local, (const char *)input->Bytes + c->Begin,
                              (const char *)input->Bytes + c->End, c->Begin);
    size_t window = reader->Split.Window;
    for (uint64_t at = c->Begin; at < c->End;) {
        size_t want = c->End - at < window ? (size_t)(c->End - at) : window;
        size_t got;
        /* A short or failed read (the file changed or cannot be read):
           the serial reader meets it and says so. */
        if (!ReadFileAt(input->File, at, buffer, want, &got) || got != want)
            return false;
        size_t take = want;
        while (take && buffer[take - 1] != '\n')
            take--;
        if (!take || !TakeChunkLines(job, c, local, buffer, buffer + take, at))
            return false;
        at += take;
    }
    return true;
}

/* Bytes of one worker's scratch: its state, then its window for a file,
   each on a cache line of its own. */
static size_t ScratchStride(const RecordReaderState *reader)
{
    size_t state = (sizeof(RecordReaderState) + 63) & ~(size_t)63;
    return state + (reader->Input.File ? (reader->Split.Window + 63) & ~(size_t)63 : 0);
}

/* The scratch of up to Split.Threads workers, made on the first call of
   the run; false when it cannot be had. */
static bool MakeScratch(RecordReaderState *reader)
{
    if (!reader->Chunk_Scratch)
        reader->Chunk_Scratch = malloc(ScratchStride(reader) * reader->Split.Threads);
    return reader->Chunk_Scratch != nullptr;
}

/* Worker's scratch: a state to read with, and a window for a file. */
static void TakeScratch(const RecordReaderState *reader, unsigned worker, RecordReaderState **local,
                        char **buffer)
{
    char *at = (char *)reader->Chunk_Scratch + ScratchStride(reader) * worker;
    *local = (RecordReaderState *)at;
    *buffer = reader->Input.File ? at + ((sizeof(RecordReaderState) + 63) & ~(size_t)63) : nullptr;
}

/* The image offset of an address, held inside the image. */
static uint64_t ImageOffset(const ConversionState *state, uint32_t address)
{
    if (address < state->Lowest_Address)
        return 0;
    uint64_t offset = address - state->Lowest_Address;
    return offset < state->Max_Length ? offset : state->Max_Length;
}

/* Pass 2's early writer: the image bytes below every chunk still to be
   read and below the serial rest are final (no two chunks' spans meet,
   and the pad fill came before), so they go out in pieces as the chunks
   below them are done. */
static void WriteEarly(ParallelJob *job)
{
    const RecordReaderState *reader = job->Reader;
    const ParallelPlan *plan = &reader->Plan;
    const EarlyImageWriter *writer = &reader->Early_Writer;
    const uint64_t piece_max = (uint64_t)4 << 20;
    uint64_t piece_min = reader->Split.Early_Piece ? reader->Split.Early_Piece : 1;
    uint64_t limit = plan->Rest_Has_Span ? ImageOffset(reader->State, plan->Rest_Low)
                                         : reader->State->Max_Length;
    if (writer->Limit < limit)
        limit = writer->Limit;
    uint64_t written = 0;
    while (!job->Given_Up) {
        uint64_t ready = limit;
        bool all_done = true;
        for (unsigned i = 0; i < plan->Chunks; i++) {
            if (job->Done[i].load(std::memory_order_acquire))
                continue;
            all_done = false;
            if (plan->Has_Span[i] && ImageOffset(reader->State, plan->Span_Low[i]) < ready)
                ready = ImageOffset(reader->State, plan->Span_Low[i]);
        }
        uint64_t left = ready > written ? ready - written : 0;
        if (left >= piece_min || (all_done && left)) {
            uint64_t piece = left < piece_max ? left : piece_max;
            if (!writer->Write(writer->Context, written, reader->State->Memory_Block + written,
                               (size_t)piece)) {
                written = 0; /* the run writes it all the usual way, and says what fails */
                break;
            }
            written += piece;
        } else if (all_done) {
            break;
        } else {
            PauseBriefly();
        }
    }
    job->Written = written;
}

static void WorkOnChunks(void *context, unsigned worker)
{
    ParallelJob *job = (ParallelJob *)context;
    if (job->Writes_Early && worker == job->Writer) {
        WriteEarly(job);
        return;
    }
    RecordReaderState *local;
    char *buffer;
    TakeScratch(job->Reader, worker, &local, &buffer);
    for (;;) {
        unsigned i = job->Next.fetch_add(1);
        if (i >= job->Reader->Plan.Chunks)
            break;
        ChunkWork *c = &job->Chunks[i];
        /* Once one chunk needs the serial reader, the others need not be
           read: the whole pass goes to it. */
        c->Simple = !job->Given_Up && ReadChunk(job, c, i, local, buffer);
        if (!c->Simple)
            job->Given_Up = true;
        job->Done[i].store(true, std::memory_order_release);
    }
}

/* The line start after the first LF at or after offset. */
static bool LineStartAfter(const RecordReaderState *reader, uint64_t offset, uint64_t *start)
{
    char near[LINE_BUFFER_SIZE];
    const char *text;
    size_t got;
    const RecordInput *input = &reader->Input;
    if (input->File) {
        if (!ReadFileAt(input->File, offset, near, sizeof near, &got))
            return false;
        text = near;
    } else {
        got = input->Size - offset < sizeof near ? (size_t)(input->Size - offset) : sizeof near;
        text = (const char *)input->Bytes + offset;
    }
    const char *lf = (const char *)memchr(text, '\n', got);
    if (!lf)
        return false;
    *start = offset + (uint64_t)(lf - text) + 1;
    return true;
}

/* Cuts the input into the plan's chunks; false when it is not worth it
   (or the settings ask for what only the serial reader does). */
static bool CutIntoChunks(RecordReaderState *reader)
{
    const ParallelSplit *split = &reader->Split;
    if (split->Threads < 2 || reader->Settings->Verbose)
        return false;
    uint64_t size;
    if (reader->Input.File) {
        /* Seeking back to a chunk end needs a long that holds the offset. */
        if (!RegularFileSize(reader->Input.File, &size) || size > (uint64_t)LONG_MAX)
            return false;
    } else {
        size = reader->Input.Size;
    }
    /* The serial rest begins a line before the tail: the first line end
       found after the tail's start could be the input's last. */
    if (size < split->Min_Input || size <= split->Tail + LINE_BUFFER_SIZE)
        return false;
    uint64_t rest;
    if (!LineStartAfter(reader, size - split->Tail - LINE_BUFFER_SIZE, &rest) || rest >= size)
        return false;
    /* Several chunks a thread: the workers take them in input order, and
       pass 2 can write the image behind them. */
    uint64_t chunks = rest / (split->Min_Chunk ? split->Min_Chunk : 1);
    if (chunks > (uint64_t)CHUNKS_PER_THREAD * split->Threads)
        chunks = (uint64_t)CHUNKS_PER_THREAD * split->Threads;
    if (chunks > PARALLEL_CHUNKS_MAX)
        chunks = PARALLEL_CHUNKS_MAX;
    if (chunks < 2)
        return false;
    ParallelPlan *plan = &reader->Plan;
    plan->Start[0] = 0;
    unsigned n = 1;
    for (uint64_t i = 1; i < chunks; i++) {
        uint64_t start;
        if (!LineStartAfter(reader, rest * i / chunks, &start))
            return false;
        if (start > plan->Start[n - 1] && start < rest)
            plan->Start[n++] = start;
    }
    plan->Start[n] = rest;
    plan->Chunks = n;
    plan->Input_Size = size;
    return n >= 2;
}

static void FreeChunks(ChunkWork *chunks, unsigned count)
{
    for (unsigned i = 0; i < count; i++)
        free(chunks[i].Map.Ranges);
    delete[] chunks;
}

/* Runs the pass's chunks on up to Split.Threads workers; null when a chunk
   needs the serial reader or they could not even be set up. *written:
   what pass 2's early writer wrote of the image, 0 for none. */
static ChunkWork *ReadChunks(RecordReaderState *reader, RecordPass pass, uint64_t *written)
{
    const ParallelPlan *plan = &reader->Plan;
    *written = 0;
    if (!MakeScratch(reader))
        return nullptr;
    ChunkWork *chunks = new (std::nothrow) ChunkWork[plan->Chunks];
    if (!chunks)
        return nullptr;
    for (unsigned i = 0; i < plan->Chunks; i++) {
        ChunkWork *c = &chunks[i];
        memset(c, 0, sizeof *c);
        c->Begin = plan->Start[i];
        c->End = plan->Start[i + 1];
        c->Lowest = 0xFFFFFFFF;
        if (pass == PASS_PLACE) { /* what pass 1 saw, for pass 2 to hold the chunk to */
            c->Has_Span = plan->Has_Span[i];
            c->Span_Low = plan->Span_Low[i];
            c->Span_High = plan->Span_High[i];
            c->Lines_Before = plan->Lines_Before[i];
            if (reader->Map) {
                c->Map.File_Starts = reader->Map->File_Starts;
                c->Map.File_Start_Count = reader->Map->File_Start_Count;
            }
        }
    }
    ParallelJob job{};
    job.Reader = reader;
    job.Pass = pass;
    job.Chunks = chunks;
    job.Overlaps_Said_Later = reader->Messages && !reader->Messages->Diagnostics;
    job.Writes_Early = pass == PASS_PLACE && reader->Early_Writer.Write && plan->Rest_Known;
    unsigned workers = reader->Split.Threads < plan->Chunks ? reader->Split.Threads : plan->Chunks;
    job.Writer = workers;
    RunWorkers(workers + (job.Writes_Early ? 1 : 0), WorkOnChunks, &job,
               reader->Split.Thread_Starts_Left);
    bool given_up = job.Given_Up;
    *written = given_up ? 0 : job.Written;
    if (given_up) {
        FreeChunks(chunks, plan->Chunks);
        return nullptr;
    }
    return chunks;
}

/* The fields of the last line read, as the serial reader leaves them. */
static void KeepLastLine(RecordReaderState *reader, const ChunkWork *last)
{
    reader->Record_Length = last->Last.Count;
    reader->Record_Address = last->Last.Address;
    reader->Record_Type = last->Last.Type;
    memcpy(reader->Data_Field, last->Token, strlen(last->Token) + 1);
    reader->Pending = false;
}

/* The data span of the serial rest, read once more as a chunk would read
   it, with base holding the address in force where it begins. Unknown
   when it holds anything but plain lines (or its last line has no end):
   then pass 2 writes nothing early. */
static void NoteRestSpan(RecordReaderState *reader, const RecordReaderState *base, AddressMode mode)
{
    ParallelPlan *plan = &reader->Plan;
    plan->Rest_Known = false;
    ChunkWork *c = new (std::nothrow) ChunkWork;
    RecordReaderState *local;
    char *buffer;
    TakeScratch(reader, 0, &local, &buffer); /* pass 1's chunks are done with it */
    if (c) {
        memset(c, 0, sizeof *c);
        c->Begin = plan->Start[plan->Chunks];
        c->End = plan->Input_Size;
        c->Lowest = 0xFFFFFFFF;
        ParallelJob job{};
        job.Reader = reader;
        job.Pass = PASS_SCAN;
        /* An address record of the other kind there is ignored by the
           serial reader: the chunk's reading of it would be wrong. */
        if (ReadChunk(&job, c, 0, local, buffer) &&
            (c->Kind == ADDRESS_NONE || mode == ADDRESS_NONE || c->Kind == mode)) {
            for (uint32_t k = 0; k < c->Leading_Count; k++)
                NoteSpan(c, DataRecordAddress(base, c->Leading[k] >> 8, false),
                         c->Leading[k] & 0xFF);
            plan->Rest_Known = true;
            plan->Rest_Has_Span = c->Has_Span;
            plan->Rest_Low = c->Span_Low;
        }
    }
    delete c;
}

/* The address mode of the whole input: the first address record's. False
   where a record of the other kind anywhere would be ignored with a
   message. */
static bool AgreedAddressMode(const ChunkWork *chunks, unsigned count, AddressMode *agreed)
{
    AddressMode mode = ADDRESS_NONE;
    for (unsigned i = 0; i < count; i++) {
        if (mode == ADDRESS_NONE)
            mode = chunks[i].Kind;
        if (chunks[i].Kind != ADDRESS_NONE && chunks[i].Kind != mode)
            return false;
    }
    *agreed = mode;
    return true;
}

/* The address in force once base has read the address records so far. */
static uint32_t BaseValue(const RecordReaderState *base, bool seen_address)
{
    return seen_address ? base->Upper_Linear_Address | base->Segment_Address : 0;
}

/* Joins pass 1's chunks in input order as the serial pass would have
   counted them: the image range and the records kept into all, each
   chunk's lines before it, address in force and span into the plan (its
   leading data records counted now that the address is known), the last
   data address and checksum byte into the reader. base ends holding the
   address in force after the last chunk. Returns the lines read. */
static int64_t JoinScannedChunks(RecordReaderState *reader, ChunkWork *chunks, AddressMode mode,
                                 RecordReaderState *base, ChunkWork *all)
{
    ParallelPlan *plan = &reader->Plan;
    all->Lowest = reader->State->Lowest_Address;
    all->Highest = reader->State->Highest_Address;
    all->Kept = 0;
    int64_t lines = 0;
    bool seen_address = false;
    for (unsigned i = 0; i < plan->Chunks; i++) {
        ChunkWork *c = &chunks[i];
        plan->Lines_Before[i] = lines;
        plan->Base_Value[i] = BaseValue(base, seen_address);
        for (uint32_t k = 0; k < c->Leading_Count; k++) {
            uint32_t address = DataRecordAddress(base, c->Leading[k] >> 8, false);
            CountScannedRecord(reader->Settings, all, address, c->Leading[k] & 0xFF);
            NoteSpan(c, address, c->Leading[k] & 0xFF);
        }
        plan->Has_Span[i] = c->Has_Span;
        plan->Span_Low[i] = c->Span_Low;
        plan->Span_High[i] = c->Span_High;
        if (c->Has_Data)
            reader->Phys_Addr = c->Last_Data_Leading ? DataRecordAddress(base, c->Last_Data, false)
                                                     : c->Last_Data;
        if (c->Lowest < all->Lowest)
            all->Lowest = c->Lowest;
        if (c->Kept && c->Highest > all->Highest)
            all->Highest = c->Highest;
        all->Kept += c->Kept;
        if (c->Kind != ADDRESS_NONE) {
            SetAddressValue(base, mode, c->Last_Value);
            seen_address = true;
            reader->Checksum_Byte = c->Last_Address_Check;
        }
        lines += c->Lines;
    }
    plan->Last_Value = BaseValue(base, seen_address);
    return lines;
}

/* What pass 1 over the chunks leaves in the reader and the run's state,
   as the serial pass would have left it. */
static void KeepScanResult(RecordReaderState *reader, const ChunkWork *all, int64_t lines,
                           AddressMode mode, const ChunkWork *last)
{
    reader->State->Lowest_Address = all->Lowest;
    reader->State->Highest_Address = all->Highest;
    reader->Records_Kept = all->Kept;
    reader->Line_Number = lines;
    if (mode != ADDRESS_NONE) {
        reader->Address_Mode = mode;
        SetAddressValue(reader, mode, reader->Plan.Last_Value);
    }
    KeepLastLine(reader, last);
}

bool ScanInParallel(RecordReaderState *reader, uint64_t *resume)
{
    ParallelPlan *plan = &reader->Plan;
    plan->Ready = false;
    plan->Placed = false;
    plan->Spans_Moved = false;
    if (!CutIntoChunks(reader))
        return false;
    uint64_t unused;
    ChunkWork *chunks = ReadChunks(reader, PASS_SCAN, &unused);
    if (!chunks)
        return false;
    AddressMode mode = ADDRESS_NONE;
    RecordReaderState *base = nullptr;
    if (AgreedAddressMode(chunks, plan->Chunks, &mode))
        base = (RecordReaderState *)calloc(1, sizeof *base);
    if (!base) {
        FreeChunks(chunks, plan->Chunks);
        return false;
    }
    ChunkWork all;
    int64_t lines = JoinScannedChunks(reader, chunks, mode, base, &all);
    NoteRestSpan(reader, base, mode);
    free(base);
    KeepScanResult(reader, &all, lines, mode, &chunks[plan->Chunks - 1]);
    *resume = plan->Start[plan->Chunks];
    plan->Ready = true;
    FreeChunks(chunks, plan->Chunks);
    return true;
}

/* Pass 1's spans as pass 2 places them, once a run: under -a (outside
   segment mode) word address W goes to image offset 2 * (W -
   Lowest_Address), and under -w each byte to its offset's even or odd
   neighbour, so a span grows to whole pairs of offsets. Spans apart stay
   apart, and chunks that share a pair meet. False where a span leaves 32
   bits: its records are skipped, or end the run, and say so. */
static bool MoveSpans(ParallelPlan *plan, const ConversionSettings *settings,
                      const ConversionState *state, AddressMode mode)
{
    const int64_t lowest = state->Lowest_Address, top = 0xFFFFFFFF;
    bool words = settings->Address_Alignment_Word && mode != ADDRESS_SEGMENT;
    bool pairs = settings->Swap_Wordwise;
    for (unsigned i = 0; i <= plan->Chunks; i++) {
        bool rest = i == plan->Chunks; /* its lowest address only ever holds early writes back */
        int64_t low = rest ? plan->Rest_Low : plan->Span_Low[i];
        int64_t high = rest ? low : plan->Span_High[i];
        if (words) {
            low = 2 * low - lowest;
            high = 2 * high - lowest + 1;
        }
        if (pairs) {
            low -= (low - lowest) & 1;
            high += 1 - ((high - lowest) & 1);
        }
        if (rest)
            plan->Rest_Low = (uint32_t)(low < 0 ? 0 : low > top ? top : low);
        else if (plan->Has_Span[i] && (low < 0 || high > top))
            return false;
        else if (plan->Has_Span[i]) {
            plan->Span_Low[i] = (uint32_t)low;
            plan->Span_High[i] = (uint32_t)high;
        }
    }
    return true;
}

/* Threads write the image side by side only where no two chunks can reach
   the same byte: chunks whose data spans meet go to the serial reader
   before anything is written, and each chunk keeps to its span
   (PlaceChunkData). */
static bool SpansApart(const ParallelPlan *plan)
{
    for (unsigned i = 0; i < plan->Chunks; i++)
        for (unsigned k = i + 1; k < plan->Chunks; k++)
            if (plan->Has_Span[i] && plan->Has_Span[k] && plan->Span_Low[i] <= plan->Span_High[k] &&
                plan->Span_Low[k] <= plan->Span_High[i])
                return false;
    return true;
}

bool PlacesInParallel(RecordReaderState *reader)
{
    ParallelPlan *plan = &reader->Plan;
    if (!plan->Ready || reader->State->Max_Length == 0)
        return false;
    if (!plan->Spans_Moved) {
        plan->Spans_Moved = true;
        plan->Spans_Fit = MoveSpans(plan, reader->Settings, reader->State, reader->Address_Mode);
    }
    return plan->Spans_Fit && SpansApart(plan);
}

/* The parts of an unfilled image: each chunk's from where its span starts
   in the image to where the next one up starts (a tie goes to the earlier
   chunk; the highest runs to the image end), so that every byte the early
   writer hands over lies in the part of a chunk that is done. What lies
   below every span is filled here. */
static void PlanImageFill(RecordReaderState *reader)
{
    ParallelPlan *plan = &reader->Plan;
    const ConversionState *state = reader->State;
    uint64_t lowest = state->Max_Length;
    for (unsigned i = 0; i < plan->Chunks; i++) {
        plan->Fill_Begin[i] = plan->Fill_End[i] = 0;
        if (!plan->Has_Span[i])
            continue;
        uint64_t begin = ImageOffset(state, plan->Span_Low[i]);
        uint64_t end = state->Max_Length;
        bool first = true; /* of the chunks that start there */
        for (unsigned k = 0; k < plan->Chunks; k++) {
            if (k == i || !plan->Has_Span[k])
                continue;
            uint64_t other = ImageOffset(state, plan->Span_Low[k]);
            if (other > begin && other < end)
                end = other;
            if (other == begin && k < i)
                first = false;
        }
        if (first) {
            plan->Fill_Begin[i] = begin;
            plan->Fill_End[i] = end;
            if (begin < lowest)
                lowest = begin;
        }
    }
    memset(state->Memory_Block, (int)(reader->Settings->Pad_Byte & 0xFF), (size_t)lowest);
}

/* The chunks' maps, joined in input order into the run's, which pass 2
   began empty; false (and the run's emptied) when it cannot hold them. */
static bool JoinPlacedMaps(RecordReaderState *reader, const ChunkWork *chunks)
{
    if (!reader->Map)
        return true;
    for (unsigned i = 0; i < reader->Plan.Chunks; i++) {
        if (!AppendMap(reader->Map, &chunks[i].Map)) {
            EmptyMap(reader->Map);
            return false;
        }
    }
    return true;
}

/* What pass 2 over the chunks leaves in the reader, as the serial pass
   would have left it, and the overlaps it would have said. */
static void KeepPlaceResult(RecordReaderState *reader, const ChunkWork *chunks)
{
    const ParallelPlan *plan = &reader->Plan;
    uint64_t overlaps = 0;
    for (unsigned i = 0; i < plan->Chunks; i++) {
        const ChunkWork *c = &chunks[i];
        if (c->Has_Data)
            reader->Phys_Addr = c->Last_Phys;
        if (c->Has_Check)
            reader->Checksum_Byte = c->Last_Check;
        NoteWrittenBelow(reader, c->Placed_End);
        overlaps += c->Overlaps;
    }
    const ChunkWork *last = &chunks[plan->Chunks - 1];
    reader->Line_Number = plan->Lines_Before[plan->Chunks - 1] + last->Lines;
    if (reader->Address_Mode != ADDRESS_NONE)
        SetAddressValue(reader, reader->Address_Mode, plan->Last_Value);
    if (reader->Settings->Address_Alignment_Word && reader->Address_Mode == ADDRESS_LINEAR)
        SetWordBase(reader, plan->Last_Value);
    KeepLastLine(reader, last);
    const DecodedRecord *r = &last->Last;
    uint32_t header = r->Count + (r->Address >> 8) + r->Address + r->Type;
    bool summed = r->Type == 0 || r->Type == 2 || r->Type == 4;
    reader->Record_Checksum = (uint8_t)(summed ? header + r->Data_Sum + r->Bytes[r->Count]
                                               : header);
    /* One text, folded as the serial pass's record-by-record reports are. */
    if (overlaps)
        ErrRepeat(reader->Messages, VORLAXE_W_OVERLAP, LinePlace(reader), Overlap_Message,
                  sizeof Overlap_Message - 1, overlaps);
}

bool PlaceInParallel(RecordReaderState *reader, uint64_t *resume)
{
    ParallelPlan *plan = &reader->Plan;
    plan->Written_Early = 0;
    bool parallel = PlacesInParallel(reader) &&
                    !(reader->Map && (reader->Map->Count || reader->Map->Truncated));
    plan->Ready = false;
    if (!parallel) {
        if (reader->Image_Unfilled)
            memset(reader->State->Memory_Block, (int)(reader->Settings->Pad_Byte & 0xFF),
                   reader->State->Max_Length);
        reader->Image_Unfilled = false;
        return false;
    }
    if (reader->Image_Unfilled)
        PlanImageFill(reader);
    uint64_t written;
    ChunkWork *chunks = ReadChunks(reader, PASS_PLACE, &written);
    reader->Image_Unfilled = false; /* the chunks filled it, or the hand-over below does */
    if (chunks && !JoinPlacedMaps(reader, chunks)) {
        FreeChunks(chunks, plan->Chunks);
        chunks = nullptr;
    }
    if (!chunks) {
        /* The serial reader starts again on an image of pad bytes only. */
        memset(reader->State->Memory_Block, (int)(reader->Settings->Pad_Byte & 0xFF),
               reader->State->Max_Length);
        return false;
    }
    KeepPlaceResult(reader, chunks);
    *resume = plan->Start[plan->Chunks];
    plan->Placed = true;
    plan->Written_Early = written;
    FreeChunks(chunks, plan->Chunks);
    return true;
}
