/*
 * exports.cpp - the WebAssembly module of the core: the typed library calls
 * of vorlaxe.h that the page and the npm package use. Taking their
 * addresses here keeps them in the link; the build exports them by name.
 *
 * The JavaScript glue reads the structs of vorlaxe.h from the module's
 * memory. Their layout comes from here, as the compiler lays them out for
 * wasm32: vorlaxe_web_layout() returns a JSON text of each struct's size and
 * the offset of every member the glue reads, and the number of each message
 * code by its name (vorlaxe_code_name), so the glue keeps no numbers of its
 * own.
 */
#include <cstddef>
#include <string>

#include "vorlaxe.h"

namespace {

std::string Member(const char *name, size_t offset)
{
    return std::string(",\"") + name + "\":" + std::to_string(offset);
}

#define VORLAXE_MEMBER(type, member) Member(#member, offsetof(type, member))

std::string Layout()
{
    std::string json = "{\"options\":{\"size\":" + std::to_string(sizeof(vorlaxe_options)) +
                       VORLAXE_MEMBER(vorlaxe_options, file_starts) +
                       VORLAXE_MEMBER(vorlaxe_options, file_start_count) +
                       VORLAXE_MEMBER(vorlaxe_options, no_map) + "}";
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
            VORLAXE_MEMBER(vorlaxe_conversion, diagnostics_truncated) + "}";
    json += ",\"range\":{\"size\":" + std::to_string(sizeof(vorlaxe_range)) +
            VORLAXE_MEMBER(vorlaxe_range, first) + VORLAXE_MEMBER(vorlaxe_range, last) +
            VORLAXE_MEMBER(vorlaxe_range, kind) + VORLAXE_MEMBER(vorlaxe_range, line) +
            VORLAXE_MEMBER(vorlaxe_range, first_offset) +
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
    json += ",\"codes\":{";
    const char *comma = "";
    for (int code = 1; code <= 999; code++) /* where vorlaxe.h says the codes lie */
        if (const char *name = vorlaxe_code_name(code)) {
            json += comma + std::string("\"") + name + "\":" + std::to_string(code);
            comma = ",";
        }
    json += "}";
    json += ",\"pointer\":" + std::to_string(sizeof(void *)) +
            ",\"size_t\":" + std::to_string(sizeof(size_t)) + "}";
    return json;
}

} // namespace

extern "C" {

/* The layout of the structs as JSON; the text lives as long as the module. */
__attribute__((used)) const char *vorlaxe_web_layout(void)
{
    static const std::string layout = Layout();
    return layout.c_str();
}

__attribute__((used)) void *const vorlaxe_module_exports[] = {
    (void *)vorlaxe_version, (void *)vorlaxe_options_init,    (void *)vorlaxe_parse_options,
    (void *)vorlaxe_convert, (void *)vorlaxe_free_conversion, (void *)vorlaxe_web_layout,
};
}
