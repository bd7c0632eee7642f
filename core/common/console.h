/*
 * console.h - the core's message streams and its one way out of a failed run.
 *
 * Every message of the core is a printf-style line on standard output or
 * standard error. A run owns one MessageStreams record: a buffer for each
 * stream (a file with a million overlapping bytes writes a million lines),
 * each feeding a sink that is either a C stream (the console tool) or a
 * growing text in memory (the library). The order within each stream is
 * kept; both are flushed when a run ends and before a prompt reads
 * standard input.
 *
 * Each message on standard error is written with its code (vorlaxe_code)
 * and the place it concerns, so that a run that collects diagnostics (the
 * library's typed call, the console tool's --json) gets every line as one,
 * in order, with exactly the text the stream gets.
 *
 * A fatal error writes its message and throws FatalRunError, which only the
 * run's entry catches: it releases what the run holds and returns status 1.
 * Nothing in the core ends the process.
 */
#ifndef VORLAXE_CONSOLE_H
#define VORLAXE_CONSOLE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "vorlaxe.h"

#if defined(__GNUC__)
#define VORLAXE_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define VORLAXE_PRINTF(f, a)
#endif

/* Where one stream's text goes: a C stream, or (File null) a text in memory
   that grows as needed. Failed is set when that memory could not be had. */
struct MessageSink {
    FILE *File;
    char *Text; /* NUL-terminated when not null */
    size_t Length;
    size_t Capacity;
    bool Failed;
    bool Discard; /* the text goes nowhere (the console tool's --quiet) */
};

struct MessageBuffer {
    MessageSink *Sink;
    char *Text; /* Capacity bytes */
    size_t Used;
    size_t Capacity; /* from MESSAGE_BUFFER_START, doubled up to MESSAGE_BUFFER_SIZE */
};

/* A buffer grows to MESSAGE_BUFFER_SIZE before it is first handed over:
   large enough that a run reporting millions of overlapping bytes hands
   them over in a hundred writes rather than thousands. It starts small,
   since most runs write a few lines: three buffers of that size, mapped
   and unmapped by every run, were a tenth of a small conversion's time
   beyond a bare process start, and at 1 KiB the two buffers share the
   heap's pages with the rest of the run instead of each reaching a page
   of its own. */
enum {
    MESSAGE_BUFFER_SIZE = 1 << 20,
    MESSAGE_BUFFER_START = 1 << 10,
    REPEAT_TEXT_MAX = 256,
    FATAL_MESSAGE_SIZE = 1024
};

/* Where a message on standard error points: the input line (0: none),
   the input offset of its start (-1: none), an address. */
struct MessagePlace {
    int64_t Line;
    int64_t Offset;
    bool Has_Address;
    uint32_t Address;
};
inline constexpr MessagePlace NO_PLACE = {0, -1, false, 0};
inline MessagePlace AddressPlace(uint32_t address) { return {0, -1, true, address}; }

/* More diagnostics than this are counted, not kept: a million overlapping
   bytes are a million messages. */
enum { DIAGNOSTIC_LIMIT = 1 << 16 };

/* Every message on standard error as a diagnostic (the library's typed
   call, the console tool's --json): code, place and its text, in order.
   The texts live in blocks that DiagnosticTexts chains; the caller takes
   both over and frees them with FreeDiagnosticLog. */
struct DiagnosticLog {
    vorlaxe_diagnostic *Entries;
    size_t Count, Capacity;
    uint64_t Total;
    bool Truncated;
    void *Texts; /* newest text block; each begins with the one before */
    size_t Text_Used, Text_Room;
    /* A merge's log (set before anything is logged): beside each entry the
       input it is about (the streams' File_Index), Capacity of them. */
    bool Keep_Files;
    int32_t *Files;
};
void FreeDiagnosticLog(DiagnosticLog *log);
/* A diagnostic of a message written outside the streams. */
void LogDiagnostic(DiagnosticLog *log, int code, const char *text);
/* Frees a chain of text blocks taken over from a log's Texts. */
void FreeDiagnosticTexts(void *texts);

/* The messages of a part of the input read on a thread of its own (a
   chunk of the parallel passes), kept instead of written: the run writes
   them in input order once the parts before them are written, through
   the same calls, so that the streams and the diagnostics are exactly
   those of one reader reading it all. */
enum RecordedKind { RECORDED_PLAIN, RECORDED_REPEAT, RECORDED_INPUT_ERROR };
struct RecordedMessage {
    RecordedKind Kind;
    int Code;
    MessagePlace Place;
    size_t Count;
    size_t Text_At, Length; /* in the record's Text */
};
/* More kept messages than this are too many to keep for later: the part
   is then read again by the one reader. */
enum { RECORDED_MESSAGES_MAX = DIAGNOSTIC_LIMIT * 2 };
struct MessageRecord {
    RecordedMessage *Entries;
    size_t Count, Capacity;
    char *Text;
    size_t Text_Used, Text_Capacity;
    /* Repeats of one text fold into one entry unless each keeps its place
       (the run collects diagnostics). */
    bool Keep_Places;
    bool Overflow; /* memory ran out or the limit was passed: the record is incomplete */
};
void FreeMessageRecord(MessageRecord *record);

struct MessageStreams {
    /* Set: every message on standard error is kept here instead (nothing
       else of the streams is used; the buffers may be null). */
    MessageRecord *Record;
    MessageSink Out_Sink, Err_Sink;
    MessageBuffer Out, Err;
    /* Copies of one message that ErrRepeat has taken on but not yet
       written: repeats of the same text (one overlap message a byte) are
       only counted, and written from a block of ready copies as soon as
       anything else goes to standard error, or at a flush. */
    char Repeat_Text[REPEAT_TEXT_MAX];
    size_t Repeat_Length; /* 0: none yet */
    size_t Repeat_Count;  /* copies owed */
    /* MESSAGE_BUFFER_SIZE bytes of copies, end to end; allocated by the
       first repeat (null before, or when it could not be had: each copy
       is then written as one message). */
    char *Repeat_Block;
    size_t Repeat_Block_Copies;
    /* The message of the fatal error that ended the run, with its line
       break ("" if none): the window program shows it. */
    char Fatal_Message[FATAL_MESSAGE_SIZE];
    /* Input errors: messages after which the run still writes its image
       but returns 1. The first one, for the window program's status line. */
    unsigned Input_Errors;
    char First_Input_Error[FATAL_MESSAGE_SIZE];
    /* The code of the fatal error that ended the run (0 if none). */
    int Fatal_Code;
    DiagnosticLog *Diagnostics; /* null: none collected */
    /* A merge, while the passes read one of its inputs: every message on
       standard error begins with the input's name and ": " (null: no
       prefix), and its diagnostic names the input by its index (-1: none,
       as a run without a merge has it). */
    const char *Prefix;
    int32_t File_Index;
};

/* Thrown by FatalError once its message is written; caught only by the
   entry of a run. */
struct FatalRunError {};

/* Writes what the record kept to m, in order, as if written there. A
   fatal error is never kept: it hands the part over to the one reader,
   which says it (FatalError with a record writes and keeps nothing). */
void ReplayMessages(MessageStreams *m, const MessageRecord *record);

/* Sets up both streams (out_file / err_file null: into memory). False when
   the buffers cannot be allocated; CloseMessageStreams is safe either way. */
bool OpenMessageStreams(MessageStreams *m, FILE *out_file, FILE *err_file);
/* Releases the buffers (not the memory texts, which the caller may take
   over: free them with free()). Flushes nothing. */
void CloseMessageStreams(MessageStreams *m);

/* Formatted message to standard output / standard error. Each message on
   standard error has its code (vorlaxe_code) and, in the At forms, the
   place it concerns. */
void OutPrintf(MessageStreams *m, const char *format, ...) VORLAXE_PRINTF(2, 3);
void ErrPrintf(MessageStreams *m, int code, const char *format, ...) VORLAXE_PRINTF(3, 4);
void ErrPrintfAt(MessageStreams *m, int code, MessagePlace place, const char *format, ...)
    VORLAXE_PRINTF(4, 5);
/* A fixed text, no conversion: the fast way for per-byte messages. */
void OutPuts(MessageStreams *m, const char *text);
void ErrPuts(MessageStreams *m, int code, MessagePlace place, const char *text);
/* The same fixed text of length bytes, count times in a row. */
void ErrRepeat(MessageStreams *m, int code, MessagePlace place, const char *text, size_t length,
               size_t count);
/* Hands everything buffered to the sinks (and flushes C streams). */
void FlushMessages(MessageStreams *m);

/* A message on standard error about input that the run could not take as
   the file meant it: the run goes on and writes its image, then returns 1. */
void InputErrorPrintf(MessageStreams *m, int code, MessagePlace place, const char *format, ...)
    VORLAXE_PRINTF(4, 5);

/* Writes the message to standard error, keeps it in Fatal_Message and
   throws FatalRunError. */
[[noreturn]] void FatalError(MessageStreams *m, int code, const char *format, ...)
    VORLAXE_PRINTF(3, 4);
[[noreturn]] void FatalErrorAt(MessageStreams *m, int code, MessagePlace place, const char *format,
                               ...) VORLAXE_PRINTF(4, 5);
/* The fatal end of a run whose message was written another way (memory
   that ran out where nothing could be formatted). */
void NoteFatalMessage(MessageStreams *m, int code, const char *text);

/* The fixed severity of each code; -1 for a number that is none. */
int CodeSeverity(int code);

/* The name of each code, its enumerator's ("VORLAXE_E_READ_ERROR"); null
   for a number that is none. */
const char *CodeName(int code);

#endif
