/*
 * console.cpp - buffered message streams and the fatal error of the core.
 *
 * The C streams are left as the runtime set them up; the core collects its
 * lines in one buffer per stream and hands them over in large writes. That
 * keeps a run with millions of per-byte messages fast even when standard
 * error is unbuffered, and keeps the order of lines within each stream.
 */
#include "console.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

/* ------------------------------------------------------------------------
 * Sinks
 * ---------------------------------------------------------------------- */

/* Grows a text to at least wanted bytes, doubling its capacity from
   start; false (the text as it was) when the memory cannot be had. */
static bool GrowText(char **text, size_t *capacity, size_t wanted, size_t start)
{
    size_t grown_to = *capacity ? *capacity : start;
    while (grown_to < wanted)
        grown_to *= 2;
    char *grown = (char *)realloc(*text, grown_to);
    if (!grown)
        return false;
    *text = grown;
    *capacity = grown_to;
    return true;
}

static void SinkWrite(MessageSink *sink, const char *text, size_t length, size_t copies = 1)
{
    if (sink->Discard)
        return;
    if (sink->File) {
        fwrite(text, length, copies, sink->File);
        return;
    }
    if (sink->Failed)
        return;
    size_t total = length * copies;
    if ((total > sink->Capacity - sink->Length - 1 || !sink->Text) &&
        !GrowText(&sink->Text, &sink->Capacity, sink->Length + total + 1, 4096)) {
        sink->Failed = true;
        return;
    }
    for (size_t i = 0; i < copies; i++) {
        memcpy(sink->Text + sink->Length, text, length);
        sink->Length += length;
    }
    sink->Text[sink->Length] = '\0';
}

/* ------------------------------------------------------------------------
 * Stream buffers
 * ---------------------------------------------------------------------- */

bool OpenMessageStreams(MessageStreams *m, FILE *out_file, FILE *err_file)
{
    memset(m, 0, sizeof *m);
    m->File_Index = -1;
    m->Out_Sink.File = out_file;
    m->Err_Sink.File = err_file;
    m->Out.Sink = &m->Out_Sink;
    m->Err.Sink = &m->Err_Sink;
    MessageBuffer *buffers[] = {&m->Out, &m->Err};
    bool ready = true;
    for (MessageBuffer *buffer : buffers) {
        buffer->Text = (char *)malloc(MESSAGE_BUFFER_START);
        buffer->Capacity = buffer->Text ? (size_t)MESSAGE_BUFFER_START : 0;
        ready = ready && buffer->Text;
    }
    return ready;
}

void CloseMessageStreams(MessageStreams *m)
{
    free(m->Out.Text);
    free(m->Err.Text);
    free(m->Repeat_Block);
    m->Out.Text = m->Err.Text = m->Repeat_Block = nullptr;
    m->Out.Capacity = m->Err.Capacity = 0;
}

/* Room for more bytes after what the buffer holds, the buffer grown for
   them up to MESSAGE_BUFFER_SIZE; false when it cannot hold them without
   being handed over first (or the memory for more could not be had). */
static bool MakeRoom(MessageBuffer *buffer, size_t more)
{
    if (more <= buffer->Capacity - buffer->Used)
        return true;
    if (more > MESSAGE_BUFFER_SIZE - buffer->Used)
        return false;
    /* At most MESSAGE_BUFFER_SIZE, a power of two times the start. */
    return GrowText(&buffer->Text, &buffer->Capacity, buffer->Used + more, MESSAGE_BUFFER_START);
}

static void Drain(MessageBuffer *buffer)
{
    if (buffer->Used) {
        SinkWrite(buffer->Sink, buffer->Text, buffer->Used);
        buffer->Used = 0;
    }
}

/* Copies of the message into at, doubling what is already copied. */
static void CopyRepeated(char *at, const char *text, size_t length, size_t copies)
{
    memcpy(at, text, length);
    for (size_t made = 1; made < copies;) {
        size_t more = copies - made < made ? copies - made : made;
        memcpy(at + made * length, at, more * length);
        made += more;
    }
}

static void WriteOwedRepeats(MessageStreams *m)
{
    if (!m->Repeat_Count)
        return;
    size_t count = m->Repeat_Count;
    m->Repeat_Count = 0;
    if (count >= m->Repeat_Block_Copies) {
        Drain(&m->Err); /* what came before goes first */
        for (; count >= m->Repeat_Block_Copies; count -= m->Repeat_Block_Copies)
            SinkWrite(m->Err.Sink, m->Repeat_Block, m->Repeat_Length * m->Repeat_Block_Copies);
    }
    if (count) {
        /* Fewer than a block's copies: they fit an empty buffer. */
        size_t bytes = count * m->Repeat_Length;
        if (!MakeRoom(&m->Err, bytes)) {
            Drain(&m->Err);
            if (!MakeRoom(&m->Err, bytes)) { /* no memory to grow it */
                SinkWrite(m->Err.Sink, m->Repeat_Block, bytes);
                return;
            }
        }
        CopyRepeated(m->Err.Text + m->Err.Used, m->Repeat_Text, m->Repeat_Length, count);
        m->Err.Used += bytes;
    }
}

static void Append(MessageStreams *m, MessageBuffer *buffer, const char *text, size_t length)
{
    if (buffer == &m->Err)
        WriteOwedRepeats(m);
    if (!MakeRoom(buffer, length)) {
        Drain(buffer);
        if (!MakeRoom(buffer, length)) { /* longer than a whole buffer */
            SinkWrite(buffer->Sink, text, length);
            return;
        }
    }
    memcpy(buffer->Text + buffer->Used, text, length);
    buffer->Used += length;
}

/* Formats into the buffer; returns where the text went (null when it was
   longer than the whole buffer and went straight to the sink). */
static const char *AppendFormatted(MessageStreams *m, MessageBuffer *buffer, const char *format,
                                   va_list args)
{
    if (buffer == &m->Err)
        WriteOwedRepeats(m);
    va_list again;
    va_copy(again, args);
    size_t room = buffer->Capacity - buffer->Used;
    char *at = buffer->Text + buffer->Used;
    int length = vsnprintf(at, room, format, args);
    if (length >= 0 && (size_t)length < room) {
        buffer->Used += (size_t)length;
    } else if (length >= 0) {
        /* Did not fit: grow the buffer, or flush it, and format again;
           straight to the sink if it is longer than the whole buffer (the
           usage text is not). */
        size_t needed = (size_t)length + 1;
        if (!MakeRoom(buffer, needed)) {
            Drain(buffer);
            MakeRoom(buffer, needed);
        }
        if (needed <= buffer->Capacity - buffer->Used) {
            at = buffer->Text + buffer->Used;
            vsnprintf(at, needed, format, again);
            buffer->Used += (size_t)length;
        } else {
            char *whole = (char *)malloc((size_t)length + 1);
            if (whole) {
                vsnprintf(whole, (size_t)length + 1, format, again);
                SinkWrite(buffer->Sink, whole, (size_t)length);
                free(whole);
            } else {
                buffer->Sink->Failed = true;
            }
            at = nullptr;
        }
    } else {
        at = nullptr;
    }
    va_end(again);
    return at;
}

/* ------------------------------------------------------------------------
 * Diagnostics
 * ---------------------------------------------------------------------- */

namespace {
struct SeverityRange {
    int First, Last, Severity;
};
} // namespace

static const SeverityRange Severities[] = {
    {VORLAXE_E_USAGE, VORLAXE_E_INPUT_CHANGED, VORLAXE_FATAL},
    {VORLAXE_W_INPUT_PROMPT, VORLAXE_W_OUTPUT_PROMPT, VORLAXE_WARNING},
    {VORLAXE_E_MALFORMED_LINE, VORLAXE_E_CHECK_OVER_DATA, VORLAXE_ERROR},
    {VORLAXE_W_OVERLAP, VORLAXE_W_OVERLAP_PAIR, VORLAXE_WARNING},
    {VORLAXE_T_END_OF_FILE, VORLAXE_T_HIGHEST, VORLAXE_TRACE},
};

int CodeSeverity(int code)
{
    for (const SeverityRange &range : Severities)
        if (code >= range.First && code <= range.Last)
            return range.Severity;
    return -1;
}

/* The name of each code, in the order of the enum and in its blocks: a
   new code gets its row at the end of its block. The names are the
   enumerators' own, so a name cannot differ from its code. */
namespace {
struct CodeNameRow {
    int Code;
    const char *Name;
};
} // namespace

#define CODE_NAME(code)                                                                            \
    {                                                                                              \
        code, #code                                                                                \
    }
static const CodeNameRow Code_Names[] = {
    /* Fatal: options */
    CODE_NAME(VORLAXE_E_USAGE),
    CODE_NAME(VORLAXE_E_CHECK_METHOD_LIST),
    CODE_NAME(VORLAXE_E_OPTION_HEX),
    CODE_NAME(VORLAXE_E_OPTION_DECIMAL),
    CODE_NAME(VORLAXE_E_OPTION_BOOLEAN),
    CODE_NAME(VORLAXE_E_CRC_PARAMETERS),
    CODE_NAME(VORLAXE_E_MAX_LENGTH),
    /* Fatal: files and the run */
    CODE_NAME(VORLAXE_E_FILENAME_LENGTH),
    CODE_NAME(VORLAXE_E_INPUT_UNOPENABLE),
    CODE_NAME(VORLAXE_E_OUTPUT_UNOPENABLE),
    CODE_NAME(VORLAXE_E_SAME_FILE),
    CODE_NAME(VORLAXE_E_FLOOR_CEILING),
    CODE_NAME(VORLAXE_E_IMAGE_PAST_TOP),
    CODE_NAME(VORLAXE_E_START_ABOVE_DATA),
    CODE_NAME(VORLAXE_E_OUT_OF_MEMORY),
    CODE_NAME(VORLAXE_E_OUTPUT_WRITE),
    CODE_NAME(VORLAXE_E_READ_ERROR),
    CODE_NAME(VORLAXE_E_WORD_ADDRESS),
    CODE_NAME(VORLAXE_E_STDOUT_WRITE),
    CODE_NAME(VORLAXE_E_STRAY_ARGUMENT),
    CODE_NAME(VORLAXE_E_UNKNOWN_CRC),
    CODE_NAME(VORLAXE_E_INPUT_CHANGED),
    /* Warnings: prompts (console tool without -b) */
    CODE_NAME(VORLAXE_W_INPUT_PROMPT),
    CODE_NAME(VORLAXE_W_OUTPUT_PROMPT),
    /* Errors: the image is written, the status is 1 */
    CODE_NAME(VORLAXE_E_MALFORMED_LINE),
    CODE_NAME(VORLAXE_E_MALFORMED_DATA),
    CODE_NAME(VORLAXE_E_RECORD_CHECKSUM),
    CODE_NAME(VORLAXE_E_CHECKSUM_SUMMARY),
    CODE_NAME(VORLAXE_E_IGNORED_SEGMENT),
    CODE_NAME(VORLAXE_E_IGNORED_LINEAR),
    CODE_NAME(VORLAXE_E_FORCE_NO_SIZE),
    CODE_NAME(VORLAXE_E_CHECK_NO_METHOD),
    CODE_NAME(VORLAXE_E_CHECK_OUTSIDE),
    CODE_NAME(VORLAXE_E_FORCE_TOO_WIDE),
    CODE_NAME(VORLAXE_E_OVERLAP),
    CODE_NAME(VORLAXE_E_UNKNOWN_TYPE),
    CODE_NAME(VORLAXE_E_BYTE_DROPPED),
    CODE_NAME(VORLAXE_E_COUNT_FOR_TYPE),
    CODE_NAME(VORLAXE_E_NO_DATA),
    CODE_NAME(VORLAXE_E_CHECK_OVER_DATA),
    /* Warnings: the run goes on */
    CODE_NAME(VORLAXE_W_OVERLAP),
    CODE_NAME(VORLAXE_W_RECORD_SKIPPED),
    CODE_NAME(VORLAXE_W_EMPTY_RECORD),
    CODE_NAME(VORLAXE_W_UNKNOWN_TYPE),
    CODE_NAME(VORLAXE_W_NO_DATA),
    CODE_NAME(VORLAXE_W_BYTE_DROPPED),
    CODE_NAME(VORLAXE_W_OVERLAP_PAIR),
    /* Trace (-v) */
    CODE_NAME(VORLAXE_T_END_OF_FILE),
    CODE_NAME(VORLAXE_T_SEGMENT),
    CODE_NAME(VORLAXE_T_START_SEGMENT),
    CODE_NAME(VORLAXE_T_LINEAR),
    CODE_NAME(VORLAXE_T_START_LINEAR),
    CODE_NAME(VORLAXE_T_UNKNOWN_TYPE),
    CODE_NAME(VORLAXE_T_PHYSICAL_ADDRESS),
    CODE_NAME(VORLAXE_T_BELOW_FLOOR),
    CODE_NAME(VORLAXE_T_ABOVE_CEILING),
    CODE_NAME(VORLAXE_T_HIGHEST),
};
#undef CODE_NAME

const char *CodeName(int code)
{
    for (const CodeNameRow &row : Code_Names)
        if (row.Code == code)
            return row.Name;
    return nullptr;
}

void FreeDiagnosticTexts(void *texts)
{
    for (void *block = texts; block;) {
        void *before;
        memcpy(&before, block, sizeof before);
        free(block);
        block = before;
    }
}

void FreeDiagnosticLog(DiagnosticLog *log)
{
    free(log->Entries);
    free(log->Files);
    FreeDiagnosticTexts(log->Texts);
    memset(log, 0, sizeof *log);
}

/* A lasting copy of the text among the log's blocks; null when memory ran
   out. */
static const char *KeepText(DiagnosticLog *log, const char *text, size_t length)
{
    if (length + 1 > log->Text_Room - log->Text_Used || !log->Texts) {
        size_t room = (size_t)64 << 10;
        if (room < length + 1 + sizeof(void *))
            room = length + 1 + sizeof(void *);
        char *block = (char *)malloc(room);
        if (!block)
            return nullptr;
        memcpy(block, &log->Texts, sizeof log->Texts);
        log->Texts = block;
        log->Text_Used = sizeof(void *);
        log->Text_Room = room;
    }
    char *copy = (char *)log->Texts + log->Text_Used;
    memcpy(copy, text, length);
    copy[length] = '\0';
    log->Text_Used += length + 1;
    return copy;
}

/* Room for one more entry (and its input, for a merge's log); false when
   the log is full or memory cannot be had. */
static bool GrowLog(DiagnosticLog *log)
{
    size_t capacity = log->Capacity ? log->Capacity * 2 : 64;
    if (capacity > DIAGNOSTIC_LIMIT)
        return false;
    if (log->Keep_Files) {
        int32_t *files = (int32_t *)realloc(log->Files, capacity * sizeof *files);
        if (!files)
            return false;
        log->Files = files;
    }
    vorlaxe_diagnostic *grown = (vorlaxe_diagnostic *)realloc(log->Entries,
                                                              capacity * sizeof *grown);
    if (!grown)
        return false;
    log->Entries = grown;
    log->Capacity = capacity;
    return true;
}

/* count diagnostics of the code at the place, each with the text (length
   bytes, as written), about the input of index file (-1: none). */
static void LogDiagnostics(DiagnosticLog *log, int code, MessagePlace place, const char *text,
                           size_t length, size_t count, int32_t file)
{
    if (!log || count == 0)
        return;
    log->Total += count;
    if (log->Truncated)
        return;
    const char *kept = KeepText(log, text, length);
    for (size_t i = 0; i < count; i++) {
        if (log->Count == log->Capacity && (!kept || !GrowLog(log))) {
            log->Truncated = true;
            return;
        }
        if (log->Keep_Files)
            log->Files[log->Count] = file;
        vorlaxe_diagnostic *d = &log->Entries[log->Count++];
        d->code = code;
        d->severity = CodeSeverity(code);
        d->line = place.Line;
        d->offset = place.Offset;
        d->has_address = place.Has_Address;
        d->address = place.Has_Address ? place.Address : 0;
        d->text = kept;
    }
}

static void NoteDiagnostics(MessageStreams *m, int code, MessagePlace place, const char *text,
                            size_t length, size_t count)
{
    LogDiagnostics(m->Diagnostics, code, place, text, length, count, m->File_Index);
}

void LogDiagnostic(DiagnosticLog *log, int code, const char *text)
{
    LogDiagnostics(log, code, NO_PLACE, text, strlen(text), 1, -1);
}

/* The diagnostic of a message just formatted at 'at' (null: it went
   straight to the sink, so it is formatted again). */
static void NoteFormatted(MessageStreams *m, int code, MessagePlace place, const char *at,
                          const char *format, va_list args)
{
    if (!m->Diagnostics)
        return;
    if (at) {
        NoteDiagnostics(m, code, place, at, strlen(at), 1);
        return;
    }
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    char *whole = length >= 0 ? (char *)malloc((size_t)length + 1) : nullptr;
    if (whole) {
        vsnprintf(whole, (size_t)length + 1, format, again);
        NoteDiagnostics(m, code, place, whole, (size_t)length, 1);
        free(whole);
    }
    va_end(again);
}

/* ------------------------------------------------------------------------
 * Messages kept for later
 * ---------------------------------------------------------------------- */

void FreeMessageRecord(MessageRecord *record)
{
    free(record->Entries);
    free(record->Text);
    record->Entries = nullptr;
    record->Text = nullptr;
    record->Count = record->Capacity = record->Text_Used = record->Text_Capacity = 0;
}

/* Room for one more entry and length more bytes of text. */
static bool GrowRecord(MessageRecord *r, size_t length)
{
    if (r->Count == r->Capacity) {
        size_t capacity = r->Capacity ? r->Capacity * 2 : 16;
        void *grown = r->Count >= RECORDED_MESSAGES_MAX
                          ? nullptr
                          : realloc(r->Entries, capacity * sizeof *r->Entries);
        if (!grown)
            return false;
        r->Entries = (RecordedMessage *)grown;
        r->Capacity = capacity;
    }
    return length <= r->Text_Capacity - r->Text_Used ||
           GrowText(&r->Text, &r->Text_Capacity, r->Text_Used + length, 1024);
}

static void RecordMessage(MessageRecord *r, RecordedKind kind, int code, MessagePlace place,
                          const char *text, size_t length, size_t count)
{
    if (r->Overflow || count == 0)
        return;
    if (kind == RECORDED_REPEAT && !r->Keep_Places && r->Count) {
        RecordedMessage *last = &r->Entries[r->Count - 1];
        if (last->Kind == kind && last->Code == code && last->Length == length &&
            memcmp(r->Text + last->Text_At, text, length) == 0) {
            last->Count += count;
            return;
        }
    }
    if (!GrowRecord(r, length)) {
        r->Overflow = true;
        return;
    }
    memcpy(r->Text + r->Text_Used, text, length);
    r->Entries[r->Count++] = {kind, code, place, count, r->Text_Used, length};
    r->Text_Used += length;
}

/* A formatted message into the record. */
static void RecordFormatted(MessageStreams *m, RecordedKind kind, int code, MessagePlace place,
                            const char *format, va_list args)
{
    char local[FATAL_MESSAGE_SIZE];
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(local, sizeof local, format, args);
    if (length < 0) {
        m->Record->Overflow = true;
    } else if ((size_t)length < sizeof local) {
        RecordMessage(m->Record, kind, code, place, local, (size_t)length, 1);
    } else {
        char *whole = (char *)malloc((size_t)length + 1);
        if (whole) {
            vsnprintf(whole, (size_t)length + 1, format, again);
            RecordMessage(m->Record, kind, code, place, whole, (size_t)length, 1);
            free(whole);
        } else {
            m->Record->Overflow = true;
        }
    }
    va_end(again);
}

/* ------------------------------------------------------------------------
 * Writers
 * ---------------------------------------------------------------------- */

void OutPrintf(MessageStreams *m, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    AppendFormatted(m, &m->Out, format, args);
    va_end(args);
}

/* The length characters of text, cut to what a FATAL_MESSAGE_SIZE copy
   holds, into it. */
static void CopyMessageText(char *copy, const char *text, size_t length)
{
    if (length >= FATAL_MESSAGE_SIZE)
        length = FATAL_MESSAGE_SIZE - 1;
    memcpy(copy, text, length);
    copy[length] = '\0';
}

/* Keeps the text of a message just formatted at 'at' (null: formatted
   elsewhere, so format it again) in a fixed-size copy. */
static void KeepMessage(char *copy, const char *at, const char *format, va_list args)
{
    if (at) {
        CopyMessageText(copy, at, strlen(at));
    } else {
        vsnprintf(copy, FATAL_MESSAGE_SIZE, format, args);
    }
}

/* count copies of the same text in a row: counted, and written from a
   block of ready copies (see Repeat_Text). */
static void RepeatText(MessageStreams *m, int code, MessagePlace place, const char *text,
                       size_t length, size_t count)
{
    NoteDiagnostics(m, code, place, text, length, count);
    if (length <= REPEAT_TEXT_MAX && !m->Repeat_Block)
        m->Repeat_Block = (char *)malloc(MESSAGE_BUFFER_SIZE);
    if (length > REPEAT_TEXT_MAX || !m->Repeat_Block) {
        while (count--)
            Append(m, &m->Err, text, length);
        return;
    }
    if (length != m->Repeat_Length || memcmp(text, m->Repeat_Text, length) != 0) {
        WriteOwedRepeats(m);
        memcpy(m->Repeat_Text, text, length);
        m->Repeat_Length = length;
        m->Repeat_Block_Copies = MESSAGE_BUFFER_SIZE / length;
        CopyRepeated(m->Repeat_Block, text, length, m->Repeat_Block_Copies);
    }
    m->Repeat_Count += count;
}

/* A merge's message (count times): the input's name and ": " before the
   text, one text on the stream and in the diagnostic; keep: null, or
   where the message is kept. */
static void WritePrefixed(MessageStreams *m, int code, MessagePlace place, const char *text,
                          size_t length, size_t count, char *keep)
{
    size_t prefix = strlen(m->Prefix), total = prefix + 2 + length;
    char local[FATAL_MESSAGE_SIZE + 256];
    char *whole = total <= sizeof local ? local : (char *)malloc(total);
    if (!whole) {
        m->Err_Sink.Failed = true;
        return;
    }
    memcpy(whole, m->Prefix, prefix);
    memcpy(whole + prefix, ": ", 2);
    memcpy(whole + prefix + 2, text, length);
    if (count == 1) {
        Append(m, &m->Err, whole, total);
        NoteDiagnostics(m, code, place, whole, total, 1);
    } else {
        RepeatText(m, code, place, whole, total, count);
    }
    if (keep)
        CopyMessageText(keep, whole, total);
    if (whole != local)
        free(whole);
}

/* A formatted message of a merge, with its input's prefix. */
static void ErrPrefixed(MessageStreams *m, int code, MessagePlace place, char *keep,
                        const char *format, va_list args)
{
    char local[FATAL_MESSAGE_SIZE];
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(local, sizeof local, format, args);
    if (length >= 0 && (size_t)length < sizeof local) {
        WritePrefixed(m, code, place, local, (size_t)length, 1, keep);
    } else if (length >= 0) {
        char *whole = (char *)malloc((size_t)length + 1);
        if (whole) {
            vsnprintf(whole, (size_t)length + 1, format, again);
            WritePrefixed(m, code, place, whole, (size_t)length, 1, keep);
            free(whole);
        } else {
            m->Err_Sink.Failed = true;
        }
    }
    va_end(again);
}

/* A formatted message on standard error (kept, unless keep is null). */
static void ErrFormatted(MessageStreams *m, int code, MessagePlace place, char *keep,
                         const char *format, va_list args)
{
    if (m->Record) {
        RecordFormatted(m, RECORDED_PLAIN, code, place, format, args);
        return;
    }
    if (m->Prefix) {
        ErrPrefixed(m, code, place, keep, format, args);
        return;
    }
    va_list copy, again;
    va_copy(copy, args);
    va_copy(again, args);
    const char *at = AppendFormatted(m, &m->Err, format, args);
    NoteFormatted(m, code, place, at, format, copy);
    if (keep)
        KeepMessage(keep, at, format, again);
    va_end(again);
    va_end(copy);
}

void ErrPrintf(MessageStreams *m, int code, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    ErrFormatted(m, code, NO_PLACE, nullptr, format, args);
    va_end(args);
}

void ErrPrintfAt(MessageStreams *m, int code, MessagePlace place, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    ErrFormatted(m, code, place, nullptr, format, args);
    va_end(args);
}

void OutPuts(MessageStreams *m, const char *text) { Append(m, &m->Out, text, strlen(text)); }

void ErrPuts(MessageStreams *m, int code, MessagePlace place, const char *text)
{
    size_t length = strlen(text);
    if (m->Record) {
        RecordMessage(m->Record, RECORDED_PLAIN, code, place, text, length, 1);
        return;
    }
    if (m->Prefix) {
        WritePrefixed(m, code, place, text, length, 1, nullptr);
        return;
    }
    Append(m, &m->Err, text, length);
    NoteDiagnostics(m, code, place, text, length, 1);
}

void ErrRepeat(MessageStreams *m, int code, MessagePlace place, const char *text, size_t length,
               size_t count)
{
    if (length == 0 || count == 0)
        return;
    if (m->Record) {
        RecordMessage(m->Record, RECORDED_REPEAT, code, place, text, length, count);
        return;
    }
    if (m->Prefix) {
        WritePrefixed(m, code, place, text, length, count, nullptr);
        return;
    }
    RepeatText(m, code, place, text, length, count);
}

void FlushMessages(MessageStreams *m)
{
    Drain(&m->Out);
    WriteOwedRepeats(m);
    Drain(&m->Err);
    if (m->Out_Sink.File)
        fflush(m->Out_Sink.File);
    if (m->Err_Sink.File)
        fflush(m->Err_Sink.File);
}

/* ------------------------------------------------------------------------
 * Errors
 * ---------------------------------------------------------------------- */

void InputErrorPrintf(MessageStreams *m, int code, MessagePlace place, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    if (m->Record) {
        RecordFormatted(m, RECORDED_INPUT_ERROR, code, place, format, args);
        va_end(args);
        return;
    }
    char *keep = m->Input_Errors++ == 0 ? m->First_Input_Error : nullptr;
    ErrFormatted(m, code, place, keep, format, args);
    va_end(args);
}

static void FatalFormatted(MessageStreams *m, int code, MessagePlace place, const char *format,
                           va_list args)
{
    /* A chunk's reader: its fatal error hands the pass over, and its
       record is never replayed; the serial reader reading the pass again
       meets the same error and says it. */
    if (m->Record)
        return;
    ErrFormatted(m, code, place, m->Fatal_Message, format, args);
    m->Fatal_Code = code;
}

void FatalError(MessageStreams *m, int code, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    FatalFormatted(m, code, NO_PLACE, format, args);
    va_end(args);
    throw FatalRunError{};
}

void FatalErrorAt(MessageStreams *m, int code, MessagePlace place, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    FatalFormatted(m, code, place, format, args);
    va_end(args);
    throw FatalRunError{};
}

void ReplayMessages(MessageStreams *m, const MessageRecord *record)
{
    for (size_t i = 0; i < record->Count; i++) {
        const RecordedMessage *e = &record->Entries[i];
        const char *text = record->Text + e->Text_At;
        bool first_error = e->Kind == RECORDED_INPUT_ERROR && m->Input_Errors++ == 0;
        char *keep = first_error ? m->First_Input_Error : nullptr;
        if (m->Prefix) {
            WritePrefixed(m, e->Code, e->Place, text, e->Length,
                          e->Kind == RECORDED_REPEAT ? e->Count : 1, keep);
            continue;
        }
        if (e->Kind == RECORDED_REPEAT) {
            ErrRepeat(m, e->Code, e->Place, text, e->Length, e->Count);
            continue;
        }
        Append(m, &m->Err, text, e->Length);
        NoteDiagnostics(m, e->Code, e->Place, text, e->Length, 1);
        if (keep)
            CopyMessageText(keep, text, e->Length);
    }
}

void NoteFatalMessage(MessageStreams *m, int code, const char *text)
{
    ErrPuts(m, code, NO_PLACE, text);
    CopyMessageText(m->Fatal_Message, text, strlen(text));
    m->Fatal_Code = code;
}
