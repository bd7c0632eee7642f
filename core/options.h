/*
 * options.h - the command options of the core: parse, value readers, usage.
 * Every problem ends the process through FatalError (status 1).
 */
#ifndef VORLAXE_OPTIONS_H
#define VORLAXE_OPTIONS_H

#include <cstdint>

void ParseOptions(int argc, char **argv);
uint32_t GetHex(const char *text);
uint32_t GetBin(const char *text);
bool GetBoolean(const char *text);
void MaskCrcParameters(void);
[[noreturn]] void Usage(void);

#endif
