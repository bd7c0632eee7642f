/*
 * program_run.h - what the tests need to run a program and look at files:
 * a program run with its status and both streams captured, a scratch
 * folder of its own per test, and whole-file reads and writes.
 *
 * Programs run without a shell, so arguments reach them exactly as given
 * (spaces, quotes and empty arguments included).
 */
#pragma once

#include <filesystem>
#include <string>
#include <vector>

/* ------------------------------------------------------------------------
 * Running a program
 * ---------------------------------------------------------------------- */

struct ProgramRun {
    int status = -1; /* exit status 0..255; 128 + signal number when a signal
                        ended it; 127 when it could not be started; -1 when
                        no process could be made */
    std::string out; /* everything it wrote to standard output, byte for byte */
    std::string err; /* everything it wrote to standard error, byte for byte */
};

/* What a run may use, for runs that must meet a hostile system. */
struct RunLimits {
    long file_size = 0;           /* bytes no file of the program can grow past
                                     (standard streams too), with SIGXFSZ left
                                     at its default action, as ulimit -f leaves
                                     it: a program that does not handle it dies
                                     of it; 0: no limit */
    bool memory_1gib = false;     /* about 1 GiB of memory is all there is */
    bool as_nobody = false;       /* when run by root, run as user 65534, whom
                                     permissions keep out */
    int timeout_ms = 0;           /* killed (SIGKILL) after this long; 0: never */
    bool stdout_terminal = false; /* standard output is a terminal (a pseudo-terminal
                                     in raw mode, so its bytes arrive unchanged) */
    bool stdout_full = false;     /* standard output is /dev/full: every write fails
                                     (ENOSPC); nothing of it is captured */
    bool stderr_full = false;     /* the same for standard error */
    bool stdin_terminal = false;  /* standard input is a terminal nobody types at */
    bool stdin_pipe = false;      /* standard input is a pipe that gives stdin_file's
                                     bytes, then its end */
};

/* Runs argv (argv[0] is looked up on PATH unless it holds a slash) in the
   folder (the current one when empty), standard input from stdin_file
   (nothing, as /dev/null, when empty), within limits, and waits for it. */
ProgramRun RunProgram(const std::vector<std::string> &argv,
                      const std::filesystem::path &folder = {},
                      const std::filesystem::path &stdin_file = {}, const RunLimits &limits = {});

/* Whether a run with as_nobody really runs as someone the permissions
   keep out: true unless the tests run as root and cannot become user
   65534 (a container without that user in its map). */
bool CanRunAsNobody();

/* Whether program is an executable file in a folder of PATH. */
bool OnPath(const std::string &program);

/* The words of text, split at white space. */
std::vector<std::string> SplitWords(const std::string &text);

/* The console tool to run: the words of VORLAXE_TOOL_CMD when set and not
   empty (e.g. "wine C:/x/vorlaxe-cli.exe", to run another build), else
   built_tool alone. */
std::vector<std::string> ToolCommand(const std::string &built_tool);

/* ------------------------------------------------------------------------
 * Files
 * ---------------------------------------------------------------------- */

/* The whole file, byte for byte; "" when it is absent or unreadable. */
std::string ReadFileBytes(const std::filesystem::path &path);

/* Writes bytes as the whole file, making missing parent folders; false
   when it could not be written. */
bool WriteFileBytes(const std::filesystem::path &path, const std::string &bytes);

/* A fresh, empty folder under the temporary directory, named
   vorlaxe-<tag>-<unique>, removed with everything in it at the end of its
   scope, so a test that leaves early (a failed ASSERT, a skip) leaves no
   folder behind. When no folder can be made the test process aborts. */
struct ScratchFolder {
    std::filesystem::path dir; /* the folder, absolute */

    explicit ScratchFolder(const std::string &tag);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    /* A file inside the folder, by relative name. */
    void Write(const std::string &name, const std::string &bytes) const
    {
        WriteFileBytes(dir / name, bytes);
    }
    std::string Read(const std::string &name) const { return ReadFileBytes(dir / name); }
};
