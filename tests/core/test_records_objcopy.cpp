/*
 * test_records_objcopy.cpp - the built tool against GNU objcopy on random
 * well-formed Intel HEX files: gaps, segment and linear address records,
 * LF and CR LF line ends. The binary images must be identical.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

/* Runs a program with its arguments (no shell, so no quoting), standard
   output and error to files; returns the exit status, -1 if it did not
   run or was killed. */
int RunProgram(const std::vector<std::string> &args, const fs::path &out, const fs::path &err)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Record(unsigned type, unsigned offset, const std::vector<unsigned> &data)
{
    char text[16];
    snprintf(text, sizeof text, ":%02X%04X%02X", (unsigned)data.size(), offset, type);
    std::string line = text;
    unsigned sum = (unsigned)data.size() + (offset >> 8) + offset + type;
    for (unsigned v : data) {
        snprintf(text, sizeof text, "%02X", v);
        line += text;
        sum += v;
    }
    snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + text;
}

/* A random well-formed file: records at rising addresses with random gaps,
   none crossing a 64 KiB boundary, in one addressing mode. */
std::string RandomHexFile(std::mt19937 &random)
{
    bool segment = random() % 2;
    uint32_t base = segment ? (random() % 0x800) * 0x10 * 16 : (random() % 4) * 0x10000;
    std::string file;
    if (base || random() % 2) {
        unsigned value = segment ? base >> 4 : base >> 16;
        file += Record(segment ? 2 : 4, 0, {value >> 8, value & 0xFF});
    }
    uint32_t offset = random() % 0x100;
    int records = 1 + (int)(random() % 3000);
    for (int i = 0; i < records; i++) {
        unsigned length = 1 + random() % 32;
        if (offset + length > 0x10000) {
            /* next 64 KiB page (or the segment 64 KiB above) */
            base += 0x10000;
            unsigned value = segment ? base >> 4 : base >> 16;
            if (segment && value > 0xFFFF)
                break;
            file += Record(segment ? 2 : 4, 0, {value >> 8, value & 0xFF});
            offset = random() % 0x40;
        }
        std::vector<unsigned> data(length);
        for (unsigned &v : data)
            v = random() % 256;
        file += Record(0, offset, data);
        offset += length;
        if (random() % 10 == 0)
            offset += random() % 0x400; /* a gap */
        if (random() % 200 == 0)
            file += Record(segment ? 3 : 5, 0, {0, 0, 0, 0});
    }
    return file + Record(1, 0, {});
}

TEST(RecordsAgainstObjcopy, RandomWellFormedFiles)
{
    if (RunProgram({"objcopy", "--version"}, "/dev/null", "/dev/null") != 0)
        GTEST_SKIP() << "objcopy is not installed";
    fs::path scratch = fs::temp_directory_path() / ("vorlaxe-reader-" + std::to_string(getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const fs::path out = scratch / "out.txt", err = scratch / "err.txt";

    std::mt19937 random(99);
    for (int file = 0; file < 40; file++) {
        std::string lf = RandomHexFile(random);
        WriteFile(scratch / "ref.hex", lf);
        ASSERT_EQ(RunProgram({"objcopy", "-I", "ihex", "-O", "binary", "--gap-fill", "0xff",
                       (scratch / "ref.hex").string(), (scratch / "ref.img").string()},
                      out, err),
                  0)
            << ReadFile(err);
        std::string expected = ReadFile(scratch / "ref.img");

        std::string crlf;
        for (char c : lf)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        for (const std::string *text : {&lf, &crlf}) {
            fs::remove(scratch / "app.bin");
            WriteFile(scratch / "app.hex", *text);
            ASSERT_EQ(RunProgram({VORLAXE_TOOL, (scratch / "app.hex").string()}, out, err), 0)
                << ReadFile(err);
            EXPECT_EQ(ReadFile(err), "") << "file " << file;
            std::string image = ReadFile(scratch / "app.bin");
            ASSERT_EQ(image.size(), expected.size()) << "file " << file;
            EXPECT_TRUE(image == expected) << "file " << file << (text == &crlf ? " CR LF" : " LF");
        }
    }
    fs::remove_all(scratch);
}

} // namespace
