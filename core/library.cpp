/*
 * library.cpp - the core behind vorlaxe.h: a run over bytes in memory that
 * hands back the image and both streams' text.
 *
 * The run is the console tool's own (the same steps, messages and status),
 * given "-b", the caller's options and the name app.hex; only where the
 * input comes from and where the image goes differ. Every call has a
 * context of its own and a fresh session, so neither earlier calls nor
 * front-end runs in the same process change what a call does, and calls
 * from several threads run side by side without waiting for each other.
 */
#include "vorlaxe.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "run.h"
#include "vorlaxe_map.h"

static const char Out_Of_Memory[] = "Can't allocate memory.\n";

static char *CopyText(const char *text)
{
    size_t length = strlen(text);
    char *copy = (char *)malloc(length + 1);
    if (copy)
        memcpy(copy, text, length + 1);
    return copy;
}

/* The taken-over memory texts, or "" for a stream that wrote nothing. */
static char *TakeText(MessageSink *sink)
{
    char *text = sink->Text;
    sink->Text = nullptr;
    return text ? text : CopyText("");
}

/* What a call returns when memory ran out outside the run's own handling
   (its buffers, its texts): the status and message the tool would give. */
static int OutOfMemoryResult(vorlaxe_result *result)
{
    vorlaxe_free_result(result);
    result->status = 1;
    result->out_text = CopyText("");
    result->err_text = CopyText(Out_Of_Memory);
    return 1;
}

/* The argument vector of the console tool: program name, -b, the
   caller's options, the file name. The run reads its arguments and never
   writes them, so the constant texts may stand in the vector the tool's
   entry takes. */
static char **MakeArguments(int argc, const char *const *argv, int *count)
{
    if (argc < 0)
        argc = 0;
    char **vector = (char **)malloc(((size_t)argc + 4) * sizeof *vector);
    if (!vector)
        return nullptr;
    int n = 0;
    vector[n++] = const_cast<char *>("vorlaxe");
    vector[n++] = const_cast<char *>("-b");
    for (int i = 0; i < argc; i++)
        vector[n++] = const_cast<char *>(argv && argv[i] ? argv[i] : "");
    vector[n++] = const_cast<char *>("app.hex");
    vector[n] = nullptr;
    *count = n;
    return vector;
}

static int ConvertInMemory(const unsigned char *hex, size_t hex_size, int argc,
                           const char *const *argv, vorlaxe_result *result, ImageMap *map)
{
    int count;
    char **vector = MakeArguments(argc, argv, &count);
    RunContext *run = (RunContext *)malloc(sizeof *run);
    if (!vector || !run || !InitRunContext(run, nullptr, nullptr)) {
        if (run)
            FreeRunContext(run);
        free(run);
        free(vector);
        return OutOfMemoryResult(result);
    }
    run->In_Memory = true;
    run->Hex = hex ? hex : (const unsigned char *)"";
    run->Hex_Size = hex ? hex_size : 0;
    run->Map = map;

    ConversionSession session;
    InitConversionSession(&session);
    int status = RunConversion(run, &session, count, vector, nullptr);

    bool failed = run->Messages.Out_Sink.Failed || run->Messages.Err_Sink.Failed;
    result->status = status;
    result->image = run->Image_Ready ? run->Image : nullptr;
    result->image_size = run->Image_Ready ? run->Image_Size : 0;
    run->Image = nullptr;
    result->out_text = TakeText(&run->Messages.Out_Sink);
    result->err_text = TakeText(&run->Messages.Err_Sink);
    FreeRunContext(run);
    free(run);
    free(vector);
    if (failed || !result->out_text || !result->err_text)
        return OutOfMemoryResult(result);
    return status;
}

extern "C" int vorlaxe_convert_buffer_mapped(const unsigned char *hex, size_t hex_size, int argc,
                                             const char *const *argv, vorlaxe_result *result,
                                             vorlaxe_map *map)
{
    memset(result, 0, sizeof *result);
    ImageMap collected = {};
    int status;
    try {
        status = ConvertInMemory(hex, hex_size, argc, argv, result, map ? &collected : nullptr);
    } catch (...) { /* nothing may cross into a C caller */
        status = OutOfMemoryResult(result);
    }
    if (map) {
        map->ranges = collected.Ranges;
        map->count = collected.Count;
        map->truncated = collected.Truncated;
    }
    return status;
}

extern "C" int vorlaxe_convert_buffer(const unsigned char *hex, size_t hex_size, int argc,
                                      const char *const *argv, vorlaxe_result *result)
{
    return vorlaxe_convert_buffer_mapped(hex, hex_size, argc, argv, result, nullptr);
}

extern "C" void vorlaxe_free_result(vorlaxe_result *result)
{
    if (!result)
        return;
    free(result->image);
    free(result->out_text);
    free(result->err_text);
    memset(result, 0, sizeof *result);
}

extern "C" void vorlaxe_free_map(vorlaxe_map *map)
{
    if (!map)
        return;
    free(map->ranges);
    memset(map, 0, sizeof *map);
}

extern "C" const char *vorlaxe_version(void) { return "2.5"; }
