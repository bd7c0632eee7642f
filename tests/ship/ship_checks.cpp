/*
 * ship_checks.cpp - what ships beside the program must agree with it.
 *
 * "CRC list.txt" promises, for every CRC it lists, the check value over
 * "123456789" and the -k/-C arguments that select it: the tool is run with
 * each entry's arguments and must store exactly that value, so the list can
 * never send a user to wrong parameters; --crc with each entry's name (and
 * an other name, in lower case) must store the same. The manual page must document
 * every option that the tool's usage text offers. The licence of LICENSE is
 * the one that the Debian copyright file, the npm package and the read-mes
 * state.
 *
 * The tool is VORLAXE_TOOL_CMD from the environment when set (a prefix of
 * space-separated words, e.g. "wine C:/x/vorlaxe-cli.exe"), else the built
 * tool.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "crc_model.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace {

/* ------------------------------------------------------------------------
 * The tool
 * ---------------------------------------------------------------------- */

/* Runs the tool in dir with args; standard input is empty. */
ProgramRun RunTool(const fs::path &dir, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = ToolCommand(VORLAXE_TOOL);
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, dir);
}

/* The option letters that the usage text offers (the tool run without
   arguments prints it). None while the core has no option parser yet. */
std::set<char> OfferedOptions(std::string *usage)
{
    const ScratchFolder scratch("ship-usage");
    ProgramRun run = RunTool(scratch.dir, {});
    *usage = run.err;
    std::set<char> offered;
    static const std::regex option_line("^  -([A-Za-z])( |$)");
    std::istringstream in(run.err);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, match, option_line))
            offered.insert(match[1].str()[0]);
    }
    return offered;
}

/* ------------------------------------------------------------------------
 * The CRC list
 * ---------------------------------------------------------------------- */

struct CrcEntry {
    int line = 0;       /* line number in the file, from 1 */
    std::string name;   /* catalogue name, e.g. CRC-16/MODBUS */
    unsigned width = 0; /* 8, 16 or 32 */
    uint32_t poly = 0, init = 0, xorout = 0, check = 0;
    bool refin = false, refout = false;
    std::string arguments; /* the -k ... -C ... text, as listed */
};

struct CrcList {
    std::vector<CrcEntry> entries;
    std::map<std::string, std::string> other_names; /* other name -> listed name */
    std::vector<std::string> bad_lines;             /* "line N: text" */
};

bool ParseHex(const std::string &text, unsigned width, uint32_t *value)
{
    /* The column shows the value at its full width, nothing else. */
    if (text.size() != width / 4 || text.find_first_not_of("0123456789ABCDEF") != std::string::npos)
        return false;
    *value = (uint32_t)std::stoul(text, nullptr, 16);
    return true;
}

bool ParseTruth(const std::string &text, bool *value)
{
    if (text != "true" && text != "false")
        return false;
    *value = text == "true";
    return true;
}

bool ParseEntry(const std::string &line, CrcEntry *entry)
{
    std::vector<std::string> words = SplitWords(line);
    if (words.size() < 9 || words[8] != "-k")
        return false;
    entry->name = words[0];
    entry->width = words[1] == "8" ? 8 : words[1] == "16" ? 16 : words[1] == "32" ? 32 : 0;
    if (entry->width == 0)
        return false;
    if (!ParseHex(words[2], entry->width, &entry->poly) ||
        !ParseHex(words[3], entry->width, &entry->init) || !ParseTruth(words[4], &entry->refin) ||
        !ParseTruth(words[5], &entry->refout) ||
        !ParseHex(words[6], entry->width, &entry->xorout) ||
        !ParseHex(words[7], entry->width, &entry->check))
        return false;
    entry->arguments = line.substr(line.find(" -k ") + 1);
    while (!entry->arguments.empty() && isspace((unsigned char)entry->arguments.back()))
        entry->arguments.pop_back();
    return true;
}

CrcList ReadCrcList()
{
    CrcList list;
    std::istringstream in(ReadFileBytes(VORLAXE_CRC_LIST));
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        number++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> words = SplitWords(line);
        if (words.empty() || line[0] == '#')
            continue;
        CrcEntry entry;
        entry.line = number;
        if (words.size() == 3 && words[1] == "=")
            list.other_names[words[0]] = words[2];
        else if (ParseEntry(line, &entry))
            list.entries.push_back(entry);
        else
            list.bad_lines.push_back("line " + std::to_string(number) + ": " + line);
    }
    return list;
}

/* The CRC as the parameter model defines it, one bit at a time:
   independent of the tool's table method. */
uint32_t ModelCrc(const CrcEntry &e, const std::string &data)
{
    return ::ModelCrc(e.width, e.poly, e.init, e.refin, e.refout, e.xorout,
                      (const uint8_t *)data.data(), data.size());
}

std::string Hex(uint32_t value, unsigned width)
{
    char text[16];
    snprintf(text, sizeof text, "%0*X", (int)(width / 4), value);
    return text;
}

/* The file is both read by people and parsed here: any line that is neither
   a comment, a parameter set nor an other name would be a set that this
   test silently skips. */
TEST(CrcList, EveryEntryIsConsistentWithItself)
{
    CrcList list = ReadCrcList();
    EXPECT_TRUE(list.bad_lines.empty()) << testing::PrintToString(list.bad_lines);

    std::set<std::string> names;
    std::map<unsigned, int> per_width;
    for (const CrcEntry &e : list.entries) {
        SCOPED_TRACE(e.name + " (line " + std::to_string(e.line) + ")");
        EXPECT_TRUE(names.insert(e.name).second) << "listed twice";
        per_width[e.width]++;
        const char *method = e.width == 8 ? "2" : e.width == 16 ? "3" : "4";
        EXPECT_EQ(e.arguments, std::string("-k ") + method + " -C " + Hex(e.poly, e.width) + " " +
                                   Hex(e.init, e.width) + " " + (e.refin ? "t" : "f") + " " +
                                   (e.refout ? "t" : "f") + " " + Hex(e.xorout, e.width));
        EXPECT_EQ(Hex(ModelCrc(e, "123456789"), e.width), Hex(e.check, e.width));
    }
    EXPECT_GT(per_width[8], 0);
    EXPECT_GT(per_width[16], 0);
    EXPECT_GT(per_width[32], 0);
    for (const auto &[other, listed] : list.other_names) {
        EXPECT_TRUE(names.count(listed)) << other << " = " << listed << ": no such entry";
        EXPECT_FALSE(names.count(other)) << other << " is an entry and an other name";
    }
}

/* 31..39 (the digits 1 to 9) at 0..8, then FF up to 0F: room for a 32-bit
   result at 9 inside the image. */
const char kDigitsHex[] = ":10000000313233343536373839FFFFFFFFFFFFFF1A\n"
                          ":00000001FF\n";

TEST(CrcList, ToolStoresEveryListedCheckValue)
{
    CrcList list = ReadCrcList();
    ASSERT_FALSE(list.entries.empty());
    const ScratchFolder scratch("ship-crc-list");
    const fs::path &dir = scratch.dir;
    ASSERT_TRUE(WriteFileBytes(dir / "digits.hex", kDigitsHex));

    /* The other names of each entry, so --crc is tried with one of them. */
    std::map<std::string, std::string> other_name;
    for (const auto &[other, listed] : list.other_names)
        other_name[listed] = other;
    for (const CrcEntry &e : list.entries) {
        /* The set's arguments, then its name as --crc takes it, and an other
           name in lower case: all three store the listed check value. */
        std::string lower = other_name.count(e.name) ? other_name[e.name] : e.name;
        for (char &c : lower)
            c = (char)tolower((unsigned char)c);
        for (const std::string &selection : {e.arguments, "--crc=" + e.name, "--crc " + lower}) {
            SCOPED_TRACE(e.name + ": " + selection);
            fs::remove(dir / "digits.bin");
            std::vector<std::string> args = SplitWords(selection);
            for (const char *word : {"-f", "9", "-r", "0", "8", "-b", "digits.hex"})
                args.push_back(word);
            ProgramRun run = RunTool(dir, args);
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string image = ReadFileBytes(dir / "digits.bin");
            ASSERT_EQ(image.size(), 16u);
            uint32_t stored = 0; /* little-endian, the default byte order */
            for (unsigned i = 0; i < e.width / 8; i++)
                stored |= (uint32_t)(unsigned char)image[9 + i] << (8 * i);
            EXPECT_EQ(Hex(stored, e.width), Hex(e.check, e.width));
            EXPECT_EQ(image.substr(0, 9), "123456789") << "the digits must stay as they are";
        }
    }
}

/* ------------------------------------------------------------------------
 * The manual page
 * ---------------------------------------------------------------------- */

TEST(ManualPage, DocumentsEveryOptionOfTheUsageText)
{
    std::string usage;
    std::set<char> offered = OfferedOptions(&usage);
    ASSERT_EQ(offered.size(), 19u) << usage;

    /* An option is documented by a tagged paragraph that starts with it:
       .TP, then .B \-x, .BI \-x ... or .BR \-x ... */
    std::set<char> documented;
    static const std::regex tag("^\\.B[IR]? \\\\-([A-Za-z])( |$)");
    std::istringstream page(ReadFileBytes(VORLAXE_MAN_PAGE));
    std::string previous;
    for (std::string line; std::getline(page, line); previous = line) {
        std::smatch match;
        if (previous == ".TP" && std::regex_search(line, match, tag))
            documented.insert(match[1].str()[0]);
    }
    for (char letter : offered)
        EXPECT_TRUE(documented.count(letter)) << "-" << letter << " is not in the manual page";
    for (char letter : documented)
        EXPECT_TRUE(offered.count(letter)) << "-" << letter << " is documented but not offered";
}

/* ------------------------------------------------------------------------
 * The licence
 * ---------------------------------------------------------------------- */

/* The text of a field of a Debian copyright paragraph, continuation lines
   unfolded: the leading blank dropped, a lone "." an empty line. */
std::string CopyrightField(const std::string &paragraph, const std::string &field)
{
    std::istringstream in(paragraph);
    std::string text;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(field + ": ")) {
            inside = true;
            text = line.substr(field.size() + 2) + "\n";
        } else if (inside && line.starts_with(" ")) {
            text += line == " ." ? "\n" : line.substr(1) + "\n";
        } else {
            inside = false;
        }
    }
    return text;
}

TEST(Licence, EveryDocumentStatesTheTermsOfLicense)
{
    const fs::path source = VORLAXE_SOURCE_DIR;
    const std::string licence = ReadFileBytes(source / "LICENSE");
    const std::string copyright_line = "Copyright (c) 2026 The Vorlaxe authors";
    ASSERT_TRUE(licence.starts_with("MIT License\n\n" + copyright_line + "\n\n")) << licence;
    const std::string terms = licence.substr(licence.find("Permission is hereby granted"));

    /* Debian's machine-readable form: the files under Expat (DEP-5's name
       for this licence), whose stand-alone paragraph holds the same text. */
    const std::string debian = ReadFileBytes(source / "packaging/copyright");
    EXPECT_TRUE(debian.starts_with(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
    const size_t files = debian.find("\nFiles: *\n"), stand_alone = debian.rfind("\n\nLicense: ");
    ASSERT_NE(files, std::string::npos);
    ASSERT_NE(stand_alone, std::string::npos);
    const std::string files_paragraph = debian.substr(files, stand_alone - files);
    EXPECT_EQ(CopyrightField(files_paragraph, "Copyright"), "2026 The Vorlaxe authors\n");
    EXPECT_EQ(CopyrightField(files_paragraph, "License"), "Expat\n");
    EXPECT_EQ(CopyrightField(debian.substr(stand_alone), "License"), "Expat\n" + terms);

    /* The npm package's field; the read-mes name the licence and its holder. */
    EXPECT_NE(ReadFileBytes(source / "web/npm/package.json.in").find("\"license\": \"MIT\","),
              std::string::npos);
    const std::string readme = ReadFileBytes(source / "README.md");
    const std::string last_section = readme.substr(readme.rfind("\n## "));
    EXPECT_TRUE(last_section.starts_with("\n## Licence\n")) << last_section;
    for (const fs::path &document :
         {fs::path("README.md"), fs::path("packaging/README-windows.txt"),
          fs::path("web/npm/README.md")}) {
        const std::string text = document == "README.md" ? last_section
                                                         : ReadFileBytes(source / document);
        EXPECT_NE(text.find(copyright_line), std::string::npos) << document;
        EXPECT_NE(text.find("MIT License"), std::string::npos) << document;
    }
}

} // namespace
