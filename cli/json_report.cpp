/*
 * json_report.cpp - writing the --json object.
 *
 * Texts are the run's bytes: UTF-8 stays as it is, any other byte is
 * written as the code point of the same value (\u00XX), so the object is
 * always valid JSON and ASCII names and messages read back exactly.
 */
#include "json_report.h"

#include <cinttypes>
#include <cstring>

/* The length of the well-formed UTF-8 sequence at text (0: none). */
static size_t Utf8Length(const unsigned char *text)
{
    unsigned char c = text[0];
    // Lead bytes C2 to DF start two bytes, E0 to EF three and F0 to F4 four. Continuation bytes
    // (80 to BF) and C0 and C1, which could only begin overlong forms, get 0. F5 and above fall
    // into the E0 branch here and are reset to 0 just below.
    size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (c >= 0xF5)
        length = 0;
    // A text cut off inside a sequence is safe to pass: its terminating zero is no continuation
    // byte, so the loop returns before anything behind the zero is read.
    for (size_t i = 1; i < length; i++)
        if ((text[i] & 0xC0) != 0x80)
            return 0;
    /* No overlong three- and four-byte forms, no surrogates, nothing past
       U+10FFFF. */
    if (length == 3 && ((c == 0xE0 && text[1] < 0xA0) || (c == 0xED && text[1] >= 0xA0)))
        return 0;
    // After F0 the second byte must be at least 90 (U+10000, the first code point that needs four
    // bytes); after F4 it must be below 90, as F4 8F BF BF is U+10FFFF.
    if (length == 4 && ((c == 0xF0 && text[1] < 0x90) || (c == 0xF4 && text[1] >= 0x90)))
        return 0;
    return length;
}

// Writes text as a quoted JSON string, or a bare null for a null pointer, so an absent text stays
// distinct from an empty one, which comes out as "". Expects zero-terminated text and scans it
// byte by byte, passing over several bytes at once only for a well-formed UTF-8 sequence.
static void WriteString(FILE *stream, const char *text)
{
    if (!text) {
        fputs("null", stream);
        return;
    }
    fputc('"', stream);
    for (const unsigned char *p = (const unsigned char *)text; *p;) {
        unsigned char c = *p;
        if (c == '"' || c == '\\') {
            fprintf(stream, "\\%c", c);
        } else if (c == '\n') {
            fputs("\\n", stream);
        } else if (c == '\r') {
            fputs("\\r", stream);
        } else if (c == '\t') {
            fputs("\\t", stream);
        } else if (c < 0x20 || c == 0x7F) {
            fprintf(stream, "\\u%04X", c);
        } else if (c < 0x80) {
            fputc(c, stream);
        } else if (size_t length = Utf8Length(p)) {
            fwrite(p, 1, length, stream);
            p += length;
            // The whole sequence is already passed; the p++ at the loop's end would drop the byte
            // after it.
            continue;
        } else {
            fprintf(stream, "\\u%04X", c);
        }
        p++;
    }
    fputc('"', stream);
}

// Looks up the word for an enum value. The sign is tested before the cast to size_t, and a value
// outside the table gives "unknown" instead of a read past its end.
static const char *Name(const char *const *names, size_t count, int value)
{
    return value >= 0 && (size_t)value < count ? names[value] : "unknown";
}

/* A merge's "inputs": the names as given, or null. */
static void WriteInputs(FILE *stream, const JsonReport *report)
{
    fputs(",\"inputs\":", stream);
    if (!report->Inputs) {
        fputs("null", stream);
        return;
    }
    fputc('[', stream);
    for (size_t i = 0; i < report->Input_Count; i++) {
        if (i)
            fputc(',', stream);
        WriteString(stream, report->Inputs[i]);
    }
    fputc(']', stream);
}

/* A merge's "file" of a diagnostic: its input's index, or null for one
   about no input (and for every one where the run named none). */
static void WriteDiagnosticFile(FILE *stream, const vorlaxe_conversion *run, size_t i)
{
    if (run->diagnostic_files && run->diagnostic_files[i] >= 0)
        fprintf(stream, ",\"file\":%" PRId32, run->diagnostic_files[i]);
    else
        fputs(",\"file\":null", stream);
}

// Writes "ranges" and "ranges_truncated" and ends with a comma, so another member has to follow
// directly.
static void WriteRanges(FILE *stream, const JsonReport *report)
{
    const vorlaxe_conversion *run = report->Run;
    // Indexed by the numeric value of r->kind: the order here must stay that of the enum.
    static const char *const kinds[] = {"data", "overlap", "skipped"};
    fputs("\"ranges\":[", stream);
    for (size_t i = 0; i < run->range_count; i++) {
        const vorlaxe_range *r = &run->ranges[i];
        fprintf(stream,
                "%s{\"kind\":\"%s\",\"first\":%" PRIu32 ",\"last\":%" PRIu32 ",\"line\":%" PRId64
                ",\"first_offset\":%" PRId64 ",\"last_offset\":%" PRId64 ",\"earlier\":",
                i ? "," : "", Name(kinds, 3, (int)r->kind), r->first, r->last, r->line,
                r->first_offset, r->last_offset);
        // A negative earlier_first means that there is no earlier place to point to; offset 0 is a
        // valid one.
        if (r->earlier_first < 0)
            fputs("null", stream);
        else
            fprintf(stream, "{\"first_offset\":%" PRId64 ",\"last_offset\":%" PRId64 "}",
                    r->earlier_first, r->earlier_last);
        if (report->Merge)
            fprintf(stream, ",\"file\":%" PRIu32, r->file);
        fputc('}', stream);
    }
    fprintf(stream, "],\"ranges_truncated\":%s,", run->ranges_truncated ? "true" : "false");
}

// Writes the diagnostics and their totals. Unlike WriteRanges it leaves no comma behind, because
// WriteStart begins with its own.
static void WriteDiagnostics(FILE *stream, const JsonReport *report)
{
    const vorlaxe_conversion *run = report->Run;
    // Indexed by d->severity, so the order matters here too.
    static const char *const severities[] = {"trace", "warning", "error", "fatal"};
    fputs("\"diagnostics\":[", stream);
    for (size_t i = 0; i < run->diagnostic_count; i++) {
        const vorlaxe_diagnostic *d = &run->diagnostics[i];
        fprintf(stream, "%s{\"code\":%" PRId32 ",\"name\":", i ? "," : "", d->code);
        WriteString(stream, vorlaxe_code_name(d->code));
        fprintf(stream,
                ",\"severity\":\"%s\",\"line\":%" PRId64 ",\"offset\":%" PRId64 ",\"address\":",
                Name(severities, 4, d->severity), d->line, d->offset);
        if (d->has_address)
            fprintf(stream, "%" PRIu32, d->address);
        else
            fputs("null", stream);
        fputs(",\"text\":", stream);
        WriteString(stream, d->text);
        if (report->Merge)
            WriteDiagnosticFile(stream, run, i);
        fputc('}', stream);
    }
    fprintf(stream, "],\"diagnostic_total\":%" PRIu64 ",\"diagnostics_truncated\":%s",
            run->diagnostic_total, run->diagnostics_truncated ? "true" : "false");
}

/* The entry point of the last start record, or null. */
static void WriteStart(FILE *stream, const vorlaxe_conversion *run)
{
    if (run->start_kind == VORLAXE_START_SEGMENT)
        fprintf(stream,
                ",\"start\":{\"kind\":\"segment\",\"segment\":%" PRIu32 ",\"offset\":%" PRIu32
                ",\"address\":%" PRIu32 ",\"line\":%" PRId64 "}",
                run->start_segment, run->start_offset, run->start_address, run->start_line);
    else if (run->start_kind == VORLAXE_START_LINEAR)
        fprintf(stream,
                ",\"start\":{\"kind\":\"linear\",\"address\":%" PRIu32 ",\"line\":%" PRId64 "}",
                run->start_address, run->start_line);
    else
        fputs(",\"start\":null", stream);
}

// Writes the object straight to the stream, member by member. Each piece carries its own commas,
// some leading and some trailing, so moving or adding a member means checking the pieces on both
// sides of it.
void WriteJsonReport(FILE *stream, const JsonReport *report)
{
    const vorlaxe_conversion *run = report->Run;
    fprintf(stream, "{\"schema\":%d,\"tool\":\"vorlaxe\",\"version\":", JSON_REPORT_SCHEMA);
    WriteString(stream, report->Version);
    fputs(",\"input\":", stream);
    WriteString(stream, report->Input);
    if (report->Merge)
        WriteInputs(stream, report);
    fputs(",\"output\":", stream);
    WriteString(stream, report->Output);
    fprintf(stream, ",\"status\":%d,\"fatal\":%s,\"usage_refusal\":%s,", run->status,
            run->fatal ? "true" : "false", run->usage_refusal ? "true" : "false");
    if (run->fatal || !report->Output) /* no output: fatal, or refused by --strict */
        fputs("\"base_address\":null,\"image_size\":null,", stream);
    else
        fprintf(stream, "\"base_address\":%" PRIu32 ",\"image_size\":%" PRIu64 ",",
                run->base_address, (uint64_t)run->image_size);
    // Tested apart from the output above: a run that wrote no image can still report the lowest
    // and highest address of its data.
    if (run->has_data)
        fprintf(stream, "\"lowest_address\":%" PRIu32 ",\"highest_address\":%" PRIu32 ",",
                run->lowest_address, run->highest_address);
    else
        fputs("\"lowest_address\":null,\"highest_address\":null,", stream);
    // Indexed by stored_kind.
    static const char *const stored[] = {"none", "check", "forced"};
    if (run->stored_kind == VORLAXE_STORED_NONE)
        fputs("\"stored\":null,", stream);
    else
        fprintf(stream,
                "\"stored\":{\"kind\":\"%s\",\"address\":%" PRIu32 ",\"width\":%" PRIu32
                ",\"value\":%" PRIu32 "},",
                Name(stored, 3, run->stored_kind), run->stored_address, run->stored_width,
                run->stored_value);
    WriteRanges(stream, report);
    WriteDiagnostics(stream, report);
    WriteStart(stream, run);
    fputs("}\n", stream);
}
