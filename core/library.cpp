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
 * The typed call takes its options as settings instead of a parse, and
 * collects the map and the diagnostics into its result.
 */
#include "vorlaxe.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "crc_catalogue.h"
#include "image_map.h"
#include "options.h"
#include "run.h"
#include "settings.h"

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
static int OutOfMemoryResult(vorlaxe_result *result, bool strict)
{
    vorlaxe_free_result(result);
    result->status = strict ? 2 : 1;
    result->out_text = CopyText("");
    result->err_text = CopyText(Out_Of_Memory);
    return result->status;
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

/* One call into the core: the caller's bytes and options (as a vector, or
   typed), what it wants collected, and what the run found. */
struct LibraryCall {
    const unsigned char *Hex;
    size_t Hex_Size;
    int Argc;
    const char *const *Argv;
    const ConversionSettings *Given; /* null: parse Argv */
    bool Parse_Only;                 /* stop after the parse; Settings_Parsed gets the result */
    bool Strict;                     /* --strict */
    ImageMap *Map;                   /* null: none */
    DiagnosticLog *Diagnostics;      /* null: none */
    /* A merge of these inputs instead of Hex (vorlaxe_convert_inputs). */
    bool Merge;
    const vorlaxe_input *Inputs;
    size_t Input_Count;
    /* Filled by the call. */
    ConversionSettings Settings_Parsed;
    bool Strict_Refused;      /* errors under --strict: no image, and no fatal one */
    vorlaxe_conversion Facts; /* what the run found (DescribeRun) */
};

/* The run's record of each input of a merge (malloc'ed; at least one
   entry); null when memory ran out. */
static RunInput *MergeInputs(const LibraryCall *call)
{
    size_t count = call->Input_Count ? call->Input_Count : 1;
    RunInput *merge = (RunInput *)calloc(count, sizeof *merge);
    for (size_t i = 0; merge && i < call->Input_Count; i++) {
        merge[i].Name = call->Inputs[i].name;
        merge[i].Hex = call->Inputs[i].hex;
        merge[i].Hex_Size = call->Inputs[i].hex ? call->Inputs[i].hex_size : 0;
    }
    return merge;
}

static int ConvertInMemory(LibraryCall *call, vorlaxe_result *result)
{
    int count;
    char **vector = MakeArguments(call->Given ? 0 : call->Argc, call->Argv, &count);
    RunContext *run = (RunContext *)malloc(sizeof *run);
    RunInput *merge = call->Merge ? MergeInputs(call) : nullptr;
    if (!vector || !run || (call->Merge && !merge) || !InitRunContext(run, nullptr, nullptr)) {
        if (run)
            FreeRunContext(run);
        free(run);
        free(vector);
        free(merge);
        return OutOfMemoryResult(result, call->Strict);
    }
    run->In_Memory = true;
    run->Hex = call->Hex ? call->Hex : (const unsigned char *)"";
    run->Hex_Size = call->Hex ? call->Hex_Size : 0;
    run->Map = call->Map;
    run->Given_Settings = call->Given;
    /* The typed parse reads the tool's CRCs by name into the typed
       options; the vector call stays the letter options alone. */
    run->Crc_Names = call->Parse_Only;
    run->Strict = call->Strict;
    run->Messages.Diagnostics = call->Diagnostics;
    run->Merge = call->Merge;
    run->Inputs = merge;
    run->Input_Count = call->Input_Count;

    ConversionSession session;
    InitConversionSession(&session);
    int status;
    if (call->Parse_Only) {
        status = ParseRunOptions(run, &session, count, vector);
        call->Settings_Parsed = run->Settings;
    } else {
        status = RunConversion(run, &session, count, vector, nullptr);
    }
    DescribeRun(run, status, &call->Facts);
    call->Strict_Refused = run->Strict_Refused;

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
    free(merge);
    if (failed || !result->out_text || !result->err_text)
        return OutOfMemoryResult(result, call->Strict);
    return status;
}

static int CallCore(LibraryCall *call, vorlaxe_result *result)
{
    memset(result, 0, sizeof *result);
    try {
        return ConvertInMemory(call, result);
    } catch (...) { /* nothing may cross into a C caller */
        return OutOfMemoryResult(result, call->Strict);
    }
}

extern "C" int vorlaxe_convert_buffer(const unsigned char *hex, size_t hex_size, int argc,
                                      const char *const *argv, vorlaxe_result *result)
{
    LibraryCall call = {};
    call.Hex = hex;
    call.Hex_Size = hex_size;
    call.Argc = argc;
    call.Argv = argv;
    return CallCore(&call, result);
}

/* ------------------------------------------------------------------------
 * The typed call
 * ---------------------------------------------------------------------- */

extern "C" void vorlaxe_options_init(vorlaxe_options *options)
{
    const vorlaxe_options defaults = VORLAXE_OPTIONS_INIT;
    *options = defaults;
}

/* The caller's options over the defaults, as far as its size reaches. */
static vorlaxe_options ReadOptions(const vorlaxe_options *given)
{
    vorlaxe_options options = VORLAXE_OPTIONS_INIT;
    if (given) {
        size_t size = given->size < sizeof options ? given->size : sizeof options;
        if (size > sizeof options.size)
            memcpy((char *)&options + sizeof options.size,
                   (const char *)given + sizeof options.size, size - sizeof options.size);
    }
    options.size = sizeof options;
    return options;
}

/* The typed options as settings, by the option table's links; the two
   fields no member stands for are the call's own: no file to prompt for,
   no output name. */
static void SettingsFromOptions(const vorlaxe_options *o, ConversionSettings *s)
{
    memset(s, 0, sizeof *s);
    SettingsFromTyped(o, s);
    s->Batch_Mode = true;
    strcpy(s->Extension, "bin");
}

/* The members of *c past the caller's size are not there: what the call
   would put into them is released instead. */
#define VORLAXE_COVERS(c, member)                                                                  \
    ((c)->size >= offsetof(vorlaxe_conversion, member) + sizeof(c)->member)

/* Frees what values holds in the members that sized's size covers (or,
   covered false, in those it does not). */
static void FreeMembers(const vorlaxe_conversion *values, const vorlaxe_conversion *sized,
                        bool covered)
{
    if (VORLAXE_COVERS(sized, image) == covered)
        free(values->image);
    if (VORLAXE_COVERS(sized, out_text) == covered)
        free(values->out_text);
    if (VORLAXE_COVERS(sized, err_text) == covered)
        free(values->err_text);
    if (VORLAXE_COVERS(sized, ranges) == covered)
        free(values->ranges);
    if (VORLAXE_COVERS(sized, diagnostics) == covered)
        free(values->diagnostics);
    if (VORLAXE_COVERS(sized, internal) == covered)
        FreeDiagnosticTexts(values->internal);
    if (VORLAXE_COVERS(sized, diagnostic_files) == covered)
        free(values->diagnostic_files);
}

static void HandOver(const vorlaxe_conversion *full, vorlaxe_conversion *conversion)
{
    size_t size = conversion->size < sizeof *full ? conversion->size : sizeof *full;
    FreeMembers(full, conversion, false);
    size_t kept = conversion->size;
    memcpy(conversion, full, size);
    conversion->size = kept;
}

/* What a finished call knows, as the typed result. */
static void FillConversion(const LibraryCall *call, vorlaxe_result *result, ImageMap *map,
                           DiagnosticLog *log, vorlaxe_conversion *full)
{
    *full = call->Facts;
    full->status = result->status;
    if (!result->image && !call->Strict_Refused)
        full->fatal = 1; /* also where memory ran out around the run */
    full->image = result->image;
    full->image_size = result->image_size;
    full->out_text = result->out_text;
    full->err_text = result->err_text;
    /* Memory that ran out before the run could write anything: the one
       message of the call is its diagnostic too. */
    if (!log->Total && result->err_text && strcmp(result->err_text, Out_Of_Memory) == 0)
        LogDiagnostic(log, VORLAXE_E_OUT_OF_MEMORY, Out_Of_Memory);
    AttachCollected(full, map, log);
}

extern "C" int vorlaxe_parse_options(int argc, const char *const *argv, vorlaxe_options *options,
                                     vorlaxe_conversion *conversion)
{
    DiagnosticLog log = {};
    LibraryCall call = {};
    call.Argc = argc;
    call.Argv = argv;
    call.Parse_Only = true;
    call.Strict = options && options->size >= offsetof(vorlaxe_options, strict) + sizeof(int) &&
                  options->strict;
    call.Diagnostics = conversion ? &log : nullptr;
    vorlaxe_result result;
    int status = CallCore(&call, &result);
    if (status == 0 && options) {
        /* The members beyond the letter options stay the caller's. */
        size_t size = options->size;
        vorlaxe_options parsed = ReadOptions(options);
        TypedFromSettings(&call.Settings_Parsed, &parsed);
        memcpy(options, &parsed, size < sizeof parsed ? size : sizeof parsed);
        options->size = size;
    }
    /* A refusal returns 1 whatever its status (2 under --strict). */
    if (status == 0 || !conversion) {
        vorlaxe_free_result(&result);
        FreeDiagnosticLog(&log);
        return status ? 1 : 0;
    }
    vorlaxe_conversion full;
    FillConversion(&call, &result, nullptr, &log, &full);
    HandOver(&full, conversion);
    return 1;
}

/* The typed call on the caller's bytes (merge null) or on the inputs of
   a merge. */
static int ConvertTyped(const unsigned char *hex, size_t hex_size, const vorlaxe_input *merge,
                        size_t count, const vorlaxe_options *options,
                        vorlaxe_conversion *conversion)
{
    vorlaxe_options o = ReadOptions(options);
    ConversionSettings given;
    LibraryCall call = {};
    SettingsFromOptions(&o, &given);
    ImageMap map = {};
    /* A merge's inputs are its own: file_starts has no meaning there. */
    map.File_Starts = merge ? nullptr : o.file_starts;
    map.File_Start_Count = o.file_starts && !merge ? o.file_start_count : 0;
    DiagnosticLog log = {};
    log.Keep_Files = merge != nullptr;
    call.Hex = hex;
    call.Hex_Size = hex_size;
    call.Given = &given;
    call.Strict = given.Strict;
    call.Map = o.no_map ? nullptr : &map;
    call.Diagnostics = &log;
    call.Merge = merge != nullptr;
    call.Inputs = merge;
    call.Input_Count = count;
    vorlaxe_result result;
    int status = CallCore(&call, &result);
    vorlaxe_conversion full;
    FillConversion(&call, &result, &map, &log, &full);
    HandOver(&full, conversion);
    return status;
}

extern "C" int vorlaxe_convert(const unsigned char *hex, size_t hex_size,
                               const vorlaxe_options *options, vorlaxe_conversion *conversion)
{
    return ConvertTyped(hex, hex_size, nullptr, 0, options, conversion);
}

/* No inputs (or one without a name) is refused as the tool refuses a
   --merge without files: the usage text. */
extern "C" int vorlaxe_convert_inputs(const vorlaxe_input *inputs, size_t count,
                                      const vorlaxe_options *options,
                                      vorlaxe_conversion *conversion)
{
    static const vorlaxe_input none = {nullptr, nullptr, 0};
    return ConvertTyped(nullptr, 0, inputs ? inputs : &none, inputs ? count : 0, options,
                        conversion);
}

extern "C" void vorlaxe_free_conversion(vorlaxe_conversion *conversion)
{
    if (!conversion)
        return;
    size_t size = conversion->size;
    FreeMembers(conversion, conversion, true);
    memset(conversion, 0, size < sizeof *conversion ? size : sizeof *conversion);
    conversion->size = size;
}

extern "C" int vorlaxe_code_severity(int code) { return CodeSeverity(code); }

extern "C" const char *vorlaxe_code_name(int code) { return CodeName(code); }

extern "C" void vorlaxe_free_result(vorlaxe_result *result)
{
    if (!result)
        return;
    free(result->image);
    free(result->out_text);
    free(result->err_text);
    memset(result, 0, sizeof *result);
}

extern "C" const char *vorlaxe_version(void) { return CORE_VERSION_TEXT; }

extern "C" unsigned vorlaxe_version_number(void) { return VORLAXE_VERSION_NUMBER; }

/* ------------------------------------------------------------------------
 * CRCs by name
 * ---------------------------------------------------------------------- */

extern "C" const vorlaxe_crc *vorlaxe_crc_catalogue(size_t *count) { return CrcCatalogue(count); }

extern "C" const vorlaxe_crc *vorlaxe_crc_find(const char *name)
{
    return name ? FindCrc(name) : nullptr;
}

extern "C" int vorlaxe_options_set_crc(vorlaxe_options *options, const char *name)
{
    const vorlaxe_crc *row = vorlaxe_crc_find(name);
    if (!options || !row)
        return 1;
    /* Through the caller's size: a member it does not have stays unwritten. */
    vorlaxe_options full = ReadOptions(options);
    full.check_method = CrcMethod(row);
    full.crc_poly = row->poly;
    full.crc_init = row->init;
    full.crc_refin = row->refin;
    full.crc_refout = row->refout;
    full.crc_xorout = row->xorout;
    size_t size = options->size;
    memcpy(options, &full, size < sizeof full ? size : sizeof full);
    options->size = size;
    return 0;
}
