/*
 * cli_cases.cpp - the console tool's behaviour as data.
 *
 * Each folder under cases/ is one run of the tool:
 *   args      one argument per line (an empty line is an empty argument)
 *   stdin     optional: what standard input gives (else nothing, as /dev/null)
 *   in/       files copied into a fresh scratch folder, where the tool runs
 *   status    the expected exit status
 *   stdout    the expected standard output, byte for byte
 *   stderr    the expected standard error, byte for byte
 *   out/      every file the run must leave besides the inputs, byte for
 *             byte; a run that must fail has none, which asserts that no
 *             output was left behind
 *   linux_only  marker: the case needs POSIX file names (one ending in a
 *             dot, say) or limits
 *   binary_stdout  marker: standard output holds an image (--output=-),
 *             compared byte for byte also where the streams' CR LF
 *             counts as LF
 *   setup     optional: what surrounds the run, one set-up a line, paths
 *             relative to the scratch folder; a case with one must also
 *             be linux_only, as none of them exists on the other platform:
 *       fifo PATH [FEED]   PATH is a FIFO; with FEED (a file of the case
 *                          folder) a writer gives its bytes once, else
 *                          nobody opens the other end
 *       link PATH TARGET   PATH is a symbolic link to TARGET (/dev/full, ...)
 *       hard_link PATH FILE  PATH is another name of FILE
 *       read_only DIR      DIR cannot be written; the tool runs as nobody
 *                          when the tests run as root, who writes anywhere
 *                          (the case is skipped where root cannot become
 *                          nobody)
 *       writable PATH      anyone may write PATH (a file in a read_only DIR)
 *       file_size_limit N  no file of the tool grows past N bytes, standard
 *                          streams alike, SIGXFSZ at its default action
 *                          (as ulimit -f leaves it): a disk that is all
 *                          but full
 *       memory_limit       about 1 GiB is all the memory there is
 *       keep PATH          PATH, given an old time stamp first, must end
 *                          exactly as it was: kind, mode, time and bytes
 *       absent PATH        PATH (outside the folder: /dev/zero.bin) must
 *                          not exist after the run
 *       stdout_terminal    standard output is a terminal; stdout is what
 *                          the tool wrote to it
 *       dev_full STREAM    STREAM (stdout or stderr) is /dev/full, where
 *                          every write fails as on a full disk; that
 *                          stream's file of the case is empty
 *       stdin_terminal     standard input is a terminal nobody types at
 *       stdin_pipe         standard input is a pipe giving the case's stdin
 *
 * A folder that runs one input several ways holds rows/ instead: each
 * rows/ROW/ is a run of its own (args, status, stdout, stderr, out/, and
 * any of the optional files above) over the folder's in/, which is copied
 * afresh for every row; the test is named FOLDER_ROW. A row that wants a
 * new input is a folder of its own.
 *
 * A case whose args hold --json also has its standard output read by a
 * JSON parser (python3), and the texts of the object's diagnostics must
 * give its standard error.
 *
 * Links and FIFOs made by a set-up count as inputs: one the run replaced or
 * removed fails the case, as does any input the run removed. Generated
 * input (a 5000-character line, binary garbage) is a file in in/ like any.
 * Every run is killed after 20 s, so a tool that blocks fails instead of
 * hanging the suite.
 *
 * The tool is VORLAXE_TOOL_CMD from the environment when set (a prefix of
 * space-separated words, e.g. "wine C:/x/vorlaxe-cli.exe"), else the built
 * tool. VORLAXE_STREAMS_CRLF=1 turns CR LF into LF in the captured streams,
 * for a tool whose standard streams are in a platform's text mode (the
 * Windows build); it also skips the cases marked linux_only.
 * VORLAXE_UPDATE_GOLDEN=1 writes what a run did into its case folder
 * instead of comparing (status, stdout, stderr, out/; review the diff
 * before committing it): make a new case as args, in/ and perhaps setup,
 * then run
 *   VORLAXE_UPDATE_GOLDEN=1 build/tests/cli_tests --gtest_filter='*NAME*'
 * Other tests read the goldens too (the usage text, the method list).
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "tool_cases.h"

namespace fs = std::filesystem;

namespace {

const fs::path kCases = fs::path(VORLAXE_TEST_DATA) / "cli" / "cases";

std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::string Normalise(std::string text)
{
    const char *crlf = getenv("VORLAXE_STREAMS_CRLF");
    if (!crlf || std::string(crlf) != "1")
        return text;
    std::string out;
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

/* What stands for a link or a FIFO in a tree: no file of out/ holds it. */
const std::string kNotAFile = std::string("\0not a file: ", 14);

/* Every regular file below root by relative path, with its bytes; links
   (not followed) and FIFOs (not opened) with what they are. */
std::map<std::string, std::string> Tree(const fs::path &root)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(root))
        return files;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).generic_string();
        if (entry.is_symlink())
            files[name] = kNotAFile + "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_fifo())
            files[name] = kNotAFile + "FIFO";
        else if (entry.is_regular_file())
            files[name] = ReadFileBytes(entry.path());
    }
    return files;
}

/* What a path is, to compare before and after: kind, mode, time stamp and
   bytes (or a link's target). */
std::string Describe(const fs::path &path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return "nothing";
    std::string text = "mode " + std::to_string(info.st_mode) + ", time " +
                       std::to_string(info.st_mtim.tv_sec) + "." +
                       std::to_string(info.st_mtim.tv_nsec) + ": ";
    if (S_ISLNK(info.st_mode))
        return text + "link to " + fs::read_symlink(path).string();
    return text + (S_ISREG(info.st_mode) ? ReadFileBytes(path) : "not a file");
}

/* The set-ups of a case (see the top of this file), made in scratch. */
struct CaseSetup {
    RunLimits limits;
    std::vector<fs::path> keep, absent, read_only;
    std::vector<std::pair<fs::path, std::string>> feeds; /* FIFO, bytes its writer gives */
};

CaseSetup MakeSetup(const fs::path &case_dir, const fs::path &scratch)
{
    CaseSetup setup;
    setup.limits.timeout_ms = 20000;
    setup.limits.file_size = 64 << 20; /* a run away with messages must not fill the disk */
    if (!fs::exists(case_dir / "setup"))
        return setup;
    for (const std::string &line : SplitLines(ReadFileBytes(case_dir / "setup"))) {
        const std::vector<std::string> words = SplitWords(line);
        if (words.empty())
            continue;
        const std::string &kind = words[0];
        const fs::path path = words.size() > 1 ? scratch / words[1] : fs::path();
        if (kind == "fifo" && words.size() >= 2) {
            EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
            if (words.size() == 3)
                setup.feeds.emplace_back(path, ReadFileBytes(case_dir / words[2]));
        } else if (kind == "link" && words.size() == 3) {
            fs::create_symlink(words[2], path);
        } else if (kind == "hard_link" && words.size() == 3) {
            fs::create_hard_link(scratch / words[2], path);
        } else if (kind == "read_only" && words.size() == 2) {
            setup.read_only.push_back(path);
            setup.limits.as_nobody = true;
        } else if (kind == "writable" && words.size() == 2) {
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::group_write |
                                      fs::perms::others_read | fs::perms::others_write);
        } else if (kind == "file_size_limit" && words.size() == 2) {
            setup.limits.file_size = std::stol(words[1]);
        } else if (kind == "memory_limit" && words.size() == 1) {
            setup.limits.memory_1gib = true;
        } else if (kind == "keep" && words.size() == 2) {
            /* an old time stamp, which a rewrite would visibly change */
            struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
            utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
            setup.keep.push_back(path);
        } else if (kind == "absent" && words.size() == 2) {
            setup.absent.push_back(words[1]);
        } else if (kind == "stdout_terminal" && words.size() == 1) {
            setup.limits.stdout_terminal = true;
        } else if (kind == "dev_full" && words.size() == 2 && words[1] == "stdout") {
            setup.limits.stdout_full = true;
        } else if (kind == "dev_full" && words.size() == 2 && words[1] == "stderr") {
            setup.limits.stderr_full = true;
        } else if (kind == "stdin_terminal" && words.size() == 1) {
            setup.limits.stdin_terminal = true;
        } else if (kind == "stdin_pipe" && words.size() == 1) {
            setup.limits.stdin_pipe = true;
        } else {
            ADD_FAILURE() << "unknown set-up: " << line;
        }
    }
    /* Folders made read-only last, after everything put into them; the
       scratch folder opened to the user the tool then runs as. */
    for (const fs::path &dir : setup.read_only)
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
    if (!setup.read_only.empty())
        fs::permissions(scratch,
                        fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec,
                        fs::perm_options::add);
    return setup;
}

/* Writers for the FIFOs that have one: each gives its bytes once and
   closes, so the tool, had it opened the FIFO, would see them once. */
std::vector<pid_t> StartFeeds(const CaseSetup &setup)
{
    std::vector<pid_t> writers;
    for (const auto &[fifo, bytes] : setup.feeds) {
        pid_t writer = fork();
        if (writer == 0) {
            int fd = open(fifo.c_str(), O_WRONLY);
            _exit(fd >= 0 && write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size() ? 0
                                                                                            : 1);
        }
        writers.push_back(writer);
    }
    return writers;
}

/* Gives the read-only folders back to their owner, so the scratch folder
   can be removed whatever the case did. */
struct Writable {
    const std::vector<fs::path> &dirs;
    ~Writable()
    {
        std::error_code ignored;
        for (const fs::path &dir : dirs)
            fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
};

/* Runs the tool in dir with args; its streams as the case compares them. */
ProgramRun RunTool(const fs::path &dir, const std::vector<std::string> &args,
                   const fs::path &stdin_file, const RunLimits &limits, bool binary_stdout)
{
    std::vector<std::string> argv = ToolCommand(VORLAXE_TOOL);
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramRun run = RunProgram(argv, dir, stdin_file, limits);
    if (!binary_stdout)
        run.out = Normalise(run.out);
    run.err = Normalise(run.err);
    return run;
}

/* The runs of the table, once. */
const std::vector<ToolCase> &Runs()
{
    static const std::vector<ToolCase> runs = ToolCases(kCases);
    return runs;
}

std::vector<std::string> CaseNames()
{
    std::vector<std::string> names;
    for (const ToolCase &run : Runs())
        names.push_back(run.name);
    return names;
}

const ToolCase &CaseNamed(const std::string &name)
{
    for (const ToolCase &run : Runs())
        if (run.name == name)
            return run;
    static const ToolCase none;
    return none;
}

/* A --json run's standard output read by a JSON parser: one object, whose
   diagnostics' texts joined are standard error. */
void ExpectJsonOfTheRun(const ProgramRun &run, const fs::path &scratch)
{
    const fs::path out = scratch / ".json-stdout", err = scratch / ".json-stderr";
    WriteFileBytes(out, run.out);
    WriteFileBytes(err, run.err);
    ProgramRun parsed = RunProgram(
        {"python3", "-c",
         "import json, sys\n"
         "r = json.load(open(sys.argv[1], encoding='utf-8'))\n"
         "err = open(sys.argv[2], encoding='utf-8', errors='surrogateescape', newline='').read()\n"
         "assert r['schema'] == 1 and r['version'] == '2.5.0', r\n"
         "assert ''.join(d['text'] for d in r['diagnostics']) == err, 'diagnostics are not "
         "stderr'\n",
         out.string(), err.string()});
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    fs::remove(out);
    fs::remove(err);
}

class CliCase : public testing::TestWithParam<std::string> {};

TEST_P(CliCase, Run)
{
    const ToolCase &tool_case = CaseNamed(GetParam());
    const fs::path &case_dir = tool_case.dir;
    const char *crlf = getenv("VORLAXE_STREAMS_CRLF");
    if (crlf && std::string(crlf) == "1" && fs::exists(case_dir / "linux_only"))
        GTEST_SKIP() << "needs POSIX file names, limits or set-ups";
    ASSERT_TRUE(!fs::exists(case_dir / "setup") || fs::exists(case_dir / "linux_only"))
        << "a case with a set-up must be linux_only";
    std::string tag = GetParam();
    std::replace(tag.begin(), tag.end(), '/', '-');
    const ScratchFolder folder("cli-" + tag);
    const fs::path &scratch = folder.dir;
    if (fs::exists(tool_case.in))
        fs::copy(tool_case.in, scratch, fs::copy_options::recursive);
    const CaseSetup setup = MakeSetup(case_dir, scratch);
    const Writable writable{setup.read_only};
    if (setup.limits.as_nobody && !CanRunAsNobody())
        GTEST_SKIP() << "runs as root, who writes into a read-only folder, and cannot become "
                        "user 65534 to be kept out";
    const auto inputs = Tree(scratch);
    std::map<fs::path, std::string> kept;
    for (const fs::path &path : setup.keep)
        kept[path] = Describe(path);

    const fs::path stdin_file = fs::exists(case_dir / "stdin") ? case_dir / "stdin" : fs::path();
    const std::vector<pid_t> writers = StartFeeds(setup);
    const std::vector<std::string> args = ToolCaseArgs(tool_case);
    ProgramRun run = RunTool(scratch, args, stdin_file, setup.limits,
                             fs::exists(case_dir / "binary_stdout"));
    if (setup.limits.memory_1gib) {
        /* Built with the sanitizer, the tool meets the limit in its
           allocator, which notes each refusal on standard error: that
           note is the sanitizer's, not the tool's. */
        static const std::regex note(
            "==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes\n");
        run.err = std::regex_replace(run.err, note, "");
    }
    for (pid_t writer : writers) {
        kill(writer, SIGKILL); /* still waiting if the tool never opened the FIFO */
        waitpid(writer, nullptr, 0);
    }
    if (std::find(args.begin(), args.end(), "--json") != args.end())
        ExpectJsonOfTheRun(run, scratch);

    /* What the run left: new files, and inputs it changed; and inputs it
       removed, which no case may. */
    std::map<std::string, std::string> left;
    const auto after = Tree(scratch);
    for (const auto &[name, bytes] : after) {
        auto input = inputs.find(name);
        if (input == inputs.end() || input->second != bytes)
            left[name] = bytes;
    }
    for (const auto &[name, bytes] : inputs)
        EXPECT_TRUE(after.count(name)) << name << " removed by the run";
    for (const auto &[path, before] : kept)
        EXPECT_EQ(Describe(path), before) << path << " changed";
    for (const fs::path &path : setup.absent)
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path << " left behind";

    const char *update = getenv("VORLAXE_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        WriteFileBytes(case_dir / "status", std::to_string(run.status) + "\n");
        WriteFileBytes(case_dir / "stdout", run.out);
        WriteFileBytes(case_dir / "stderr", run.err);
        fs::remove_all(case_dir / "out");
        for (const auto &[name, bytes] : left)
            if (bytes.rfind(kNotAFile, 0) !=
                0) /* a link or FIFO made by the run still fails the case */
                WriteFileBytes(case_dir / "out" / name, bytes);
    } else {
        EXPECT_EQ(run.status, std::stoi(ReadFileBytes(case_dir / "status")));
        EXPECT_EQ(run.out, ReadFileBytes(case_dir / "stdout"));
        EXPECT_EQ(run.err, ReadFileBytes(case_dir / "stderr"));
        EXPECT_EQ(left, Tree(case_dir / "out"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CliCase, testing::ValuesIn(CaseNames()),
                         [](const testing::TestParamInfo<std::string> &param_info) {
                             std::string name = param_info.param;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return !isalnum((unsigned char)c); }, '_');
                             return name;
                         });

} // namespace
