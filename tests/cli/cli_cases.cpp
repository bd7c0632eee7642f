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
 *   linux_only  marker: the case needs POSIX file names or limits
 *
 * The tool is VORLAXE_TOOL_CMD from the environment when set (a prefix of
 * space-separated words, e.g. "wine C:/x/vorlaxe-cli.exe"), else the built
 * tool. VORLAXE_STREAMS_CRLF=1 turns CR LF into LF in the captured streams,
 * for a tool whose standard streams are in a platform's text mode (the
 * Windows build); it also skips the cases marked linux_only.
 * VORLAXE_UPDATE_GOLDEN=1 writes what a run did into its case folder
 * instead of comparing (review the diff before committing it).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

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

/* Every regular file below root, by relative path. */
std::map<std::string, std::string> Tree(const fs::path &root)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(root))
        return files;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).generic_string()] = ReadFileBytes(entry.path());
    return files;
}

/* Runs the tool in dir with args; its streams as the case compares them. */
ProgramRun RunTool(const fs::path &dir, const std::vector<std::string> &args, const fs::path &stdin_file)
{
    std::vector<std::string> argv = ToolCommand(VORLAXE_TOOL);
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramRun run = RunProgram(argv, dir, stdin_file);
    run.out = Normalise(run.out);
    run.err = Normalise(run.err);
    return run;
}

std::vector<std::string> CaseNames()
{
    std::vector<std::string> names;
    if (fs::exists(kCases))
        for (const auto &entry : fs::directory_iterator(kCases))
            if (entry.is_directory())
                names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class CliCase : public testing::TestWithParam<std::string> {};

TEST_P(CliCase, Run)
{
    const fs::path case_dir = kCases / GetParam();
    const char *crlf = getenv("VORLAXE_STREAMS_CRLF");
    if (crlf && std::string(crlf) == "1" && fs::exists(case_dir / "linux_only"))
        GTEST_SKIP() << "needs POSIX file names";
    const ScratchFolder folder("cli-" + GetParam());
    const fs::path &scratch = folder.dir;
    if (fs::exists(case_dir / "in"))
        fs::copy(case_dir / "in", scratch, fs::copy_options::recursive);
    const auto inputs = Tree(scratch);

    const fs::path stdin_file = fs::exists(case_dir / "stdin") ? case_dir / "stdin" : fs::path();
    ProgramRun run = RunTool(scratch, SplitLines(ReadFileBytes(case_dir / "args")), stdin_file);

    /* What the run left: new files, and inputs it changed. */
    std::map<std::string, std::string> left;
    for (const auto &[name, bytes] : Tree(scratch)) {
        auto input = inputs.find(name);
        if (input == inputs.end() || input->second != bytes)
            left[name] = bytes;
    }

    const char *update = getenv("VORLAXE_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        WriteFileBytes(case_dir / "status", std::to_string(run.status) + "\n");
        WriteFileBytes(case_dir / "stdout", run.out);
        WriteFileBytes(case_dir / "stderr", run.err);
        fs::remove_all(case_dir / "out");
        for (const auto &[name, bytes] : left)
            WriteFileBytes(case_dir / "out" / name, bytes);
    } else {
        EXPECT_EQ(run.status, std::stoi(ReadFileBytes(case_dir / "status")));
        EXPECT_EQ(run.out, ReadFileBytes(case_dir / "stdout"));
        EXPECT_EQ(run.err, ReadFileBytes(case_dir / "stderr"));
        EXPECT_EQ(left, Tree(case_dir / "out"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CliCase, testing::ValuesIn(CaseNames()),
                         [](const testing::TestParamInfo<std::string> &info) {
                             std::string name = info.param;
                             std::replace_if(name.begin(), name.end(),
                                             [](char c) { return !isalnum((unsigned char)c); }, '_');
                             return name;
                         });

} // namespace
