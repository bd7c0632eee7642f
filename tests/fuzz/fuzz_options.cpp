/*
 * fuzz_options.cpp - fuzz target: the option parser over arbitrary argument
 * vectors (the input split at NUL bytes, after a program name).
 *
 * Property: ParseOptions never crashes, never reads an argument beyond the
 * count (the vector has no null entry after its last argument, and every
 * argument is allocated to its exact size), and either returns with a
 * consistent settings record or ends through the fatal path; a parser that
 * called exit() itself would end the fuzzer, which counts as a finding.
 */
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "fuzz_support.h"
#include "options.h"
#include "conversion_records.h"

enum { ARGUMENT_MAX = 48 };

/* What must hold after any parse that returned: values only within their
   limits, and every field whose option did not appear still at its
   process-start value (the records are reset before each input). */
static void CheckSettings(void)
{
    FUZZ_CHECK(memchr(Settings.Extension, '\0', sizeof Settings.Extension) != nullptr);
    FUZZ_CHECK(Settings.Endian == 0 || Settings.Endian == 1);
    FUZZ_CHECK(Settings.Check_Method <= 5);
    if (Settings.Max_Length_Set)
        FUZZ_CHECK(Settings.Max_Length <= MAX_LENGTH_LIMIT);
    else
        FUZZ_CHECK(Settings.Max_Length == 0);
    if (!Settings.Starting_Address_Set)
        FUZZ_CHECK(Settings.Starting_Address == 0);
    if (!Settings.Minimum_Block_Size_Set)
        FUZZ_CHECK(Settings.Minimum_Block_Size == 0x1000);
    if (!Settings.Floor_Address_Set)
        FUZZ_CHECK(Settings.Floor_Address == 0);
    if (!Settings.Ceiling_Address_Set)
        FUZZ_CHECK(Settings.Ceiling_Address == 0xFFFFFFFF);
    if (!Settings.Check_Range_Set)
        FUZZ_CHECK(Settings.Check_Range_Start == 0 && Settings.Check_Range_End == 0);
    if (!Settings.Force_Value_Set)
        FUZZ_CHECK(Settings.Force_Value == 0);
    if (!Settings.Force_Value_Set && !Settings.Check_Address_Set)
        FUZZ_CHECK(Settings.Check_Address == 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetUp();

    /* The vector exactly as long as the count, each argument exactly as long
       as its text: a read past either is a sanitizer report. */
    char *arguments[ARGUMENT_MAX];
    int argc = 0;
    static const char program[] = "vorlaxe";
    arguments[argc] = (char *)malloc(sizeof program);
    memcpy(arguments[argc++], program, sizeof program);
    size_t start = 0;
    while (start < size && argc < ARGUMENT_MAX) {
        const uint8_t *nul = (const uint8_t *)memchr(data + start, '\0', size - start);
        size_t length = nul ? (size_t)(nul - (data + start)) : size - start;
        arguments[argc] = (char *)malloc(length + 1);
        memcpy(arguments[argc], data + start, length);
        arguments[argc][length] = '\0';
        argc++;
        start += length + 1;
    }
    char **argv = (char **)malloc(sizeof(char *) * (size_t)argc);
    memcpy(argv, arguments, sizeof(char *) * (size_t)argc);

    ResetConversionRecords();
    /* A refusal ends the parse with FatalRunError; nothing of the parse
       needs checking then. */
    try {
        ParseOptions(FuzzMessages(), &Settings, argc, argv);
        CheckSettings();
    } catch (const FatalRunError &) {
    }

    for (int i = 0; i < argc; i++)
        free(arguments[i]);
    free(argv);
    return 0;
}
