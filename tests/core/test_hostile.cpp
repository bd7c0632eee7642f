/*
 * test_hostile.cpp - hostile input through the built console tool, one table.
 *
 * Each row is an input (and what surrounds it: odd paths, a directory, a
 * full disk, a pipe) with the options before the file name, and the outcome
 * it must get: the exit status, a message on standard error, and the output
 * file - exactly so long (and so filled, where given) or absent. A failed
 * run never leaves a partial output behind. Run under the asan preset the
 * same table also shows that nothing is read or written outside the image
 * or a buffer, since the tool is then built with the sanitizers.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Tool_Has_Sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Tool_Has_Sanitizer = true;
#else
constexpr bool Tool_Has_Sanitizer = false;
#endif
#else
constexpr bool Tool_Has_Sanitizer = false;
#endif

/* What surrounds the input file of a row. */
enum Setup {
    PLAIN,              /* <case>/in.hex holds the input */
    BLANKS_AND_CHINESE, /* <case>/固件 目录/测试 文件.hex */
    READ_ONLY_FOLDER,   /* the folder of in.hex cannot be written (not as root) */
    OUTPUT_UNDER_FILE,  /* the output path runs through a regular file */
    FULL_DISK,          /* in.bin is a symbolic link to /dev/full */
    DIRECTORY_INPUT,    /* in.hex is a directory */
    PIPE_INPUT,         /* in.hex is a FIFO: read once, it cannot be rewound */
};

struct HostileCase {
    const char *name;
    std::string input;
    std::vector<std::string> options; /* before the file name */
    Setup setup;
    bool memory_limit;   /* run the tool where about 1 GiB is all there is */
    int status;
    const char *message; /* on standard error ({in}, {out}: the paths); "": nothing there */
    long output_size;    /* bytes of the output file; -1: there is none */
    const char *output;  /* its bytes in hex, or null: only the size counts */
};

/* The row's name is all a failure report needs of it. */
void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }

/* :LLAAAATT, the data and the right checksum. */
std::string Record(unsigned count, unsigned address, unsigned type, const std::vector<int> &data)
{
    char text[16];
    snprintf(text, sizeof text, ":%02X%04X%02X", count, address, type);
    std::string line = text;
    unsigned sum = count + (address >> 8) + address + type;
    for (int byte : data) {
        snprintf(text, sizeof text, "%02X", byte);
        line += text;
        sum += (unsigned)byte;
    }
    snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + text;
}

/* A data record at 0 padded with blanks to a line of length characters
   before its LF, then a second record at 4. */
std::string LongLine(size_t length)
{
    std::string line = Record(4, 0, 0, {1, 2, 3, 4});
    line.pop_back();
    line.resize(length, ' ');
    return line + "\n" + Record(4, 4, 0, {5, 6, 7, 8});
}

std::string Garbage(void)
{
    std::string bytes;
    for (unsigned i = 0, x = 12345; i < 3000; i++) {
        x = x * 1103515245u + 12345u;
        char c = (char)(x >> 24);
        bytes += c == ':' ? '\n' : c;
    }
    return bytes;
}

std::string Hex(const std::string &bytes)
{
    std::string text;
    char pair[3];
    for (unsigned char c : bytes) {
        snprintf(pair, sizeof pair, "%02X", c);
        text += pair;
    }
    return text;
}

std::string Substitute(std::string text, const char *key, const std::string &value)
{
    for (size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, strlen(key), value);
    return text;
}

const std::vector<HostileCase> &Cases(void)
{
    static const std::string records = Record(4, 0, 0, {1, 2, 3, 4});
    static const std::vector<HostileCase> cases = {
        {"nul_ends_the_line", ":0400000001020304F2\0:garbage\n"s, {}, PLAIN, false, 0, "", 4, "01020304"},
        {"line_of_1022", LongLine(1022), {}, PLAIN, false, 0, "", 8, "0102030405060708"},
        {"line_of_1023", LongLine(1023), {}, PLAIN, false, 0, "", 8, "0102030405060708"},
        {"line_of_1024", LongLine(1024), {}, PLAIN, false, 1, "Error in line 2 of hex file\n", 8,
         "0102030405060708"},
        {"line_of_5000", LongLine(5000), {}, PLAIN, false, 1, "Error in line 5 of hex file\n", 8,
         "0102030405060708"},
        {"binary_garbage", Garbage(), {}, PLAIN, false, 1,
         "No data records found in the input file.\n", 0, ""},
        {"odd_number_of_digits", ":040000000102030\n", {}, PLAIN, false, 1,
         "Error in line 1 of hex file\n", 4, "01020300"},
        {"count_above_the_data", ":10000000010203045E\n", {}, PLAIN, false, 1,
         "ReadDataBytes: error in line 1 of hex file\n", 16, "010203045EFFFFFFFFFFFFFFFFFFFFFF"},
        {"signs_in_the_data", ":04000000+1-1+1-1F2\n", {}, PLAIN, false, 0, "", 4, "01FF01FF"},
        {"prefix_in_the_address", ":040x100001020304E2\n", {}, PLAIN, false, 0, "", 4, "01020304"},
        {"sign_makes_a_huge_count", ":-1000000\n", {}, PLAIN, true, 1, "Can't allocate memory.\n", -1,
         nullptr},
        {"top_of_the_address_space", Record(2, 0, 4, {0xFF, 0xFF}) + Record(4, 0xFFFC, 0, {1, 2, 3, 4}),
         {}, PLAIN, false, 0, "", 4, "01020304"},
        {"nearly_4_gib_image", records + Record(2, 0, 4, {0xFF, 0xFF}) + Record(4, 0, 0, {1, 2, 3, 4}),
         {}, PLAIN, true, 1, "Can't allocate memory.\n", -1, nullptr},
        {"whole_address_space", records + Record(2, 0, 4, {0xFF, 0xFF}) + Record(4, 0xFFFC, 0, {1, 2, 3, 4}),
         {}, PLAIN, false, 1, "Can't allocate memory.\n", -1, nullptr},
        {"length_zero", records, {"-l", "0"}, PLAIN, false, 0, "", 0, ""},
        {"blanks_and_chinese_in_the_path", records, {}, BLANKS_AND_CHINESE, false, 0, "", 4, "01020304"},
        {"output_folder_read_only", records, {"-b"}, READ_ONLY_FOLDER, false, 1,
         "Output file {out} cannot be opened.\n", -1, nullptr},
        {"output_path_through_a_file", records, {"-b", "-e", "x/bin"}, OUTPUT_UNDER_FILE, false, 1,
         "Output file {out} cannot be opened.\n", -1, nullptr},
        {"full_disk", records, {}, FULL_DISK, false, 1, "Output file {out} cannot be written.\n", -1,
         nullptr},
        {"directory_as_input", "", {}, DIRECTORY_INPUT, false, 1, "Input file {in} cannot be opened.\n",
         -1, nullptr},
        {"input_gone_before_pass_2", records, {}, PIPE_INPUT, false, 1,
         "Error occurred while reading from file\n", -1, nullptr},
    };
    return cases;
}

/* The tool with the options and the file name, standard input empty, both
   output streams into files; returns the exit status (128 + signal when a
   signal ended it). */
int RunTool(const HostileCase &c, const fs::path &input, const fs::path &folder, std::string *err)
{
    fs::path out_file = folder / "stdout.txt", err_file = folder / "stderr.txt";
    std::vector<std::string> args = {VORLAXE_TOOL};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(input.string());
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    /* A pipe's reader blocks until a writer comes: this one writes the
       whole input and closes, so the tool sees it once. */
    pid_t writer = -1;
    if (c.setup == PIPE_INPUT) {
        writer = fork();
        if (writer == 0) {
            int fd = open(input.c_str(), O_WRONLY);
            if (fd >= 0 && write(fd, c.input.data(), c.input.size()) == (ssize_t)c.input.size())
                _exit(0);
            _exit(1);
        }
    }

    pid_t child = fork();
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int error = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(error, 2);
        /* Root writes into any folder: the tool runs as nobody there, as
           the users whom the folder's permissions keep out. */
        if (c.setup == READ_ONLY_FOLDER && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        if (c.memory_limit) {
            if (Tool_Has_Sanitizer) {
                /* The sanitizer needs a vast address space of its own: limit
                   its allocator instead, failing as malloc would. */
                std::string options = "allocator_may_return_null=1:max_allocation_size_mb=1024";
                if (const char *old = getenv("ASAN_OPTIONS"))
                    options = std::string(old) + ":" + options;
                setenv("ASAN_OPTIONS", options.c_str(), 1);
            } else {
                struct rlimit limit;
                limit.rlim_cur = limit.rlim_max = (rlim_t)1 << 30;
                setrlimit(RLIMIT_AS, &limit);
            }
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (writer > 0) {
        kill(writer, SIGKILL); /* still waiting if the tool never opened the pipe */
        waitpid(writer, nullptr, 0);
    }
    *err = ReadFileBytes(err_file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class Hostile : public testing::TestWithParam<HostileCase> {
protected:
    static void SetUpTestSuite(void)
    {
        char pattern[] = "/tmp/vorlaxe-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Scratch = pattern;
        /* Open to others: one row runs the tool as another user. */
        fs::permissions(Scratch, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    }
    static void TearDownTestSuite(void)
    {
        std::error_code ignored;
        for (auto &entry : fs::recursive_directory_iterator(Scratch, ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(Scratch, ignored);
    }
    static inline fs::path Scratch;
};

TEST_P(Hostile, EndsAsItMust)
{
    const HostileCase &c = GetParam();

    fs::path folder = Scratch / c.name;
    fs::create_directories(folder);
    fs::path input = folder / "in.hex";
    fs::path output = folder / "in.bin";
    switch (c.setup) {
    case PLAIN:
        WriteFileBytes(input, c.input);
        break;
    case BLANKS_AND_CHINESE:
        fs::create_directories(folder / "固件 目录");
        input = folder / "固件 目录" / "测试 文件.hex";
        output = folder / "固件 目录" / "测试 文件.bin";
        WriteFileBytes(input, c.input);
        break;
    case READ_ONLY_FOLDER:
        WriteFileBytes(input, c.input);
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        break;
    case OUTPUT_UNDER_FILE:
        WriteFileBytes(input, c.input);
        WriteFileBytes(folder / "in.x", "a file, not a folder");
        output = folder / "in.x" / "bin";
        break;
    case FULL_DISK:
        WriteFileBytes(input, c.input);
        fs::create_symlink("/dev/full", output);
        break;
    case DIRECTORY_INPUT:
        fs::create_directories(input);
        break;
    case PIPE_INPUT:
        ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
        break;
    }

    std::string err;
    int status = RunTool(c, input, folder, &err);
    EXPECT_EQ(status, c.status) << err;
    std::string message = Substitute(Substitute(c.message, "{in}", input.string()), "{out}",
                                     output.string());
    if (message.empty())
        EXPECT_EQ(err, "");
    else
        EXPECT_NE(err.find(message), std::string::npos) << "standard error:\n" << err;

    struct stat info;
    bool exists = lstat(output.c_str(), &info) == 0;
    if (c.output_size < 0) {
        EXPECT_FALSE(exists) << output << " left behind";
    } else {
        ASSERT_TRUE(exists) << output;
        std::string bytes = ReadFileBytes(output);
        EXPECT_EQ((long)bytes.size(), c.output_size);
        if (c.output) {
            EXPECT_EQ(Hex(bytes), c.output);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Hostile, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<HostileCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
