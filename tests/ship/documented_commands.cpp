/*
 * documented_commands.cpp - every command that the read-me, the documents in
 * docs/, the manual page, the Windows read-me and the CRC list show does what
 * their text says it does.
 *
 * The commands are read out of the documents, each by its own fixed form:
 *
 *   README.md and    fenced blocks opened with "```sh example" hold
 *   docs/NAME.md     commands; a block opened with "```text file=NAME"
 *                    holds the lines of a file NAME that the text shows.
 *                    Other fenced blocks (```sh, ```make, ...) are not run.
 *   man/vorlaxe.1    every .EX ... .EE block holds commands, unless the
 *                    comment line '.\" file: NAME' comes before it: then it
 *                    holds the file NAME.
 *   README-windows   lines indented by two blanks that start with
 *                    "vorlaxe-cli.exe " and an argument (the list of files
 *                    has more blanks after the name); the indented lines
 *                    right after one that start with "→ " are its claims.
 *   CRC list.txt     comment lines "#   vorlaxe ..." (three blanks after
 *                    the #); their app.hex is the bundled example.
 *
 * A command is "vorlaxe ARGS" or "vorlaxe-cli.exe ARGS" (both run the built
 * tool; with --merge its inputs are every argument after the options) or
 * "cat FILE... > FILE"; a line ending in a backslash goes on in the
 * next. In the first two documents the claims follow "#", on the command's
 * line or on comment lines right after it. Understood claims, each checked:
 *
 *   status N             the exit status (without it: 0)
 *   image written        with a status other than 0: the image is there
 *   [NAME:] N bytes      the output's size (and name)
 *   ("TEXT")             a message on standard error
 *   XXXXXXXX to YYYYYYYY the image's first and last address
 *   at X: HH HH ...      bytes at image offset X
 *
 * Besides, every image is compared with one built here from the HEX input
 * (pad bytes, each data byte at its address from the image start), and a
 * value stored by -f or -F must equal the checksum, CRC or forced value
 * computed here, in the -E byte order (--crc=NAME as the list's -k and -C
 * for the name, --crc-at-end as -f and -r at the image's end). A run that claims a status other
 * than 0 and no image must leave no output file.
 *
 * Each document's commands run in order in one scratch folder of its own
 * holding blinky.hex, examples/blinky.hex and the files the document shows.
 * Every Markdown file in docs/ is a document, found when the tests are
 * listed, so an example moved into a new one stays checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "crc_model.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = VORLAXE_SOURCE_DIR;

struct Command {
    int line = 0;                   /* where it starts in its document */
    std::string text;               /* as the reader sees it, joined */
    std::vector<std::string> words; /* the command, without its claims */
    std::string claims;
};

struct Document {
    std::vector<Command> commands;
    std::map<std::string, std::string> files; /* name -> contents */
};

std::vector<std::string> Lines(const fs::path &path)
{
    std::vector<std::string> lines;
    std::istringstream in(ReadFileBytes(path));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string Trim(const std::string &text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool StartsWith(const std::string &text, const std::string &start)
{
    return text.compare(0, start.size(), start) == 0;
}

/* Lines of one command block: commands with their continuations, claims
   after '#' (also on comment lines that follow a command). */
void ReadCommandBlock(const std::vector<std::pair<int, std::string>> &block, Document *doc)
{
    Command *open = nullptr;
    bool continued = false;
    for (const auto &[number, raw] : block) {
        std::string line = Trim(raw);
        if (line.empty()) {
            open = nullptr;
            continue;
        }
        if (line[0] == '#' && open && !continued) {
            open->claims += ' ';
            open->claims += line.substr(1);
            continue;
        }
        std::string command = line, claims;
        size_t hash = line.find(" #");
        if (hash != std::string::npos) {
            command = Trim(line.substr(0, hash));
            claims = line.substr(hash + 2);
        }
        bool goes_on = !command.empty() && command.back() == '\\';
        if (goes_on)
            command.pop_back();
        if (!continued) {
            doc->commands.push_back(Command{number, "", {}, ""});
            open = &doc->commands.back();
        }
        if (continued)
            open->text += ' ';
        open->text += Trim(command);
        open->claims += ' ';
        open->claims += claims;
        continued = goes_on;
    }
}

Document ReadMarkdown(const fs::path &path)
{
    Document doc;
    std::vector<std::string> lines = Lines(path);
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &line = lines[i];
        std::string file;
        bool commands = line == "```sh example";
        if (StartsWith(line, "```text file="))
            file = line.substr(13);
        if (!commands && file.empty())
            continue;
        std::vector<std::pair<int, std::string>> block;
        std::string contents;
        for (i++; i < lines.size() && lines[i] != "```"; i++) {
            block.push_back({(int)i + 1, lines[i]});
            contents += lines[i] + "\n";
        }
        if (commands)
            ReadCommandBlock(block, &doc);
        else
            doc.files[file] = contents;
    }
    return doc;
}

/* The few escapes the manual page's examples use. */
std::string Unroff(std::string text)
{
    static const std::pair<const char *, const char *> escapes[] = {
        {"\\-", "-"}, {"\\e", "\\"}, {"\\(dq", "\""}, {"\\&", ""}, {"\\~", " "}};
    for (const auto &[from, to] : escapes)
        for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += strlen(to))
            text.replace(at, strlen(from), to);
    return text;
}

Document ReadManualPage(const fs::path &path)
{
    Document doc;
    std::vector<std::string> lines = Lines(path);
    std::string file;
    for (size_t i = 0; i < lines.size(); i++) {
        if (StartsWith(lines[i], ".\\\" file: ")) {
            file = Trim(lines[i].substr(10));
            continue;
        }
        if (lines[i] != ".EX")
            continue;
        std::vector<std::pair<int, std::string>> block;
        std::string contents;
        for (i++; i < lines.size() && lines[i] != ".EE"; i++) {
            block.push_back({(int)i + 1, Unroff(lines[i])});
            contents += Unroff(lines[i]) + "\n";
        }
        if (file.empty())
            ReadCommandBlock(block, &doc);
        else
            doc.files[file] = contents;
        file.clear();
    }
    return doc;
}

Document ReadWindowsReadme(const fs::path &path)
{
    Document doc;
    std::vector<std::string> lines = Lines(path);
    for (size_t i = 0; i < lines.size(); i++) {
        /* The file list has two blanks after the name, a command one. */
        if (!StartsWith(lines[i], "  vorlaxe-cli.exe ") || lines[i].size() < 19 ||
            lines[i][18] == ' ')
            continue;
        Command command{(int)i + 1, Trim(lines[i]), {}, ""};
        while (i + 1 < lines.size() && StartsWith(lines[i + 1], "  → ")) {
            command.claims += ' ';
            command.claims += lines[++i].substr(6);
        }
        doc.commands.push_back(command);
    }
    return doc;
}

/* The list's app.hex stands for any firmware from 08000000 on: the bundled
   example is one. Its commands carry no claims, so the image is checked
   against the one built here, the stored CRC included. */
Document ReadCrcListExamples(const fs::path &path)
{
    Document doc;
    std::vector<std::string> lines = Lines(path);
    for (size_t i = 0; i < lines.size(); i++)
        if (StartsWith(lines[i], "#   vorlaxe "))
            doc.commands.push_back(Command{(int)i + 1, Trim(lines[i].substr(1)), {}, ""});
    doc.files["app.hex"] = ReadFileBytes(kSource / "examples/blinky.hex");
    return doc;
}

/* ------------------------------------------------------------------------
 * What the tool should make: an image built from the HEX text here
 * ---------------------------------------------------------------------- */

uint32_t Hex(const std::string &text) { return (uint32_t)strtoul(text.c_str(), nullptr, 16); }

/* Every data byte of a HEX text at its address (types 00, 02 and 04; the
   address mode carries on across an end-of-file record, as the tool's
   reader does). */
std::map<uint32_t, uint8_t> DataBytes(const std::string &hex)
{
    std::map<uint32_t, uint8_t> bytes;
    uint32_t base = 0;
    std::istringstream in(hex);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() < 11 || line[0] != ':')
            continue;
        unsigned count = Hex(line.substr(1, 2)), offset = Hex(line.substr(3, 4)),
                 type = Hex(line.substr(7, 2));
        if (type == 0)
            for (unsigned i = 0; i < count && 11 + 2 * i <= line.size(); i++) {
                /* a byte that is no pair of hex digits is not stored */
                std::string pair = line.substr(9 + 2 * i, 2);
                if (isxdigit((unsigned char)pair[0]) && isxdigit((unsigned char)pair[1]))
                    bytes[base + offset + i] = (uint8_t)Hex(pair);
            }
        else if (type == 2)
            base = Hex(line.substr(9, 4)) << 4;
        else if (type == 4)
            base = Hex(line.substr(9, 4)) << 16;
    }
    return bytes;
}

/* How many values an option takes (0 for one not listed). */
int ValueCount(const std::string &option)
{
    static const std::map<std::string, int> values = {
        {"-C", 5}, {"-e", 1}, {"-E", 1}, {"-f", 1}, {"-F", 2}, {"-k", 1}, {"-l", 1},
        {"-m", 1}, {"-p", 1}, {"-r", 2}, {"-s", 1}, {"-t", 1}, {"-T", 1}, {"--output", 1}};
    auto known = values.find(option);
    return known == values.end() ? 0 : known->second;
}

/* The options of a command line, each with its values. */
std::map<std::string, std::vector<std::string>> Options(const std::vector<std::string> &args)
{
    std::map<std::string, std::vector<std::string>> options;
    for (size_t i = 0; i + 1 < args.size() && args[i][0] == '-'; i++) {
        int n = ValueCount(args[i]);
        std::vector<std::string> &slot = options[args[i]];
        slot.assign(args.begin() + i + 1, args.begin() + std::min(args.size() - 1, i + 1 + n));
        i += n;
    }
    return options;
}

/* The input files: the last argument, or with --merge every argument
   from the first that is neither an option nor an option's value. */
std::vector<std::string> Inputs(const std::vector<std::string> &args)
{
    if (std::find(args.begin(), args.end(), "--merge") == args.end())
        return {args.back()};
    size_t i = 0;
    while (i < args.size() && args[i][0] == '-')
        i += 1 + (size_t)ValueCount(args[i]);
    return std::vector<std::string>(args.begin() + (std::ptrdiff_t)std::min(i, args.size()),
                                    args.end());
}

/* Output name: the input's last dot in its last component starts the
   extension that is replaced. */
std::string OutputName(const std::string &input, const std::string &extension)
{
    size_t slash = input.find_last_of("/\\");
    size_t dot = input.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return input + "." + extension;
    return input.substr(0, dot + 1) + extension;
}

uint32_t CheckValue(int method, const std::vector<std::string> &crc, bool big_endian,
                    const std::string &range)
{
    const uint8_t *data = (const uint8_t *)range.data();
    uint32_t sum = 0;
    switch (method) {
    case 0:
    case 5:
        for (uint8_t byte : range)
            sum += byte;
        return method == 0 ? sum & 0xFF : sum & 0xFFFF;
    case 1:
        for (size_t i = 0; i + 1 < range.size(); i += 2)
            sum += big_endian ? data[i] << 8 | data[i + 1] : data[i + 1] << 8 | data[i];
        return sum & 0xFFFF;
    default: {
        int width = method == 2 ? 8 : method == 3 ? 16 : 32;
        bool given = crc.size() == 5;
        return ModelCrc(width, given ? Hex(crc[0]) : 7, given ? Hex(crc[1]) : 0,
                        given && tolower(crc[2][0]) == 't', given && tolower(crc[3][0]) == 't',
                        given ? Hex(crc[4]) : 0, data, range.size());
    }
    }
}

std::string Hexadecimal(uint32_t value)
{
    char text[12];
    snprintf(text, sizeof text, "%X", value);
    return text;
}

std::string Stored(uint32_t value, int size, bool big_endian)
{
    std::string bytes;
    for (int i = 0; i < size; i++)
        bytes += (char)(value >> (8 * (big_endian ? size - 1 - i : i)));
    return bytes;
}

std::string Spaced(const std::string &bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        char hex[4];
        snprintf(hex, sizeof hex, "%02X ", c);
        text += hex;
    }
    return text;
}

/* --crc=NAME as the -k and -C of its set in CRC list.txt (a set's line, or
   "other name = name"), read here from the list itself. */
void NameToArguments(std::map<std::string, std::vector<std::string>> *options)
{
    std::string name;
    for (const auto &[option, values] : *options)
        if (option.rfind("--crc=", 0) == 0)
            name = option.substr(6);
    if (name.empty())
        return;
    auto upper = [](std::string text) {
        for (char &c : text)
            c = (char)toupper((unsigned char)c);
        return text;
    };
    std::istringstream list(ReadFileBytes(VORLAXE_CRC_LIST));
    std::map<std::string, std::vector<std::string>> sets;
    for (std::string line; std::getline(list, line);) {
        std::vector<std::string> words = SplitWords(line);
        if (words.size() == 3 && words[1] == "=" && upper(words[0]) == upper(name))
            name = words[2];
        else if (words.size() == 16 && words[8] == "-k")
            sets[upper(words[0])] = words;
    }
    const std::vector<std::string> &set = sets[upper(name)];
    ASSERT_EQ(set.size(), 16u) << "no CRC " << name << " in the list";
    (*options)["-k"] = {set[9]};
    (*options)["-C"] = {set.begin() + 11, set.end()};
}

/* Runs a tool command in dir and checks its output against the claims. */
void CheckToolRun(const fs::path &dir, const Command &command)
{
    std::vector<std::string> args(command.words.begin() + 1, command.words.end());
    ASSERT_FALSE(args.empty());
    auto options = Options(args);
    NameToArguments(&options);
    const std::vector<std::string> inputs = Inputs(args);
    ASSERT_FALSE(inputs.empty()) << "no input";
    const std::string input = inputs.front();
    std::string output = OutputName(input,
                                    options.count("-e") ? options["-e"].at(0) : std::string("bin"));
    for (const auto &[option, values] : options)
        if (option.rfind("--output=", 0) == 0)
            output = option.substr(9);
    if (options.count("--output"))
        output = options["--output"].at(0);
    fs::remove(dir / output);

    std::vector<std::string> argv = {VORLAXE_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramRun run = RunProgram(argv, dir);
    std::smatch match;
    int status = 0;
    if (std::regex_search(command.claims, match, std::regex("status (\\d+)")))
        status = std::stoi(match[1]);
    ASSERT_EQ(run.status, status) << run.err;
    static const std::regex message("\\(\"([^\"]+)\"\\)");
    for (std::sregex_iterator it(command.claims.begin(), command.claims.end(), message), end;
         it != end; ++it)
        EXPECT_NE(run.err.find((*it)[1]), std::string::npos) << "no message " << (*it)[1] << " in\n"
                                                             << run.err;
    if (status != 0 && command.claims.find("image written") == std::string::npos) {
        EXPECT_FALSE(fs::exists(dir / output)) << "a failed run left " << output;
        return;
    }
    ASSERT_TRUE(fs::exists(dir / output)) << output << " was not written";
    const std::string image = ReadFileBytes(dir / output);

    if (std::regex_search(command.claims, match, std::regex("(?:(\\S+): )?(\\d+) bytes"))) {
        if (match[1].matched) {
            EXPECT_EQ(match[1].str(), output) << "the text names another output";
        }
        EXPECT_EQ(image.size(), std::stoul(match[2])) << "the size the text claims";
    }

    /* The image as it should be, from the HEX text: each input's bytes
       where that file alone puts them, a later one's over an earlier's. */
    std::map<uint32_t, uint8_t> data;
    for (const std::string &name : inputs)
        for (const auto &[address, byte] : DataBytes(ReadFileBytes(dir / name)))
            data[address] = byte;
    ASSERT_FALSE(data.empty()) << input << " holds no data";
    uint32_t start = options.count("-s") ? Hex(options["-s"].at(0)) : data.begin()->first;
    if (std::regex_search(command.claims, match, std::regex("([0-9A-F]{8}) to ([0-9A-F]{8})"))) {
        EXPECT_EQ(start, Hex(match[1])) << "the first address the text claims";
        EXPECT_EQ(image.size(), (size_t)(Hex(match[2]) - Hex(match[1]) + 1));
    }
    std::string expected(image.size(),
                         (char)(options.count("-p") ? Hex(options["-p"].at(0)) : 0xFF));
    for (const auto &[address, byte] : data)
        if (address >= start && address - start < expected.size())
            expected[address - start] = (char)byte;

    /* A stored value: computed here, over the expected image. */
    int method = options.count("-k") ? std::stoi(options["-k"].at(0)) : 0;
    bool big_endian = options.count("-E") && (std::stoi(options["-E"].at(0)) & 1);
    if (options.count("-F")) {
        int size = method == 0 ? 1 : method == 1 ? 2 : 4;
        uint32_t at = Hex(options["-F"].at(0)) - start;
        ASSERT_LE(at + size, expected.size()) << "the forced value lies outside the image";
        expected.replace(at, size, Stored(Hex(options["-F"].at(1)), size, big_endian));
    } else if (options.count("-f") || options.count("--crc-at-end")) {
        int size = method == 0 || method == 2 ? 1 : method == 4 ? 4 : 2;
        /* At the end: the image's last bytes, over every byte before them. */
        if (options.count("--crc-at-end")) {
            options["-f"] = {Hexadecimal(start + (uint32_t)expected.size() - size)};
            options["-r"] = {Hexadecimal(start),
                             Hexadecimal(start + (uint32_t)expected.size() - size - 1)};
        }
        uint32_t at = Hex(options["-f"].at(0)) - start;
        ASSERT_LE(at + size, expected.size()) << "the check value lies outside the image";
        uint32_t first = 0, last = (uint32_t)expected.size() - 1;
        if (options.count("-r")) {
            first = Hex(options["-r"].at(0)) - start;
            last = Hex(options["-r"].at(1)) - start;
        }
        ASSERT_LT(last, expected.size());
        uint32_t value = CheckValue(method, options["-C"], big_endian,
                                    expected.substr(first, last - first + 1));
        expected.replace(at, size, Stored(value, size, big_endian));
    }
    if (image != expected) {
        size_t at = 0;
        while (at < image.size() && image[at] == expected[at])
            at++;
        ADD_FAILURE() << output << " differs from the image built here at offset " << std::hex << at
                      << ": " << Spaced(image.substr(at, 8)) << "instead of "
                      << Spaced(expected.substr(at, 8));
    }

    static const std::regex bytes_at("at ([0-9A-Fa-f]+): ((?:[0-9A-Fa-f]{2}(?: |$|(?=[,;)])))+)");
    for (std::sregex_iterator it(command.claims.begin(), command.claims.end(), bytes_at), end;
         it != end; ++it) {
        uint32_t at = Hex((*it)[1]);
        std::vector<std::string> claimed = SplitWords((*it)[2]);
        std::string want;
        for (const std::string &byte : claimed)
            want += (char)Hex(byte);
        ASSERT_LE(at + want.size(), image.size());
        EXPECT_EQ(Spaced(image.substr(at, want.size())), Spaced(want)) << "at " << (*it)[1];
    }
}

/* "cat A B > C", done here. */
void RunConcatenation(const fs::path &dir, const Command &command)
{
    const std::vector<std::string> &words = command.words;
    ASSERT_GE(words.size(), 4u);
    ASSERT_EQ(words[words.size() - 2], ">");
    std::string joined;
    for (size_t i = 1; i + 2 < words.size(); i++) {
        ASSERT_TRUE(fs::exists(dir / words[i])) << words[i];
        joined += ReadFileBytes(dir / words[i]);
    }
    ASSERT_TRUE(WriteFileBytes(dir / words.back(), joined));
}

struct DocumentCase {
    std::string name;
    fs::path path;
    Document (*read)(const fs::path &);
    size_t at_least; /* commands: a change of form that hides them fails */
};

void PrintTo(const DocumentCase &document, std::ostream *out)
{
    *out << document.path.lexically_relative(kSource);
}

class DocumentedCommands : public testing::TestWithParam<DocumentCase> {};

TEST_P(DocumentedCommands, DoWhatTheTextSays)
{
    const DocumentCase &param = GetParam();
    Document doc = param.read(param.path);
    ASSERT_GE(doc.commands.size(), param.at_least) << "commands found in " << param.path;

    const ScratchFolder scratch(std::string("docs-") + param.name);
    const fs::path &dir = scratch.dir;
    fs::create_directories(dir / "examples");
    fs::copy_file(kSource / "examples/blinky.hex", dir / "examples/blinky.hex");
    fs::copy_file(kSource / "examples/blinky.hex", dir / "blinky.hex");
    for (const auto &[name, contents] : doc.files)
        ASSERT_TRUE(WriteFileBytes(dir / name, contents));

    for (Command &command : doc.commands) {
        SCOPED_TRACE(param.path.lexically_relative(kSource).string() + ":" +
                     std::to_string(command.line) + ": " + command.text + "  #" + command.claims);
        command.words = SplitWords(command.text);
        ASSERT_FALSE(command.words.empty());
        const std::string &program = command.words[0];
        if (program == "vorlaxe" || program == "vorlaxe-cli.exe")
            CheckToolRun(dir, command);
        else if (program == "cat")
            RunConcatenation(dir, command);
        else
            ADD_FAILURE() << "a documented command this test cannot run";
    }
}

/* The read-me, every Markdown file of docs/ (in name order) and the other
   three. The least number of commands is set for the documents that the
   examples live in; one of those that is gone reads as empty and fails. */
std::vector<DocumentCase> Documents()
{
    static const std::map<std::string, size_t> at_least = {{"README.md", 4}, {"docs/usage.md", 10}};
    std::vector<std::string> markdown = {"README.md"};
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(kSource / "docs", error))
        if (entry.path().extension() == ".md")
            markdown.push_back("docs/" + entry.path().filename().string());
    std::sort(markdown.begin() + 1, markdown.end());
    for (const auto &[document, least] : at_least)
        if (std::find(markdown.begin(), markdown.end(), document) == markdown.end())
            markdown.push_back(document);

    std::vector<DocumentCase> documents;
    for (const std::string &document : markdown) {
        std::string name = document == "README.md" ? "readme"
                                                   : document.substr(0, document.size() - 3);
        for (char &c : name)
            if (!isalnum((unsigned char)c))
                c = '_';
        auto least = at_least.find(document);
        documents.push_back(DocumentCase{name, kSource / document, ReadMarkdown,
                                         least == at_least.end() ? 0 : least->second});
    }
    documents.push_back(DocumentCase{"manual", kSource / "man/vorlaxe.1", ReadManualPage, 8});
    documents.push_back(
        DocumentCase{"windows", kSource / "packaging/README-windows.txt", ReadWindowsReadme, 2});
    documents.push_back(DocumentCase{"crc_list", kSource / "CRC list.txt", ReadCrcListExamples, 1});
    return documents;
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentedCommands, testing::ValuesIn(Documents()),
                         [](const testing::TestParamInfo<DocumentCase> &param_info) {
                             return param_info.param.name;
                         });

} // namespace
