/*
 * test_output_replaced.cpp - the output as a build system sees it: a run
 * that is killed, a failing run beside a succeeding one on the same output,
 * and the permission bits of what replaces the old output.
 *
 * Through the built console tool, on an image large enough (16 MiB) that a
 * signal sent at a fraction of the run's measured length lands mid-run,
 * however fast the build is.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "crc_model.h"
#include "hex_records.h"
#include "output_file.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace {

const std::string kOldImage = "the previous build's image";

/* An image of mib MiB in 32-byte data records, a type-04 record before
   every 64 KiB, the bytes varied so a misplaced block shows. */
std::string LargeInput(unsigned mib)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve((size_t)mib * 32768 * 78 + 1024);
    char line[128];
    for (unsigned address = 0; address < mib << 20; address += 32) {
        if ((address & 0xFFFF) == 0) {
            unsigned upper = address >> 16;
            snprintf(line, sizeof line, ":02000004%04X%02X\n", upper,
                     (0x100 - ((2 + 4 + (upper >> 8) + upper) & 0xFF)) & 0xFF);
            text += line;
        }
        unsigned low = address & 0xFFFF;
        unsigned sum = 32 + (low >> 8) + low;
        std::string record = ":20";
        snprintf(line, sizeof line, "%04X00", low);
        record += line;
        for (unsigned i = 0; i < 32; i++) {
            unsigned byte = (address * 7 + i * 13 + (address >> 16)) & 0xFF;
            record += digits[byte >> 4];
            record += digits[byte & 15];
            sum += byte;
        }
        snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += record + line;
    }
    return text + ":00000001FF\n";
}

/* The byte LargeInput puts at an image offset. */
uint8_t LargeInputByte(unsigned offset)
{
    unsigned address = offset & ~31u, i = offset & 31u;
    return (uint8_t)((address * 7 + i * 13 + (address >> 16)) & 0xFF);
}

/* The tool started on args in folder, both streams to /dev/null, with
   ignored_signal (when not 0) ignored from its start, as nohup does. */
pid_t StartTool(const fs::path &folder, const std::vector<std::string> &args,
                int ignored_signal = 0)
{
    std::vector<std::string> argv = {VORLAXE_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> pointers;
    for (std::string &arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    const std::string dir = folder.string();
    pid_t pid = fork();
    if (pid == 0) {
        if (ignored_signal)
            signal(ignored_signal, SIG_IGN);
        int null = open("/dev/null", O_RDWR);
        if (chdir(dir.c_str()) != 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
            _exit(127);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    return pid;
}

int WaitFor(pid_t pid)
{
    int raw = 0;
    waitpid(pid, &raw, 0);
    return raw;
}

std::vector<std::string> TemporaryFiles(const fs::path &folder)
{
    std::vector<std::string> left;
    for (auto &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".vorlaxe-", 0) == 0)
            left.push_back(entry.path().filename().string());
    return left;
}

/* A converted 16 MiB image: the folder with app.hex, the complete new
   image, and how long one whole run takes. */
struct LargeConversion : testing::Test {
    ScratchFolder folder{"replaced"};
    std::string new_image;
    std::chrono::duration<double> run_length{};

    void SetUp() override
    {
        ASSERT_TRUE(WriteFileBytes(folder.dir / "app.hex", LargeInput(16)));
        auto start = std::chrono::steady_clock::now();
        int raw = WaitFor(StartTool(folder.dir, {"app.hex"}));
        run_length = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
        new_image = folder.Read("app.bin");
        ASSERT_EQ(new_image.size(), 16u << 20);
    }
    void PutOldImage() { ASSERT_TRUE(WriteFileBytes(folder.dir / "app.bin", kOldImage)); }
};

/* Killed at any moment, the run leaves the old image or the whole new one,
   never a part; caught signals also take the temporary file with them and
   still end the process by that signal. */
TEST_F(LargeConversion, KilledRunLeavesOldOrCompleteImage)
{
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        int hit = 0;
        for (double fraction : {0.05, 0.2, 0.4, 0.6, 0.8, 0.95}) {
            SCOPED_TRACE(std::string(strsignal(signal_number)) + " at " + std::to_string(fraction));
            PutOldImage();
            pid_t pid = StartTool(folder.dir, {"app.hex"});
            std::this_thread::sleep_for(run_length * fraction);
            kill(pid, signal_number);
            int raw = WaitFor(pid);
            if (WIFSIGNALED(raw)) {
                EXPECT_EQ(WTERMSIG(raw), signal_number);
                hit++;
            } else {
                EXPECT_EQ(WEXITSTATUS(raw), 0);
            }
            std::string bytes = folder.Read("app.bin");
            EXPECT_TRUE(bytes == kOldImage || bytes == new_image) << bytes.size() << " bytes";
            if (signal_number != SIGKILL) {
                EXPECT_EQ(TemporaryFiles(folder.dir), std::vector<std::string>{});
            } else {
                for (const std::string &name : TemporaryFiles(folder.dir))
                    fs::remove(folder.dir / name);
            }
        }
        EXPECT_GT(hit, 0) << "no run was caught before its end";
    }
}

/* Large images go out while pass 2 still reads the input: the image is
   the whole input's, also when pass 2 meets an overlap late in the file,
   after some of it was written, and hands the pass to the serial reader,
   and when a check value is stored into it afterwards. */
TEST_F(LargeConversion, ImageWrittenDuringThePassIsTheWholeImage)
{
    std::string expected(16u << 20, '\0');
    for (unsigned offset = 0; offset < expected.size(); offset++)
        expected[offset] = (char)LargeInputByte(offset);
    EXPECT_TRUE(new_image == expected);

    /* At 15 MiB (under the type-04 record for 00F0) a record for 0100 of
       that page again, with other bytes: 32 overlapped bytes. */
    std::string text = LargeInput(16);
    size_t at = text.find(":02000004"
                          "00F0");
    ASSERT_NE(at, std::string::npos);
    at = text.find('\n', text.find(":20010000", at)) + 1;
    text.insert(at, HexRecord(0, 0x0100, std::vector<uint8_t>(32, 0xAA)) + "\n");
    ASSERT_TRUE(WriteFileBytes(folder.dir / "app.hex", text));
    ProgramRun run = RunProgram({VORLAXE_TOOL, "app.hex"}, folder.dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Overlapped record detected"), std::string::npos) << run.err;
    expected.replace(0xF00100, 32, 32, '\xAA');
    EXPECT_TRUE(folder.Read("app.bin") == expected);

    /* A CRC-32 of the image stored into its last four bytes after pass 2:
       the early writes stop before them. */
    run = RunProgram({VORLAXE_TOOL, "-k", "4", "-C", "4C11DB7", "FFFFFFFF", "t", "t", "FFFFFFFF",
                      "-f", "FFFFFC", "app.hex"},
                     folder.dir);
    EXPECT_EQ(run.status, 0) << run.err;
    uint32_t crc = ModelCrc(32, 0x04C11DB7, 0xFFFFFFFF, true, true, 0xFFFFFFFF,
                            (const uint8_t *)expected.data(), expected.size());
    for (int i = 0; i < 4; i++)
        expected[expected.size() - 4 + i] = (char)(crc >> (8 * i));
    EXPECT_TRUE(folder.Read("app.bin") == expected);
}

/* A signal ignored when the tool started stays ignored: the run goes on
   to its complete image. */
TEST_F(LargeConversion, IgnoredSignalStaysIgnored)
{
    PutOldImage();
    pid_t pid = StartTool(folder.dir, {"app.hex"}, SIGINT);
    std::this_thread::sleep_for(run_length * 0.3);
    kill(pid, SIGINT);
    int raw = WaitFor(pid);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    EXPECT_TRUE(folder.Read("app.bin") == new_image);
}

/* A run that fails on its options while another writes the same output
   does not take that run's image away. */
TEST_F(LargeConversion, FailingRunBesideSucceedingOne)
{
    for (double fraction : {0.1, 0.5, 0.9}) {
        SCOPED_TRACE(fraction);
        PutOldImage();
        pid_t succeeding = StartTool(folder.dir, {"app.hex"});
        std::this_thread::sleep_for(run_length * fraction);
        int failing = WaitFor(StartTool(folder.dir, {"-t", "100", "-T", "50", "app.hex"}));
        int raw = WaitFor(succeeding);
        EXPECT_TRUE(WIFEXITED(failing) && WEXITSTATUS(failing) == 1);
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
        EXPECT_TRUE(folder.Read("app.bin") == new_image);
        EXPECT_EQ(TemporaryFiles(folder.dir), std::vector<std::string>{});
    }
}

/* The replacing file has the permission bits of the one it replaces; a new
   output those of fopen, 0666 less the umask. */
TEST(OutputMode, KeptOrFromTheUmask)
{
    ScratchFolder folder("mode");
    folder.Write("app.hex", ":0400100001020304E2\n");
    mode_t old_mask = umask(027);
    ProgramRun fresh = RunProgram({VORLAXE_TOOL, "app.hex"}, folder.dir);
    struct stat info;
    ASSERT_EQ(stat((folder.dir / "app.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    chmod((folder.dir / "app.bin").c_str(), 0604);
    ProgramRun again = RunProgram({VORLAXE_TOOL, "app.hex"}, folder.dir);
    umask(old_mask);
    EXPECT_EQ(fresh.status, 0);
    EXPECT_EQ(again.status, 0);
    ASSERT_EQ(stat((folder.dir / "app.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(folder.Read("app.bin"), std::string("\x01\x02\x03\x04", 4));
}

/* While the run writes, its temporary file grants nothing the finished
   output will not: its bits then and the output's after the commit, for
   an existing 0600 output and for new outputs under two umasks. */
TEST(OutputMode, TemporaryFileGrantsNoMoreThanTheOutput)
{
    struct Case {
        const char *label;
        mode_t mask;
        mode_t existing; /* the old output's bits; 0: none */
        mode_t output;   /* the bits the output ends with */
    } cases[] = {
        {"an existing 0600 output", 022, 0600, 0600},
        {"a new output under umask 022", 022, 0, 0644},
        {"a new output under umask 077", 077, 0, 0600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder folder("tmpmode");
        const std::string name = (folder.dir / "app.bin").string();
        if (c.existing) {
            folder.Write("app.bin", kOldImage);
            chmod(name.c_str(), c.existing);
        }
        mode_t old_mask = umask(c.mask);
        OutputFile out;
        bool prepared = PrepareOutputFile(&out, name.c_str());
        struct stat temporary = {}, output = {};
        bool seen = prepared && !out.In_Place && stat(out.Temporary_Name, &temporary) == 0;
        bool committed = prepared && fputs("image", OutputStream(&out)) >= 0 &&
                         CommitOutputFile(&out);
        umask(old_mask);
        ASSERT_TRUE(seen) << "no temporary file";
        ASSERT_TRUE(committed);
        ASSERT_EQ(stat(name.c_str(), &output), 0);
        EXPECT_EQ(temporary.st_mode & 07777 & ~c.output, 0u)
            << "the temporary file had " << std::oct << (temporary.st_mode & 07777);
        EXPECT_EQ(output.st_mode & 07777, c.output) << std::oct << (output.st_mode & 07777);
        EXPECT_EQ(folder.Read("app.bin"), "image");
    }
}

} // namespace
