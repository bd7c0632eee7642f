/*
 * replay_main.cpp - a plain main for a fuzz target: runs it once over every
 * file named on the command line and every file inside a named folder, so
 * a corpus (and every crash kept in it) is an ordinary test with any
 * compiler. A broken property aborts inside the target, failing the test.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"

static bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *bytes)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bytes->clear();
    uint8_t block[1 << 16];
    size_t got;
    while ((got = fread(block, 1, sizeof block, file)) > 0)
        bytes->insert(bytes->end(), block, block + got);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

/* The files to run: a folder gives its regular files, in name order so a
   failure is reported the same way every time. */
static bool CollectInputs(const std::string &path, std::vector<std::string> *inputs)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode)) {
        inputs->push_back(path);
        return true;
    }
    DIR *folder = opendir(path.c_str());
    if (!folder)
        return false;
    std::vector<std::string> names;
    while (struct dirent *entry = readdir(folder)) {
        std::string full = path + "/" + entry->d_name;
        if (entry->d_name[0] != '.' && stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            names.push_back(full);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    inputs->insert(inputs->end(), names.begin(), names.end());
    return true;
}

int main(int argc, char **argv)
{
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; i++) {
        if (!CollectInputs(argv[i], &inputs)) {
            dprintf(2, "replay: cannot read %s\n", argv[i]);
            return 2;
        }
    }
    if (inputs.empty()) {
        dprintf(2, "replay: no inputs (usage: %s file-or-folder...)\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> bytes;
    for (const std::string &input : inputs) {
        if (!ReadWholeFile(input, &bytes)) {
            dprintf(2, "replay: cannot read %s\n", input.c_str());
            return 2;
        }
        /* Named before it runs: after a crash the last name is the input. */
        dprintf(2, "replay: %s\n", input.c_str());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    dprintf(2, "replay: %zu inputs passed\n", inputs.size());
    return 0;
}
