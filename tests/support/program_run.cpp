/*
 * program_run.cpp - running a program for a test and capturing what it
 * does; whole-file reads and writes; scratch folders.
 *
 * The streams are captured in unlinked temporary files rather than pipes:
 * the test waits for the program without having to drain two pipes at
 * once, and a program sees a plain file as its standard output, exactly
 * as when its output is redirected by hand.
 */
#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <termios.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

/* An open, already unlinked temporary file; -1 when none could be made. */
int AnonymousFile()
{
    std::string name = (fs::temp_directory_path() / "vorlaxe-stream-XXXXXX").string();
    int fd = mkstemp(name.data());
    if (fd >= 0)
        unlink(name.c_str());
    return fd;
}

/* Everything in the file behind fd, from its start. */
std::string ReadAll(int fd)
{
    std::string bytes;
    if (lseek(fd, 0, SEEK_SET) != 0)
        return bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, (size_t)n);
    }
    return bytes;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Built_With_Sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Built_With_Sanitizer = true;
#else
constexpr bool Built_With_Sanitizer = false;
#endif
#else
constexpr bool Built_With_Sanitizer = false;
#endif

/* A pseudo-terminal's controller side and the name of its terminal side;
   -1 when none could be had. */
int OpenTerminal(std::string *terminal_name)
{
    int controller = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller < 0)
        return -1;
    const char *name = grantpt(controller) == 0 && unlockpt(controller) == 0 ? ptsname(controller)
                                                                             : nullptr;
    if (!name) {
        close(controller);
        return -1;
    }
    *terminal_name = name;
    return controller;
}

/* What the program wrote to its terminal, all of it already there. */
std::string ReadTerminal(int controller)
{
    std::string bytes;
    fcntl(controller, F_SETFL, fcntl(controller, F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = read(controller, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, (size_t)n);
    return bytes;
}

/* A pipe's reading end, and a writer process that gives it bytes once and
   closes it; -1 when none could be had. */
int FeedingPipe(const std::string &bytes, pid_t *writer)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    *writer = fork();
    if (*writer == 0) {
        close(ends[0]);
        size_t done = 0;
        for (ssize_t n; done < bytes.size() &&
                        (n = write(ends[1], bytes.data() + done, bytes.size() - done)) > 0;)
            done += (size_t)n;
        _exit(done == bytes.size() ? 0 : 1);
    }
    close(ends[1]);
    if (*writer < 0) {
        close(ends[0]);
        return -1;
    }
    return ends[0];
}

} // namespace

/* ------------------------------------------------------------------------
 * Running a program
 * ---------------------------------------------------------------------- */

ProgramRun RunProgram(const std::vector<std::string> &argv, const fs::path &folder,
                      const fs::path &stdin_file, const RunLimits &limits)
{
    ProgramRun run;
    if (argv.empty())
        return run;

    /* Everything the child needs is made before the fork, so the child
       does nothing but redirect and exec. */
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    const std::string in_name = stdin_file.empty() ? "/dev/null" : stdin_file.string();
    const std::string dir_name = folder.string();

    /* The programs under test are built like the tests: with the
       sanitizer, which needs a vast address space of its own, a memory
       limit is its allocator's, failing as malloc would. */
    std::string asan_options = "allocator_may_return_null=1:max_allocation_size_mb=1024";
    if (const char *old = getenv("ASAN_OPTIONS"))
        asan_options = std::string(old) + ":" + asan_options;

    std::string terminal_name, input_terminal_name;
    int terminal = limits.stdout_terminal ? OpenTerminal(&terminal_name) : -1;
    if (limits.stdout_terminal && terminal < 0)
        return run;
    int input_terminal = limits.stdin_terminal ? OpenTerminal(&input_terminal_name) : -1;
    pid_t feeder = -1;
    int input_pipe = limits.stdin_pipe ? FeedingPipe(ReadFileBytes(stdin_file), &feeder) : -1;
    if ((limits.stdin_terminal && input_terminal < 0) || (limits.stdin_pipe && input_pipe < 0))
        return run;
    int out = AnonymousFile(), err = AnonymousFile();
    if (out < 0 || err < 0) {
        if (out >= 0)
            close(out);
        if (err >= 0)
            close(err);
        return run;
    }

    pid_t pid = fork();
    if (pid == 0) {
        if (!dir_name.empty() && chdir(dir_name.c_str()) != 0)
            _exit(127);
        if (terminal >= 0) {
            int side = open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
            struct termios mode;
            if (side < 0 || tcgetattr(side, &mode) != 0)
                _exit(127);
            cfmakeraw(&mode);
            if (tcsetattr(side, TCSANOW, &mode) != 0 || dup2(side, out) < 0)
                _exit(127);
        }
        int in = input_pipe >= 0       ? input_pipe
                 : input_terminal >= 0 ? open(input_terminal_name.c_str(), O_RDWR | O_NOCTTY)
                                       : open(in_name.c_str(), O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        if (limits.stdout_full || limits.stderr_full) {
            int full = open("/dev/full", O_WRONLY);
            if (full < 0 || (limits.stdout_full && dup2(full, 1) < 0) ||
                (limits.stderr_full && dup2(full, 2) < 0))
                _exit(127);
        }
        if (limits.file_size > 0) {
            /* SIGXFSZ at its default, whatever the tests were started
               with (Node, say, ignores it): ignored, it would hide a
               program that dies of it. */
            signal(SIGXFSZ, SIG_DFL);
            struct rlimit file_limit;
            file_limit.rlim_cur = file_limit.rlim_max = (rlim_t)limits.file_size;
            setrlimit(RLIMIT_FSIZE, &file_limit);
        }
        if (limits.memory_1gib) {
            if (Built_With_Sanitizer) {
                setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
            } else {
                struct rlimit memory;
                memory.rlim_cur = memory.rlim_max = (rlim_t)1 << 30;
                setrlimit(RLIMIT_AS, &memory);
            }
        }
        if (limits.as_nobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (pid > 0) {
        int raw = 0;
        pid_t waited = 0;
        if (limits.timeout_ms > 0) {
            /* A program that blocks (on a FIFO) or runs away (on /dev/zero) is stopped. */
            for (int ms = 0; (waited = waitpid(pid, &raw, WNOHANG)) == 0 && ms < limits.timeout_ms;
                 ms += 5)
                usleep(5000);
            if (waited == 0) {
                kill(pid, SIGKILL);
                waited = waitpid(pid, &raw, 0);
            }
        } else {
            waited = waitpid(pid, &raw, 0);
        }
        if (waited == pid)
            run.status = WIFEXITED(raw)     ? WEXITSTATUS(raw)
                         : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw)
                                            : -1;
        run.out = terminal >= 0 ? ReadTerminal(terminal) : ReadAll(out);
        run.err = ReadAll(err);
    }
    close(out);
    close(err);
    if (terminal >= 0)
        close(terminal);
    if (input_terminal >= 0)
        close(input_terminal);
    if (input_pipe >= 0) {
        close(input_pipe);
        kill(feeder, SIGKILL); /* still writing if the program never read it all */
        waitpid(feeder, nullptr, 0);
    }
    return run;
}

bool CanRunAsNobody()
{
    if (geteuid() != 0)
        return true;
    pid_t pid = fork();
    if (pid == 0)
        _exit(setgid(65534) == 0 && setuid(65534) == 0 ? 0 : 1);
    int raw = 0;
    return pid > 0 && waitpid(pid, &raw, 0) == pid && WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

bool OnPath(const std::string &program)
{
    const char *path = getenv("PATH");
    if (!path || program.empty())
        return false;
    std::istringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        /* an empty entry is the current folder */
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

std::vector<std::string> SplitWords(const std::string &text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

std::vector<std::string> ToolCommand(const std::string &built_tool)
{
    const char *command = getenv("VORLAXE_TOOL_CMD");
    if (!command || !*command)
        return {built_tool};
    return SplitWords(command);
}

/* ------------------------------------------------------------------------
 * Files
 * ---------------------------------------------------------------------- */

std::string ReadFileBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool WriteFileBytes(const fs::path &path, const std::string &bytes)
{
    std::error_code ignored;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), ignored);
    std::ofstream file(path, std::ios::binary);
    file << bytes;
    file.close();
    return !file.fail();
}

ScratchFolder::ScratchFolder(const std::string &tag)
{
    std::string name = (fs::temp_directory_path() / ("vorlaxe-" + tag + "-XXXXXX")).string();
    if (!mkdtemp(name.data())) {
        /* A test must not go on in whatever folder it happens to be in. */
        perror(name.c_str());
        abort();
    }
    dir = name;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}
