/*
 * tool_cases.cpp - the runs of the tool-case table (see tool_cases.h).
 */
#include "tool_cases.h"

#include <algorithm>
#include <sstream>

#include "program_run.h"

namespace fs = std::filesystem;

// Looks at most two folder levels deep; a missing cases folder gives an empty table instead of an
// exception.
std::vector<ToolCase> ToolCases(const fs::path &cases)
{
    std::vector<ToolCase> runs;
    if (!fs::exists(cases))
        return runs;
    for (const auto &folder : fs::directory_iterator(cases)) {
        if (!folder.is_directory())
            continue;
        const std::string name = folder.path().filename().string();
        const fs::path in = folder.path() / "in";
        const fs::path rows = folder.path() / "rows";
        // Without rows/ the folder itself is the run; a rows/ that holds no folders adds no run.
        if (!fs::is_directory(rows)) {
            runs.push_back({name, folder.path(), in});
            continue;
        }
        for (const auto &row : fs::directory_iterator(rows))
            if (row.is_directory())
                runs.push_back({name + "/" + row.path().filename().string(), row.path(), in});
    }
    // directory_iterator promises no order, so this sort makes the table repeatable; names compare
    // as text, so x/10 comes before x/2.
    std::sort(runs.begin(), runs.end(),
              [](const ToolCase &a, const ToolCase &b) { return a.name < b.name; });
    return runs;
}

std::vector<std::string> ToolCaseArgs(const ToolCase &tool_case)
{
    std::vector<std::string> args;
    std::istringstream in(ReadFileBytes(tool_case.dir / "args"));
    // A final newline adds no argument: "-a\n\nb\n" gives -a, an empty argument and b.
    for (std::string arg; std::getline(in, arg);)
        args.push_back(arg);
    return args;
}
