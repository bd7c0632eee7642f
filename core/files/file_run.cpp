/*
 * file_run.cpp - a run on the system's files: the table the run reaches
 * them through (SystemFiles), and the front ends' entry ConvertInSession,
 * which runs on it with the standard streams.
 */
#include "files.h"

#include <cstdlib>
#include <cstring>

#include "converter.h"
#include "file_calls.h"
#include "output_file.h"
#include "run.h"

/* ------------------------------------------------------------------------
 * The table
 * ---------------------------------------------------------------------- */

static bool ReadStandardInputLine(char *line, int size)
{
    // At most size - 1 characters are taken, the line break included when it fits: with size 8,
    // seven characters, and the rest of a longer line is what the next call gets. False at the end
    // of the input with nothing read, or on an error.
    return fgets(line, size, stdin) != nullptr;
}

static StreamRead ReadStandardInput(unsigned char **bytes, size_t *size)
{
    // Only STREAM_READ sets *bytes and *size; the buffer is then the caller's to free.
    return ReadWholeStream(stdin, bytes, size);
}

// malloc leaves the fields unset, so InitOutputFile has to run before anything else sees them:
// FreeOutput reads them even for an output that was never prepared. Null when there is no memory.
static OutputFile *NewOutput(void)
{
    OutputFile *out = (OutputFile *)malloc(sizeof *out);
    if (out)
        InitOutputFile(out);
    return out;
}

// An output still open is closed and its temporary file removed. After a commit the stream and the
// temporary name are cleared, so the finished image stays and only the memory goes. Must not be
// given null.
static void FreeOutput(OutputFile *out)
{
    DiscardOutputFile(out);
    free(out);
}

static bool PrepareOutput(OutputFile *out, const char *name, const unsigned *umask)
{
    return PrepareOutputFile(out, name, umask);
}

// Only a temporary file takes positional writes ahead of the commit. An output written in place
// has to stay untouched until OutputStream truncates it, and the null device keeps nothing.
static bool WritesEarly(const OutputFile *out)
{
    return out->File && !out->In_Place && !out->Null_Device;
}

static bool WriteOutputAt(OutputFile *out, uint64_t offset, const void *bytes, size_t size)
{
    return WriteFileAt(out->File, offset, bytes, size);
}

// Filled by position: the entries must stay in the order in which FileAccess declares its members.
static const FileAccess System_Files = {
    OpenRegularInputFile,
    ReadStandardInputLine,
    ReadStandardInput,
    RegularFileSize,
    ReadFileAt,
    PathIsOpenFile,
    NewOutput,
    FreeOutput,
    PrepareNullDeviceOutput,
    PrepareOutput,
    WritesEarly,
    WriteOutputAt,
    ImageFitsInPlace,
    OutputStream,
    SeekFile,
    CommitOutputFile,
    DiscardOutputFile,
};

const FileAccess *SystemFiles(void) { return &System_Files; }

/* ------------------------------------------------------------------------
 * The front ends' run
 * ---------------------------------------------------------------------- */

/* The typed result of a console-tool run, for --json. */
static void KeepRunReport(const RunContext *run, int status, ImageMap *map, DiagnosticLog *log,
                          RunReport *report)
{
    vorlaxe_conversion *result = &report->Result;
    DescribeRun(run, status, result);
    // Follows DescribeRun, which fills the same result. A run without a finished image reports 0.
    result->image_size = run->Image_Ready ? (size_t)run->Output_Size : 0;
    AttachCollected(result, map, log);
    report->Output_Name[0] = '\0';
    if (run->Image_Ready && !run->Output_To_Stdout)
        strcpy(report->Output_Name, run->State.Filename);
}

/* What the console tool's long options ask of the run. */
static void TakeRequest(RunContext *run, const RunRequest *request)
{
    // Standard output wins when both are asked for: the name is dropped.
    run->Output_Name = request->Output_To_Stdout ? nullptr : request->Output_Name;
    run->Output_To_Stdout = request->Output_To_Stdout;
    run->Umask_Known = request->Umask_Known;
    run->Umask = request->Umask;
    run->Crc_Names = request->Crc_Names;
    run->Strict = request->Strict;
    run->Input_From_Stdin = request->Input_From_Stdin;
    run->Stdin_Is_Terminal = request->Stdin_Is_Terminal;
    /* Standard output holds the image then: the report has no place. */
    run->Messages.Out_Sink.Discard = request->Quiet || request->Output_To_Stdout;
}

int ConvertInSession(ConversionSession *session, int argc, char **argv, const RunRequest *request,
                     RunOutcome *outcome)
{
    RunContext run;
    bool ready = InitRunContext(&run, stdout, stderr);
    run.Files = SystemFiles();
    if (request)
        TakeRequest(&run, request);
    /* A merge's inputs, the run's record of each. */
    RunInput *inputs = nullptr;
    if (request && request->Merge_Count) {
        // calloc zeroes the records, and gives null if the count times their size overflows.
        inputs = (RunInput *)calloc(request->Merge_Count, sizeof *inputs);
        ready = ready && inputs;
    }
    if (!ready) {
        free(inputs);
        FreeRunContext(&run);
        fputs("Can't allocate memory.\n", stderr);
        // TakeRequest has already run, so --strict counts here too: 2 instead of 1.
        int status = run.Strict ? 2 : 1;
        if (request && request->Report) {
            // The run never started and collected nothing, so a log of this one message gives the
            // report its reason.
            DiagnosticLog log = {};
            LogDiagnostic(&log, VORLAXE_E_OUT_OF_MEMORY, "Can't allocate memory.\n");
            ImageMap map = {};
            KeepRunReport(&run, status, &map, &log, request->Report);
        }
        if (outcome) {
            outcome->Status = status;
            outcome->Image_Written = false;
            strcpy(outcome->Message, "Can't allocate memory.\n");
        }
        return status;
    }
    ImageMap map = {};
    DiagnosticLog log = {};
    RunReport *report = request ? request->Report : nullptr;
    // Without a report neither collector is connected to the run.
    if (report) {
        run.Map = &map;
        run.Messages.Diagnostics = &log;
    }
    if (inputs) {
        run.Merge = true;
        run.Inputs = inputs;
        run.Input_Count = request->Merge_Count;
        // The records point at the request's own strings, which must last until the run ends.
        for (size_t i = 0; i < run.Input_Count; i++)
            inputs[i].Name = request->Merge_Inputs[i];
        log.Keep_Files = true;
    }
    int status = RunConversion(&run, session, argc, argv, outcome);
    // Before FreeRunContext, since the report is drawn from the run's state; the inputs go last
    // because the run points at them.
    if (report)
        KeepRunReport(&run, status, &map, &log, report);
    FreeRunContext(&run);
    free(inputs);
    return status;
}
