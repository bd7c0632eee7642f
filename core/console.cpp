/*
 * console.cpp - buffered message streams and the fatal exit of the core.
 *
 * The C streams are left as the runtime set them up; the core collects its
 * lines in one buffer per stream and hands them over in large writes. That
 * keeps a run with millions of per-byte messages fast even when standard
 * error is unbuffered, and keeps the order of lines within each stream.
 */
#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "converter.h"

/* ------------------------------------------------------------------------
 * Stream buffers
 * ---------------------------------------------------------------------- */

/* Large enough that a run reporting millions of overlapping bytes hands
   them to the system in a hundred writes rather than thousands. */
enum { MESSAGE_BUFFER_SIZE = 1 << 20 };

struct MessageBuffer {
    FILE *(*stream)(void); /* the C stream this buffer feeds */
    size_t used;           /* bytes waiting in text */
    char text[MESSAGE_BUFFER_SIZE];
};

static FILE *StandardOutput(void) { return stdout; }
static FILE *StandardError(void) { return stderr; }

static MessageBuffer Out_Buffer = {StandardOutput, 0, {0}};
static MessageBuffer Err_Buffer = {StandardError, 0, {0}};

static void Drain(MessageBuffer *buffer)
{
    if (buffer->used) {
        fwrite(buffer->text, 1, buffer->used, buffer->stream());
        buffer->used = 0;
    }
}

/* Copies of one message that ErrRepeat has taken on but not yet written:
   repeats of the same text, record after record (one overlap message a
   byte), are only counted, and written from a block of ready copies as
   soon as anything else goes to standard error, or at a flush. */
enum { REPEAT_TEXT_MAX = 256 };
static char Repeat_Text[REPEAT_TEXT_MAX]; /* the message */
static size_t Repeat_Length;              /* its length; 0: none yet */
static size_t Repeat_Count;               /* copies owed */
static char Repeat_Block[MESSAGE_BUFFER_SIZE]; /* copies of it, end to end */
static size_t Repeat_Block_Copies;        /* how many Repeat_Block holds */

/* Copies of the message into at, doubling what is already copied. */
static void CopyRepeated(char *at, const char *text, size_t length, size_t copies)
{
    memcpy(at, text, length);
    // The first copy is made unconditionally, so copies must be at least 1. For 5 copies the
    // finished count goes 1, 2, 4, 5. No step takes more than what is already finished, so source
    // and target do not overlap.
    for (size_t made = 1; made < copies;) {
        size_t more = copies - made < made ? copies - made : made;
        memcpy(at + made * length, at, more * length);
        made += more;
    }
}

static void WriteOwedRepeats(void)
{
    if (!Repeat_Count)
        return;
    size_t count = Repeat_Count;
    Repeat_Count = 0;
    if (count >= Repeat_Block_Copies) {
        Drain(&Err_Buffer); /* what came before goes first */
        for (; count >= Repeat_Block_Copies; count -= Repeat_Block_Copies)
            fwrite(Repeat_Block, Repeat_Length, Repeat_Block_Copies, Err_Buffer.stream());
    }
    if (count) {
        if (count * Repeat_Length > MESSAGE_BUFFER_SIZE - Err_Buffer.used)
            Drain(&Err_Buffer);
        CopyRepeated(Err_Buffer.text + Err_Buffer.used, Repeat_Text, Repeat_Length, count);
        Err_Buffer.used += count * Repeat_Length;
    }
}

static void Append(MessageBuffer *buffer, const char *text, size_t length)
{
    if (buffer == &Err_Buffer)
        WriteOwedRepeats();
    if (length > MESSAGE_BUFFER_SIZE - buffer->used) {
        Drain(buffer);
        if (length > MESSAGE_BUFFER_SIZE) {
            fwrite(text, 1, length, buffer->stream());
            return;
        }
    }
    memcpy(buffer->text + buffer->used, text, length);
    buffer->used += length;
}

static void AppendFormatted(MessageBuffer *buffer, const char *format, va_list args)
{
    if (buffer == &Err_Buffer)
        WriteOwedRepeats();
    va_list again;
    va_copy(again, args);
    size_t room = MESSAGE_BUFFER_SIZE - buffer->used;
    int length = vsnprintf(buffer->text + buffer->used, room, format, args);
    if (length >= 0 && (size_t)length < room) {
        buffer->used += (size_t)length;
    } else if (length >= 0) {
        /* Did not fit: flush and format again, straight to the stream if it
           is longer than the whole buffer (the usage text is not). */
        Drain(buffer);
        if ((size_t)length < MESSAGE_BUFFER_SIZE) {
            vsnprintf(buffer->text, MESSAGE_BUFFER_SIZE, format, again);
            buffer->used = (size_t)length;
        } else {
            vfprintf(buffer->stream(), format, again);
        }
    }
    va_end(again);
}

void OutPrintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    AppendFormatted(&Out_Buffer, format, args);
    va_end(args);
}

void ErrPrintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    AppendFormatted(&Err_Buffer, format, args);
    va_end(args);
}

void OutPuts(const char *text) { Append(&Out_Buffer, text, strlen(text)); }
void ErrPuts(const char *text) { Append(&Err_Buffer, text, strlen(text)); }

void ErrRepeat(const char *text, size_t length, size_t count)
{
    if (length == 0 || count == 0)
        return;
    if (length > REPEAT_TEXT_MAX) {
        while (count--)
            Append(&Err_Buffer, text, length);
        return;
    }
    if (length != Repeat_Length || memcmp(text, Repeat_Text, length) != 0) {
        WriteOwedRepeats();
        memcpy(Repeat_Text, text, length);
        Repeat_Length = length;
        Repeat_Block_Copies = sizeof Repeat_Block / length;
        CopyRepeated(Repeat_Block, text, length, Repeat_Block_Copies);
    }
    Repeat_Count += count;
}

void FlushMessages(void)
{
    Drain(&Out_Buffer);
    WriteOwedRepeats();
    Drain(&Err_Buffer);
    fflush(stdout);
    fflush(stderr);
}

/* ------------------------------------------------------------------------
 * Fatal exit
 * ---------------------------------------------------------------------- */

static FatalHandler Fatal_Handler = nullptr;
static char Last_Fatal_Message[1024];

void SetFatalHandler(FatalHandler handler) { Fatal_Handler = handler; }

const char *LastFatalMessage(void) { return Last_Fatal_Message; }

void FatalError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    vsnprintf(Last_Fatal_Message, sizeof Last_Fatal_Message, format, copy);
    va_end(copy);
    AppendFormatted(&Err_Buffer, format, args);
    va_end(args);

    ReleaseRunResources(true);
    FlushMessages();
    if (Fatal_Handler) {
        Fatal_Handler(1);
        abort(); /* a handler must not come back into the failed run */
    }
    exit(1);
}
