/*
 * thread_start_runs.h - whole runs of the core with thread starts failing,
 * against the serial run of the same input: for the in-process test on
 * Linux and for the Windows test program run under Wine.
 *
 * The passes cut a small input into chunks here (as a run does only with
 * a large one), and the runs' thread starts fail from the first one on or
 * after a few, some in pass 1, none or some in pass 2. Each run goes to a
 * file (pass 2 writing the image early behind its chunks) or stays in
 * memory (no early writes), and must give the serial run's image, both
 * streams and status.
 */
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files.h"
#include "hex_records.h"
#include "run.h"
#include "settings.h"

/* Pages of 32-byte records with a gap in each, the bytes varied so that a
   misplaced or missing block shows; the end-of-file record last. */
inline std::string PagedInput(unsigned pages)
{
    std::string text;
    for (unsigned page = 0; page < pages; page++) {
        text += HexRecord(4, 0, {0x08, (int)page}) + "\n";
        for (unsigned offset = 0; offset < 0x10000; offset += 32) {
            if (offset >= 0x8000 && offset < 0x8100)
                continue;
            std::vector<uint8_t> bytes(32);
            for (unsigned i = 0; i < 32; i++)
                bytes[i] = (uint8_t)(offset * 7 + i * 13 + page);
            text += HexRecord(0, offset, bytes) + "\n";
        }
    }
    return text + HexRecord(1, 0, {}) + "\n";
}

struct Conversion {
    int status = -1;
    std::string out, err, image;
    bool placed_in_chunks = false; /* pass 2 read its chunks (on threads or not) */
    uint64_t written_early = 0;
};

/* One whole run over hex, as the tool makes it (folder/app.hex to
   folder/app.bin) or as the library does (in memory), with split. */
inline Conversion ConvertWithSplit(const std::string &folder, const std::string &hex,
                                   bool in_memory, const ParallelSplit &split)
{
    std::string input = folder + "/app.hex", output = folder + "/app.bin";
    Conversion c;
    if (FILE *file = fopen(input.c_str(), "wb")) {
        fwrite(hex.data(), 1, hex.size(), file);
        fclose(file);
    }
    std::remove(output.c_str());
    RunContext *run = new RunContext;
    if (!InitRunContext(run, nullptr, nullptr)) {
        FreeRunContext(run);
        delete run;
        return c;
    }
    run->Files = SystemFiles();
    run->Split = &split;
    run->In_Memory = in_memory;
    run->Hex = (const unsigned char *)hex.data();
    run->Hex_Size = hex.size();
    char *argv[] = {const_cast<char *>("vorlaxe"), input.data(), nullptr};
    ConversionSession session;
    InitConversionSession(&session);
    c.status = RunConversion(run, &session, 2, argv, nullptr);
    c.out = run->Messages.Out_Sink.Text ? run->Messages.Out_Sink.Text : "";
    c.err = run->Messages.Err_Sink.Text ? run->Messages.Err_Sink.Text : "";
    if (in_memory) {
        c.image.assign((const char *)run->Image, run->Image_Size);
    } else if (FILE *file = fopen(output.c_str(), "rb")) {
        char block[1 << 14];
        for (size_t n; (n = fread(block, 1, sizeof block, file)) > 0;)
            c.image.append(block, n);
        fclose(file);
    }
    c.placed_in_chunks = run->Reader.Plan.Placed;
    c.written_early = run->Image_Written_Early;
    free(run->Messages.Out_Sink.Text);
    free(run->Messages.Err_Sink.Text);
    free(run->Image);
    FreeRunContext(run);
    delete run;
    return c;
}

/* The input of the cases: six pages, and a record in the last page's gap
   after them, for the serial rest. */
inline std::string ThreadStartInput(void)
{
    return PagedInput(6) + HexRecord(0, 0x8000, std::vector<uint8_t>(32, 0x5A)) + "\n" +
           HexRecord(1, 0, {}) + "\n";
}

/* Chunks of some 4 KB on up to four threads, the image written early in
   pieces of any size; starts: thread starts that succeed, -1 for all. */
inline ParallelSplit SmallChunks(unsigned *starts_left)
{
    ParallelSplit split{};
    split.Threads = 4;
    split.Min_Chunk = 4000;
    split.Tail = 100;
    split.Window = 1500;
    split.Early_Piece = 1;
    split.Thread_Starts_Left = starts_left;
    return split;
}

/* The cases: thread starts allowed (-1: as the system gives them). */
inline const std::vector<int> &ThreadStartCounts(void)
{
    static const std::vector<int> counts = {-1, 0, 1, 3, 5};
    return counts;
}

/* What differs between a run with starts allowed (-1: any) and the serial
   one, or "" when nothing does. */
inline std::string CompareWithSerial(const std::string &folder, const std::string &hex,
                                     bool in_memory, int starts, const Conversion &serial)
{
    unsigned left = (unsigned)starts;
    ParallelSplit split = SmallChunks(starts < 0 ? nullptr : &left);
    Conversion c = ConvertWithSplit(folder, hex, in_memory, split);
    std::string differs;
    if (c.status != serial.status)
        differs += " status " + std::to_string(c.status) + " not " + std::to_string(serial.status);
    if (c.out != serial.out)
        differs += " standard output";
    if (c.err != serial.err)
        differs += " standard error: " + c.err;
    if (c.image != serial.image)
        differs += " image";
    if (!c.placed_in_chunks)
        differs += " (pass 2 did not read in chunks)";
    if (starts >= 0 && left != 0)
        differs += " (fewer thread starts than allowed)";
    if (!in_memory && c.written_early == 0)
        differs += " (nothing written early)";
    return differs;
}
