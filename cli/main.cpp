/*
 * main.cpp - the console tool: the conversion core behind a process entry.
 *
 * An interrupted run (Ctrl-C, a build system that gives up, a closed pipe)
 * must not leave its temporary file behind. The library installs no signal
 * handlers of its own: the tool does, and only for signals that were not
 * ignored when it started (nohup, a shell's background job), and it ends by
 * the same signal afterwards, so whoever waits for it still sees how it
 * ended.
 */
#include "converter.h"
#include "output_file.h"

#include <csignal>

#if defined(_WIN32)
#include <windows.h>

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

#else

static void OnSignal(int signal_number)
{
    RemoveActiveTemporaryFile();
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

/* The tool converts one file a process: its run has a session of its own. */
static int ConverterMain(int argc, char **argv)
{
    ConversionSession session;
    InitConversionSession(&session);
    return ConvertInSession(&session, argc, argv, nullptr);
}

int main(int argc, char **argv)
{
    InstallInterruptHandlers();
    return ConverterMain(argc, argv);
}
