/*
 * exports.cpp - the WebAssembly module of the core: the typed library calls
 * of vorlaxe.h that the page and the npm package use, and the catalogue of
 * CRCs by name as JSON (the page's presets, convert's crcCatalogue()). Taking their
 * addresses here keeps them in the link; the build exports them by name.
 *
 * The JavaScript glue reads the structs of vorlaxe.h from the module's
 * memory. Their layout comes from here, as the compiler lays them out for
 * wasm32: vorlaxe_web_layout() returns a JSON text of each struct's size and
 * the offset of every member the glue reads, the number of each message
 * code by its name (vorlaxe_code_name), the names of the enums' values, the
 * bytes each check method's value takes and the output's default extension,
 * so the glue and the page keep no numbers or names of their own. The output
 * name of an input is the core's own rule (vorlaxe_web_output_name), and
 * vorlaxe_web_option_table() gives the core's table of the letter options
 * (options.h), from which the page builds its option list.
 *
 * Beside vorlaxe.h it reads four of the core's own headers: the module is
 * built from the core as library.cpp is, and the page needs facts (the
 * check values' sizes, the output name, the option table) that the C
 * interface has no call for.
 */
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "check.h"
#include "options.h"
#include "run.h"
#include "settings.h"
#include "vorlaxe.h"

namespace {

std::string Member(const char *name, size_t offset)
{
    return std::string(",\"") + name + "\":" + std::to_string(offset);
}

#define VORLAXE_MEMBER(type, member) Member(#member, offsetof(type, member))

struct EnumName {
    int value;
    const char *name; /* nullptr: JSON null */
};

/* The names of an enum's values as a JSON array indexed by value: what the
   glue reports instead of the number (index.d.ts lists the same words). */
std::string EnumNames(const char *key, std::initializer_list<EnumName> names)
{
    std::string slots[8];
    size_t count = 0;
    for (const EnumName &n : names) {
        slots[n.value] = n.name ? std::string("\"") + n.name + "\"" : "null";
        count = (size_t)n.value + 1 > count ? (size_t)n.value + 1 : count;
    }
    std::string json = std::string(",\"") + key + "\":[";
    for (size_t i = 0; i < count; i++)
        json += (i ? "," : "") + (slots[i].empty() ? std::string("null") : slots[i]);
    return json + "]";
}

/* The enums of vorlaxe.h by name, and the core's facts the page shows. */
std::string Names()
{
    std::string json = EnumNames("severities", {{VORLAXE_TRACE, "trace"},
                                                {VORLAXE_WARNING, "warning"},
                                                {VORLAXE_ERROR, "error"},
                                                {VORLAXE_FATAL, "fatal"}}) +
                       EnumNames("range_kinds", {{VORLAXE_RANGE_DATA, "data"},
                                                 {VORLAXE_RANGE_OVERLAP, "overlap"},
                                                 {VORLAXE_RANGE_SKIPPED, "skipped"}}) +
                       EnumNames("stored_kinds", {{VORLAXE_STORED_NONE, nullptr},
                                                  {VORLAXE_STORED_CHECK, "check"},
                                                  {VORLAXE_STORED_FORCED, "forced"}}) +
                       EnumNames("start_kinds", {{VORLAXE_START_NONE, nullptr},
                                                 {VORLAXE_START_SEGMENT, "segment"},
                                                 {VORLAXE_START_LINEAR, "linear"}});
    /* -k 0 on: each method's value size, until the first that is none. */
    json += ",\"check_value_sizes\":[";
    for (int32_t method = 0; CheckValueSize(method) > 0; method++)
        json += (method ? "," : "") + std::to_string(CheckValueSize(method));
    ConversionSettings defaults;
    InitConversionSettings(&defaults);
    return json + "],\"output_extension\":\"" + defaults.Extension + "\"";
}

std::string Layout()
{
    std::string json = "{\"options\":{\"size\":" + std::to_string(sizeof(vorlaxe_options)) +
                       VORLAXE_MEMBER(vorlaxe_options, file_starts) +
                       VORLAXE_MEMBER(vorlaxe_options, file_start_count) +
                       VORLAXE_MEMBER(vorlaxe_options, no_map) +
                       VORLAXE_MEMBER(vorlaxe_options, strict) + "}";
    json += ",\"conversion\":{\"size\":" + std::to_string(sizeof(vorlaxe_conversion)) +
            VORLAXE_MEMBER(vorlaxe_conversion, status) + VORLAXE_MEMBER(vorlaxe_conversion, fatal) +
            VORLAXE_MEMBER(vorlaxe_conversion, usage_refusal) +
            VORLAXE_MEMBER(vorlaxe_conversion, image) +
            VORLAXE_MEMBER(vorlaxe_conversion, image_size) +
            VORLAXE_MEMBER(vorlaxe_conversion, out_text) +
            VORLAXE_MEMBER(vorlaxe_conversion, err_text) +
            VORLAXE_MEMBER(vorlaxe_conversion, base_address) +
            VORLAXE_MEMBER(vorlaxe_conversion, has_data) +
            VORLAXE_MEMBER(vorlaxe_conversion, lowest_address) +
            VORLAXE_MEMBER(vorlaxe_conversion, highest_address) +
            VORLAXE_MEMBER(vorlaxe_conversion, stored_kind) +
            VORLAXE_MEMBER(vorlaxe_conversion, stored_address) +
            VORLAXE_MEMBER(vorlaxe_conversion, stored_width) +
            VORLAXE_MEMBER(vorlaxe_conversion, stored_value) +
            VORLAXE_MEMBER(vorlaxe_conversion, ranges) +
            VORLAXE_MEMBER(vorlaxe_conversion, range_count) +
            VORLAXE_MEMBER(vorlaxe_conversion, ranges_truncated) +
            VORLAXE_MEMBER(vorlaxe_conversion, diagnostics) +
            VORLAXE_MEMBER(vorlaxe_conversion, diagnostic_count) +
            VORLAXE_MEMBER(vorlaxe_conversion, diagnostic_total) +
            VORLAXE_MEMBER(vorlaxe_conversion, diagnostics_truncated) +
            VORLAXE_MEMBER(vorlaxe_conversion, start_kind) +
            VORLAXE_MEMBER(vorlaxe_conversion, start_segment) +
            VORLAXE_MEMBER(vorlaxe_conversion, start_offset) +
            VORLAXE_MEMBER(vorlaxe_conversion, start_address) +
            VORLAXE_MEMBER(vorlaxe_conversion, start_line) +
            VORLAXE_MEMBER(vorlaxe_conversion, diagnostic_files) + "}";
    json += ",\"range\":{\"size\":" + std::to_string(sizeof(vorlaxe_range)) +
            VORLAXE_MEMBER(vorlaxe_range, first) + VORLAXE_MEMBER(vorlaxe_range, last) +
            VORLAXE_MEMBER(vorlaxe_range, kind) + VORLAXE_MEMBER(vorlaxe_range, file) +
            VORLAXE_MEMBER(vorlaxe_range, line) + VORLAXE_MEMBER(vorlaxe_range, first_offset) +
            VORLAXE_MEMBER(vorlaxe_range, last_offset) +
            VORLAXE_MEMBER(vorlaxe_range, earlier_first) +
            VORLAXE_MEMBER(vorlaxe_range, earlier_last) + "}";
    json += ",\"diagnostic\":{\"size\":" + std::to_string(sizeof(vorlaxe_diagnostic)) +
            VORLAXE_MEMBER(vorlaxe_diagnostic, code) +
            VORLAXE_MEMBER(vorlaxe_diagnostic, severity) +
            VORLAXE_MEMBER(vorlaxe_diagnostic, line) + VORLAXE_MEMBER(vorlaxe_diagnostic, offset) +
            VORLAXE_MEMBER(vorlaxe_diagnostic, has_address) +
            VORLAXE_MEMBER(vorlaxe_diagnostic, address) + VORLAXE_MEMBER(vorlaxe_diagnostic, text) +
            "}";
    json += ",\"input\":{\"size\":" + std::to_string(sizeof(vorlaxe_input)) +
            VORLAXE_MEMBER(vorlaxe_input, name) + VORLAXE_MEMBER(vorlaxe_input, hex) +
            VORLAXE_MEMBER(vorlaxe_input, hex_size) + "}";
    json += ",\"codes\":{";
    const char *comma = "";
    for (int code = 1; code <= 999; code++) /* where vorlaxe.h says the codes lie */
        if (const char *name = vorlaxe_code_name(code)) {
            json += comma + std::string("\"") + name + "\":" + std::to_string(code);
            comma = ",";
        }
    json += "}" + Names();
    json += ",\"pointer\":" + std::to_string(sizeof(void *)) +
            ",\"size_t\":" + std::to_string(sizeof(size_t)) + "}";
    return json;
}

std::string Hex(uint32_t value, uint32_t width)
{
    char text[12];
    snprintf(text, sizeof text, "%0*X", (int)(width / 4), value);
    return text;
}

/* Names are letters, digits and - / only: no escaping needed. */
std::string Quoted(const char *text) { return std::string("\"") + text + "\""; }

/* The catalogue of CRCs by name (vorlaxe_crc_catalogue) as a JSON array,
   each number as the hexadecimal text the page and CRC list.txt show. */
std::string CrcCatalogue()
{
    size_t count = 0;
    const vorlaxe_crc *rows = vorlaxe_crc_catalogue(&count);
    std::string json = "[";
    for (size_t i = 0; i < count; i++) {
        const vorlaxe_crc &row = rows[i];
        json += std::string(i ? "," : "") + "{\"name\":" + Quoted(row.name) +
                ",\"width\":" + std::to_string(row.width) +
                ",\"poly\":" + Quoted(Hex(row.poly, row.width).c_str()) +
                ",\"init\":" + Quoted(Hex(row.init, row.width).c_str()) +
                ",\"refin\":" + (row.refin ? "true" : "false") +
                ",\"refout\":" + (row.refout ? "true" : "false") +
                ",\"xorout\":" + Quoted(Hex(row.xorout, row.width).c_str()) +
                ",\"check\":" + Quoted(Hex(row.check, row.width).c_str()) + ",\"aliases\":[";
        for (const char *const *alias = row.aliases; *alias; alias++)
            json += (alias == row.aliases ? "" : ",") + Quoted(*alias);
        json += "]}";
    }
    return json + "]";
}

/* The console tool's output name for input (MakeOutputFilename, without
   the file system: no name can clash); extension: -e's value, or null for
   the default. Empty for a name or an extension the tool could not hold. */
std::string OutputName(const char *input, const char *extension)
{
    RunContext *run = (RunContext *)malloc(sizeof *run);
    if (!run)
        return "";
    std::string name;
    if (InitRunContext(run, nullptr, nullptr)) {
        run->In_Memory = true;
        if (!extension)
            extension = run->Settings.Extension;
        if (strlen(input) <= (size_t)FILENAME_NAME_BYTES &&
            strlen(extension) <= (size_t)EXTENSION_MAX) {
            strcpy(run->State.Filename, input);
            MakeOutputFilename(run, extension);
            name = run->State.Filename;
        }
    }
    FreeRunContext(run);
    free(run);
    return name;
}

/* Text as a JSON string. */
std::string JsonText(const std::string &text)
{
    std::string json = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            json += '\\';
        json += c;
    }
    return json + "\"";
}

/* The letter options in the usage text's order, each with its flag, the
   value arguments it takes and its lines of the usage text as --help
   prints them (the pad of a command line without -p). */
std::string OptionTable()
{
    size_t count = 0;
    const OptionRow *rows = OptionRows(&count);
    std::string json = "[";
    for (size_t i = 0; i < count; i++) {
        char text[1024];
        snprintf(text, sizeof text, rows[i].Usage, 0xFFu);
        json += std::string(i ? "," : "") + "{\"flag\":\"-" + rows[i].Letter +
                "\",\"values\":" + std::to_string(rows[i].Values) + ",\"usage\":[";
        std::string lines = text;
        for (size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
            json += (at ? "," : "") + JsonText(lines.substr(at, end - at));
        json += "]}";
    }
    return json + "]";
}

} // namespace

extern "C" {

/* The output name of input (see OutputName); the text lives until the
   next call. */
__attribute__((used)) const char *vorlaxe_web_output_name(const char *input, const char *extension)
{
    static std::string name;
    name = OutputName(input, extension);
    return name.c_str();
}

/* The letter options as JSON; the text lives as long as the module. */
__attribute__((used)) const char *vorlaxe_web_option_table(void)
{
    static const std::string table = OptionTable();
    return table.c_str();
}

/* The CRCs by name as JSON; the text lives as long as the module. */
__attribute__((used)) const char *vorlaxe_web_crc_catalogue(void)
{
    static const std::string catalogue = CrcCatalogue();
    return catalogue.c_str();
}

/* The layout of the structs as JSON; the text lives as long as the module. */
__attribute__((used)) const char *vorlaxe_web_layout(void)
{
    static const std::string layout = Layout();
    return layout.c_str();
}

__attribute__((used)) void *const vorlaxe_module_exports[] = {
    (void *)vorlaxe_version,         (void *)vorlaxe_options_init,
    (void *)vorlaxe_parse_options,   (void *)vorlaxe_convert,
    (void *)vorlaxe_convert_inputs,  (void *)vorlaxe_free_conversion,
    (void *)vorlaxe_web_layout,      (void *)vorlaxe_web_crc_catalogue,
    (void *)vorlaxe_web_output_name, (void *)vorlaxe_web_option_table,
};
}
