/*
 * tool_cases.h - the tool-case table (tests/cli/cases/) as the C++ tests
 * read it: every run of the tool it holds, each with the folder of its
 * expectations and the folder of its input.
 *
 * A case folder is one run (args, status, stdout, stderr, out/, markers,
 * beside in/), or, when it has rows/, one run per row: rows/ROW/ holds
 * everything of a run but its input, which is the folder's in/ for every
 * row. The header of tests/cli/cli_cases.cpp says what each file means.
 */
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ToolCase {
    std::string name;          /* FOLDER, or FOLDER/ROW */
    std::filesystem::path dir; /* args, status, stdout, stderr, out/ and the markers */
    std::filesystem::path in;  /* the input files (the folder's in/; may not exist) */
};

/* Every run of the table under cases, sorted by name. */
std::vector<ToolCase> ToolCases(const std::filesystem::path &cases);

/* The run's arguments, one a line (an empty line is an empty argument). */
std::vector<std::string> ToolCaseArgs(const ToolCase &tool_case);
