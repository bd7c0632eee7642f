/*
 * options.h - the command options of the core: the parse of the argument
 * vector into the settings, the value readers, the usage text.
 * Every problem ends the run through FatalError (status 1).
 */
#ifndef VORLAXE_OPTIONS_H
#define VORLAXE_OPTIONS_H

#include <cstdint>
#include <cstdio>

struct MessageStreams;
struct ConversionSettings;

/* Reads the options from entry 1 on into the settings; returns at the first
   argument that does not begin with '-'. Sets Starting_Address to 0 first.
   Entry argc - 1, the file name, is not read. crc_names: --crc=NAME (or
   --crc NAME) and --crc-at-end are options too (the console tool's and
   the typed parse's; the rest of the core refuses them as any unknown
   option). */
void ParseOptions(MessageStreams *m, ConversionSettings *settings, int argc, char **argv,
                  bool crc_names = false);
/* The typed call's settings instead of a parse, into settings: refused
   where the parse would refuse the same values (a method above 5, a block
   size of 0, a length above the limit), with the same messages. */
void TakeSettings(MessageStreams *m, ConversionSettings *settings, const ConversionSettings *given);
/* A number as "%x" / "%u" read it; no number, or one wider than 32 bits,
   ends the run with the reader's message. */
uint32_t GetHex(MessageStreams *m, const char *text);
uint32_t GetBin(MessageStreams *m, const char *text);
/* First character t or f, either case; anything else ends the run. */
bool GetBoolean(MessageStreams *m, const char *text);
/* Cuts Crc_Poly, Crc_Init and Crc_XorOut to the width of Check_Method (2, 3
   or 4); any other method ends the run. */
void MaskCrcParameters(MessageStreams *m, ConversionSettings *settings);
/* The usage text (with the settings' pad value) on standard error; the run
   ends with status 1. */
[[noreturn]] void Usage(MessageStreams *m, const ConversionSettings *settings);

/* For the console tool, which takes its long options out of the command
   line before ParseOptions reads it: the value arguments a letter option
   takes (-1 for a letter that is no option), and the usage text with the
   pad value of a command line without -p, for --help. */
int OptionValueCount(char letter);
void WriteUsageText(FILE *stream);

#endif
