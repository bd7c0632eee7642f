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
#include "test_run.h"

enum { ARGUMENT_MAX = 48 };

/* What must hold after any parse that returned: values only within their
   limits, and every field whose option did not appear still at its
   process-start value (each input is parsed in a fresh run). */
static void CheckSettings(const ConversionSettings &settings)
{
    FUZZ_CHECK(memchr(settings.Extension, '\0', sizeof settings.Extension) != nullptr);
    FUZZ_CHECK(settings.Endian == 0 || settings.Endian == 1);
    FUZZ_CHECK(settings.Check_Method <= 5);
    if (settings.Max_Length_Set)
        FUZZ_CHECK(settings.Max_Length <= MAX_LENGTH_LIMIT);
    else
        FUZZ_CHECK(settings.Max_Length == 0);
    if (!settings.Starting_Address_Set)
        FUZZ_CHECK(settings.Starting_Address == 0);
    if (!settings.Minimum_Block_Size_Set)
        FUZZ_CHECK(settings.Minimum_Block_Size == 0x1000);
    if (!settings.Floor_Address_Set)
        FUZZ_CHECK(settings.Floor_Address == 0);
    if (!settings.Ceiling_Address_Set)
        FUZZ_CHECK(settings.Ceiling_Address == 0xFFFFFFFF);
    if (!settings.Check_Range_Set)
        FUZZ_CHECK(settings.Check_Range_Start == 0 && settings.Check_Range_End == 0);
    if (!settings.Force_Value_Set)
        FUZZ_CHECK(settings.Force_Value == 0);
    if (!settings.Force_Value_Set && !settings.Check_Address_Set)
        FUZZ_CHECK(settings.Check_Address == 0);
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

    TestRun run = NewTestRun(true);
    FUZZ_CHECK(run);
    /* A refusal ends the parse with FatalRunError; nothing of the parse
       needs checking then. */
    try {
        ParseOptions(&run->Messages, &run->Settings, argc, argv);
        CheckSettings(run->Settings);
    } catch (const FatalRunError &) {
    }

    for (int i = 0; i < argc; i++)
        free(arguments[i]);
    free(argv);
    return 0;
}
