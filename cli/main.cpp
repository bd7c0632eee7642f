/*
 * main.cpp - the console tool: the conversion core behind a process entry.
 *
 * An interrupted run (Ctrl-C, a build system that gives up, a closed pipe)
 * must not leave its temporary file behind. The library installs no signal
 * handlers of its own: the tool does, and only for signals that were not
 * ignored when it started (nohup, a shell's background job), and it ends by
 * the same signal afterwards, so whoever waits for it still sees how it
 * ended.
 *
 * A file-size limit (ulimit -f) ends a process that writes past it by
 * SIGXFSZ, with no word and its temporary file left behind: the tool
 * ignores that signal, so the write fails instead and the run says so as of
 * any write that fails.
 *
 * A report that could not be written (standard output on a full disk)
 * makes the run's status 1, said on standard error; standard error that
 * could not be written makes it 1 as well, with nowhere left to say it.
 *
 * The long options are the tool's own (long_options.cpp): they are taken
 * out of the command line, and the core runs on the rest.
 */
#include "converter.h"
#include "json_report.h"
#include "long_options.h"
#include "output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

/* A console, not a file, pipe or NUL: what GetConsoleMode accepts. */
static bool StdoutIsTerminal(void)
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

static bool StdinIsTerminal(void)
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

/* The image on standard output byte for byte, no LF made CR LF. */
static void SetStdoutBinary(void) { _setmode(_fileno(stdout), _O_BINARY); }

/* The input's bytes as they are: no CR LF made LF, no end at a Ctrl-Z. */
static void SetStdinBinary(void) { _setmode(_fileno(stdin), _O_BINARY); }

/* Runs on a thread of its own; returning FALSE lets the default handler
   end the process as before. The temporary file was opened with delete
   sharing, so it can go while still open. */
static BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT)
        RemoveActiveTemporaryFile();
    return FALSE;
}

static void InstallInterruptHandlers(void) { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

/* Windows has no file-size limit of a process. */
static void IgnoreFileSizeSignal(void) {}

/* Windows has no umask. */
static void NoteUmask(RunRequest *) {}

#else

#include <sys/stat.h>
#include <unistd.h>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>

/* On Node the runtime's own isatty says yes for every standard stream;
   Node knows what the descriptor is. */
static bool StdoutIsTerminal(void)
{
    return EM_ASM_INT({ return require('tty').isatty(1) ? 1 : 0; }) != 0;
}
static bool StdinIsTerminal(void)
{
    return EM_ASM_INT({ return require('tty').isatty(0) ? 1 : 0; }) != 0;
}
#else
static bool StdoutIsTerminal(void) { return isatty(STDOUT_FILENO) != 0; }
static bool StdinIsTerminal(void) { return isatty(STDIN_FILENO) != 0; }
#endif

static void SetStdoutBinary(void) {}
static void SetStdinBinary(void) {}

#if defined(__EMSCRIPTEN__)
/* Node ignores SIGXFSZ itself: a write past the limit fails there. */
static void IgnoreFileSizeSignal(void) {}

/* The runtime's umask is a stand-in of its own, not that of the system
   whose files it writes: not known. */
static void NoteUmask(RunRequest *) {}
#else
/* The umask, which a new output's bits are made from: read here by
   setting it and putting it back at once, which is safe while the tool
   has no other thread. The core, which cannot know that of its caller,
   would read it from /proc/self/status instead, a file the system formats
   anew for each read. */
static void NoteUmask(RunRequest *request)
{
    mode_t mask = umask(077);
    umask(mask);
    request->Umask = (unsigned)mask;
    request->Umask_Known = true;
}

/* Ignored whatever it was when the tool started: a write past the limit
   then fails with EFBIG, the run removes its temporary file and says the
   output cannot be written. */
static void IgnoreFileSizeSignal(void) { signal(SIGXFSZ, SIG_IGN); }
#endif

static void OnSignal(int signal_number)
{
    /* A handler leaves errno as it found it: the interrupted code may be
       about to read it, and the removal fails (ENOENT) when the commit has
       just renamed the file away. */
    int saved_errno = errno;
    RemoveActiveTemporaryFile();
    errno = saved_errno;
    /* The action was reset to the default on entry (SA_RESETHAND); the
       signal is blocked until this handler returns and then ends the
       process as it would have without the handler. */
    raise(signal_number);
}

static void InstallInterruptHandlers(void)
{
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    for (int signal_number : signals) {
        struct sigaction old_action;
        if (sigaction(signal_number, nullptr, &old_action) != 0 || old_action.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(signal_number, &action, nullptr);
    }
}

#endif

/* The end of every run: status failed (1; 2 under --strict, where a lost
   report is fatal) when what went to standard output (the report, --help,
   --version, --json's object) could not all be written (a full disk, a
   closed pipe), said on standard error, or when standard error could not
   be written. check_stdout false: the run wrote the image
   there (--output=-) and has checked it itself. */
static int FinishStreams(int status, bool check_stdout, int failed)
{
    if (check_stdout && (fflush(stdout) != 0 || ferror(stdout))) {
        fputs("Standard output cannot be written.\n", stderr);
        status = failed;
    }
    if (fflush(stderr) != 0 || ferror(stderr))
        status = failed;
    return status;
}

/* The core's run: the tool converts once a process (one file, or the
   files of --merge), so its run has a session of its own. */
static int ConverterMain(int argc, char **argv, const RunRequest *request)
{
    ConversionSession session;
    InitConversionSession(&session);
    return ConvertInSession(&session, argc, argv, request, nullptr);
}

int main(int argc, char **argv)
{
    IgnoreFileSizeSignal();
    ToolCommandLine command;
    ReadLongOptions(argc, argv, StdoutIsTerminal(), &command);
    int text_failed = command.Request.Strict ? 2 : 1;
    if (command.Help) {
        WriteUsageText(stdout);
        WriteLongOptionsHelp(stdout);
        return FinishStreams(0, true, text_failed);
    }
    if (command.Version) {
        WriteVersion(stdout);
        return FinishStreams(0, true, text_failed);
    }
    if (command.Crc_List) {
        WriteCrcCatalogue(stdout);
        return FinishStreams(0, true, text_failed);
    }
    TakeStandardInputName(&command, StdinIsTerminal());
    if (command.Request.Output_To_Stdout)
        SetStdoutBinary();
    if (command.Request.Input_From_Stdin)
        SetStdinBinary();
    InstallInterruptHandlers();
    NoteUmask(&command.Request);
    int core_argc = (int)command.Core_Arguments.size() - 1;
    if (!command.Json) {
        int status = ConverterMain(core_argc, command.Core_Arguments.data(), &command.Request);
        return FinishStreams(status, !command.Request.Output_To_Stdout, text_failed);
    }
    static RunReport report;
    command.Request.Report = &report;
    command.Request.Quiet = true; /* the object takes the report's place */
    int status = ConverterMain(core_argc, command.Core_Arguments.data(), &command.Request);
    /* The file name is the command line's last argument, where the run
       got as far as taking one; standard input has none, nor a merge,
       which lists its inputs instead. */
    const vorlaxe_conversion *result = &report.Result;
    const RunRequest &request = command.Request;
    bool named = core_argc >= 2 && !result->usage_refusal && !request.Input_From_Stdin;
    JsonReport json = {VORLAXE_VERSION_STRING,
                       named && !command.Merge ? command.Core_Arguments[(size_t)core_argc - 1]
                                               : nullptr,
                       report.Output_Name[0] ? report.Output_Name : nullptr,
                       result,
                       command.Merge,
                       named ? request.Merge_Inputs : nullptr,
                       request.Merge_Count};
    WriteJsonReport(stdout, &json);
    vorlaxe_free_conversion(&report.Result);
    return FinishStreams(status, true, text_failed);
}
