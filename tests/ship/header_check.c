/*
 * header_check.c - vorlaxe.h as a C program of any standard from C89 on
 * (and a C++ one from C++98 on) reads it: compiled without a warning under
 * -pedantic-errors -Wall -Wextra -Wundef -Werror (tests/ship/CMakeLists.txt).
 * Both init macros are used, so a struct member without its row in the
 * macro's list fails here (a missing field initialiser, where the values
 * go by position), and every function is called as a program would call
 * it (compiled, not run: the calls' behaviour is the core tests').
 * Written in C89: declarations first, no line comments.
 */
#include <stdio.h>

#include "vorlaxe.h"

#if VORLAXE_VERSION_NUMBER < 20500 || VORLAXE_VERSION_MAJOR < 2
#error "the version macros are not numbers the preprocessor can compare"
#endif

int main(void)
{
    static const unsigned char hex[] = ":0400100001020304E2\n";
    const char *args[2];
    vorlaxe_options options = VORLAXE_OPTIONS_INIT;
    vorlaxe_conversion conversion = VORLAXE_CONVERSION_INIT;
    vorlaxe_result result;
    const char *name;

    args[0] = "-p";
    args[1] = "00";
    vorlaxe_options_init(&options);
    if (vorlaxe_parse_options(2, args, &options, &conversion) != 0)
        return 1;
    vorlaxe_convert(hex, sizeof hex - 1, &options, &conversion);
    name = vorlaxe_code_name(conversion.diagnostic_count ? conversion.diagnostics[0].code : 0);
    printf("%s %s %u %d %s\n", vorlaxe_version(), VORLAXE_VERSION_STRING, vorlaxe_version_number(),
           vorlaxe_code_severity(VORLAXE_W_OVERLAP), name ? name : "-");
    vorlaxe_free_conversion(&conversion);
    vorlaxe_convert_buffer(hex, sizeof hex - 1, 0, NULL, &result);
    vorlaxe_free_result(&result);
    return 0;
}
