/*
 * console.h - the core's message streams and its one fatal exit.
 *
 * Every message of the core is a printf-style line on standard output or
 * standard error. Both streams are buffered here (a file with a million
 * overlapping bytes writes a million lines), the order within each stream is
 * kept, and both are flushed when a run returns, before a prompt reads
 * standard input, and on the fatal path.
 *
 * Fatal errors end the process with status 1 through FatalError. A front end
 * that must survive them (the window program, the fuzzers) installs a
 * handler that does not return to the core, e.g. by longjmp back into its
 * command. No frame of the core holds an object with a destructor, so
 * unwinding past them that way is sound.
 */
#ifndef VORLAXE_CONSOLE_H
#define VORLAXE_CONSOLE_H

#include <cstddef>

#if defined(__GNUC__)
#define VORLAXE_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define VORLAXE_PRINTF(f, a)
#endif

/* Formatted message to standard output / standard error. */
void OutPrintf(const char *format, ...) VORLAXE_PRINTF(1, 2);
void ErrPrintf(const char *format, ...) VORLAXE_PRINTF(1, 2);
/* A fixed text, no conversion: the fast way for per-byte messages. */
void OutPuts(const char *text);
void ErrPuts(const char *text);
/* The same fixed text of length bytes, count times in a row. */
void ErrRepeat(const char *text, size_t length, size_t count);
/* Hands everything buffered to the C streams and flushes them. */
void FlushMessages(void);

/* Called instead of exit() by FatalError once the run's resources are
   released. It must not return (a returning handler aborts the process). */
typedef void (*FatalHandler)(int status);
/* Installs a handler; null restores the default, exit(status). */
void SetFatalHandler(FatalHandler handler);

/* Writes the message to standard error, remembers it, releases the run's
   files and memory (an output this run created is removed, so no stale or
   partial image survives a failed run), flushes the streams and ends with
   status 1 through the handler or exit(). */
[[noreturn]] void FatalError(const char *format, ...) VORLAXE_PRINTF(1, 2);

/* The message of the latest FatalError in this process ("" if none), with
   its line break. The window program shows it after a failed conversion. */
const char *LastFatalMessage(void);

#endif
