/*
 * options.h - the command options of the core: the one table of the letter
 * options (from which the parse, the value counts, the usage text, the
 * typed options' mapping and the page's option list come), the parse of the
 * argument vector into the settings, the value readers, the usage text.
 * Every problem ends the run through FatalError (status 1).
 */
#ifndef VORLAXE_OPTIONS_H
#define VORLAXE_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct MessageStreams;
struct ConversionSettings;
struct vorlaxe_options;

/* How a settings field and its member of vorlaxe_options hold a value, and
   how the value of a letter option that fills the field is read. */
enum OptionLinkKind {
    LINK_NONE,   /* no link: the rest of a row's links are unused */
    LINK_NUMBER, /* uint32_t in both; read in hexadecimal */
    LINK_FLAG,   /* bool and int (nonzero: true); read as t or f */
    LINK_METHOD, /* int32_t in both; read in hexadecimal, at most 5 */
    LINK_ENDIAN, /* int 0 or 1 and int (nonzero: 1); read in decimal, its lowest bit */
};

/* A field with no member of vorlaxe_options (-b, -F's address, which is
   -f's member). */
enum : size_t { NO_MEMBER = SIZE_MAX };

/* One settings field (its offset in ConversionSettings) and the member of
   vorlaxe_options that stands for it (its offset there). */
struct OptionLink {
    OptionLinkKind Kind;
    size_t Field;
    size_t Member;
    bool Written_Back; /* false: the typed parse leaves the caller's member as given */
};

struct OptionRow;
/* How a row takes its values: the option's letter stands at index. */
using OptionParse = void(MessageStreams *m, ConversionSettings *settings, const OptionRow *row,
                         int argc, char **argv, int index);

enum { OPTION_LINKS_MAX = 5 };

/* One letter option: everything that is written about it. The rows stand
   in the order of the usage text. */
struct OptionRow {
    char Letter;
    int Values; /* the value arguments it takes */
    /* The fields it sets, each with its typed member, up to the first
       LINK_NONE; where Parse is TakeValues, value i goes into link i, read by
       its kind, and the links past the values are flags it raises. */
    OptionLink Links[OPTION_LINKS_MAX];
    OptionParse *Parse; /* the row's own handler where it has rules of its own */
    /* Its lines of the usage text, verbatim, each ending in a newline; a
       printf format of the pad value (-p's line shows it). */
    const char *Usage;
};

/* The letter options, in the usage text's order. */
const OptionRow *OptionRows(size_t *count);
/* The fields of the long options the core reads beside the letters
   (--crc-at-end, --strict), with their typed members. */
const OptionLink *LongOptionLinks(size_t *count);
/* The typed options into settings and back, by every link above (the
   settings' other fields are left as they are). */
void SettingsFromTyped(const vorlaxe_options *options, ConversionSettings *settings);
void TypedFromSettings(const ConversionSettings *settings, vorlaxe_options *options);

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
   takes (its row's; -1 for a letter that is no option), and the usage text
   with the pad value of a command line without -p, for --help. */
int OptionValueCount(char letter);
void WriteUsageText(FILE *stream);

#endif
