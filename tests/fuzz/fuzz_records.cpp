/*
 * fuzz_records.cpp - fuzz target: one whole conversion run (both record
 * passes, the check step and the image write) over arbitrary bytes as the
 * input file.
 *
 * Property: a run either returns with an output file exactly as long as
 * the image plus its block fill, or ends through the fatal path and leaves
 * no output file behind; it never crashes and never touches memory outside
 * the image or a buffer (the sanitizers watch that). The first input byte
 * picks one of a few option sets, the rest is the file.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "converter.h"
#include "files.h"
#include "fuzz_support.h"
#include "run.h"

/* ------------------------------------------------------------------------
 * Option sets: each one leans on a different part of the passes and the
 * steps around them. Every set runs in batch mode, so an unopenable file
 * ends the run rather than prompting.
 * ---------------------------------------------------------------------- */

enum { OPTION_SET_MAX = 16 };

struct OptionSet {
    const char *Argument[OPTION_SET_MAX]; /* the options, null after the last */
    const char *Extension;                /* output extension the set gives */
    const char *Length;                   /* the -l value (hex), or null */
};

static const OptionSet Option_Sets[] = {
    {{"-b"}, "bin", nullptr},
    {{"-b", "-c"}, "bin", nullptr},
    {{"-b", "-a"}, "bin", nullptr},
    {{"-b", "-w"}, "bin", nullptr},
    {{"-b", "-a", "-w", "-c", "-v"}, "bin", nullptr},
    {{"-b", "-s", "0"}, "bin", nullptr},
    {{"-b", "-m", "10", "-p", "0"}, "bin", nullptr},
    {{"-b", "-l", "100", "-s", "80", "-m", "3"}, "bin", "100"},
    {{"-b", "-l", "0"}, "bin", "0"},
    {{"-b", "-t", "10", "-T", "8000", "-v"}, "bin", nullptr},
    {{"-b", "-k", "4", "-C", "04C11DB7", "FFFFFFFF", "t", "t", "FFFFFFFF", "-f", "0"},
     "bin",
     nullptr},
    {{"-b", "-k", "1", "-E", "1", "-f", "10", "-r", "0", "FFFFFFFF"}, "bin", nullptr},
    {{"-b", "-k", "2", "-F", "4", "12345678"}, "bin", nullptr},
    {{"-b", "-p", "1FF", "-w", "-e", "out"}, "out", nullptr},
};

enum { OPTION_SET_COUNT = sizeof Option_Sets / sizeof Option_Sets[0] };

static bool FileExists(const char *path)
{
    struct stat info;
    return lstat(path, &info) == 0;
}

static long long FileSize(const char *path)
{
    struct stat info;
    return stat(path, &info) == 0 ? (long long)info.st_size : -1;
}

/* ------------------------------------------------------------------------
 * The target
 * ---------------------------------------------------------------------- */

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetUp();
    if (size == 0)
        return 0;
    const OptionSet *set = &Option_Sets[data[0] % OPTION_SET_COUNT];
    LimitAllocations(data, size);

    static char input_path[600], output_path[600];
    snprintf(input_path, sizeof input_path, "%s/in.hex", ScratchFolder());
    snprintf(output_path, sizeof output_path, "%s/in.%s", ScratchFolder(), set->Extension);
    remove(output_path);
    FILE *input = fopen(input_path, "wb");
    FUZZ_CHECK(input != nullptr);
    FUZZ_CHECK(fwrite(data + 1, 1, size - 1, input) == size - 1);
    FUZZ_CHECK(fclose(input) == 0);

    static char *argv[OPTION_SET_MAX + 2];
    int argc = 0;
    argv[argc++] = const_cast<char *>("vorlaxe"); /* read, never written */
    for (int i = 0; i < OPTION_SET_MAX && set->Argument[i]; i++)
        argv[argc++] = const_cast<char *>(set->Argument[i]);
    argv[argc++] = input_path;
    argv[argc] = nullptr;

    /* A run as the console tool makes it, in a context the checks below
       can look into afterwards. */
    static RunContext run;
    ConversionSession session;
    InitConversionSession(&session);
    RunOutcome outcome;
    FUZZ_CHECK(InitRunContext(&run, stdout, stderr));
    run.Files = SystemFiles();
    int status = RunConversion(&run, &session, argc, argv, &outcome);
    FreeRunContext(&run);
    FUZZ_CHECK(status == outcome.Status);
    if (outcome.Image_Written) {
        /* 1 only for a reason the run gave: input errors or -c's finding. */
        FUZZ_CHECK(status == 0 ||
                   (status == 1 && (outcome.Message[0] != '\0' ||
                                    (run.Settings.Verify_Checksums && run.State.Checksum_Error))));
        FUZZ_CHECK(run.State.Memory_Block == nullptr && run.State.Input_File == nullptr &&
                   run.State.Output_File == nullptr);

        /* After the write Max_Length and Highest_Address include the block
           fill, so the file, the address span and the length agree. */
        FUZZ_CHECK(FileSize(output_path) == (long long)run.State.Max_Length);
        FUZZ_CHECK(run.State.Highest_Address - run.State.Lowest_Address + 1 ==
                   run.State.Max_Length);
        if (run.Settings.Minimum_Block_Size_Set && run.Settings.Minimum_Block_Size != 0) {
            FUZZ_CHECK(run.State.Max_Length % run.Settings.Minimum_Block_Size == 0);
            FUZZ_CHECK(run.State.Block_Pad_Length < run.Settings.Minimum_Block_Size);
        } else {
            FUZZ_CHECK(run.State.Block_Pad_Length == 0);
        }
        if (set->Length)
            FUZZ_CHECK(run.State.Max_Length - run.State.Block_Pad_Length ==
                       (uint32_t)strtoul(set->Length, nullptr, 16));
    } else {
        /* The fatal path released the run and removed what it created. */
        FUZZ_CHECK(status == 1 && outcome.Message[0] != '\0');
        FUZZ_CHECK(run.State.Memory_Block == nullptr && run.State.Input_File == nullptr &&
                   run.State.Output_File == nullptr);
        FUZZ_CHECK(!FileExists(output_path));
    }
    /* Whichever way the run ended, its temporary file is gone. */
    if (DIR *folder = opendir(ScratchFolder())) {
        while (struct dirent *entry = readdir(folder))
            FUZZ_CHECK(strncmp(entry->d_name, ".vorlaxe-", 9) != 0);
        closedir(folder);
    }
    remove(output_path);
    LiftAllocationLimit();
    return 0;
}
