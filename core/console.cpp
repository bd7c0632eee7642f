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

static void Append(MessageBuffer *buffer, const char *text, size_t length)
{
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
    MessageBuffer *buffer = &Err_Buffer;
    if (length == 0 || length > MESSAGE_BUFFER_SIZE) {
        while (length && count--)
            Append(buffer, text, length);
        return;
    }
    /* As many copies as fit at a time, each round doubling the copies
       already made: a million messages cost a few large copies instead of
       a million small ones. */
    while (count) {
        if (length > MESSAGE_BUFFER_SIZE - buffer->used)
            Drain(buffer);
        size_t fit = (MESSAGE_BUFFER_SIZE - buffer->used) / length;
        size_t copies = count < fit ? count : fit;
        char *at = buffer->text + buffer->used;
        memcpy(at, text, length);
        for (size_t made = 1; made < copies;) {
            size_t more = copies - made < made ? copies - made : made;
            memcpy(at + made * length, at, more * length);
            made += more;
        }
        buffer->used += copies * length;
        count -= copies;
    }
}

void FlushMessages(void)
{
    Drain(&Out_Buffer);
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
