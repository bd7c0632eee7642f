/*
 * options.cpp - the command options of the core: the parse of the argument
 * vector into the settings (with the CRCs by name where the caller takes
 * them), the value readers, the CRC parameter fitting, the usage text and
 * the check-method list.
 *
 * Every problem found here ends the run through FatalError (status 1),
 * so nothing in this file returns an error to its caller.
 */
#include "options.h"

#include <cstring>

#include "console.h"
#include "crc_catalogue.h"
#include "hexscan.h"
#include "settings.h"

/* ------------------------------------------------------------------------
 * Fixed texts
 * ---------------------------------------------------------------------- */

/* A printf format with two arguments: the program name and the current pad
   value. Line 22 ends with two blanks on purpose. */
static const char Usage_Format[] =
    "\n"
    "usage: %s [OPTIONS] filename\n"
    "Options:\n"
    "  -a            Address Alignment Word (Vorlaxe only)\n"
    "  -b            Batch mode: exits if specified file doesn't exist\n"
    "  -c            Enable record checksum verification\n"
    "  -C [Poly][Init][RefIn][RefOut][XorOut]\n"
    "                CRC parameters\n"
    "  -e [ext]      Output filename extension (without the dot)\n"
    "  -E [0|1]      Endian for checksum/CRC, 0: little, 1: big\n"
    "  -f [address]  Address of check result to write\n"
    "  -F [address] [value]\n"
    "                Address and value to force\n"
    "  -k [0-5]      Select check method (checksum or CRC) and size\n"
    "  -d            display list of check methods/value size\n"
    "  -l [length]   Maximal Length (Starting address + Length -1 is Max Address)\n"
    "                File will be filled with Pattern until Max Address is reached\n"
    "  -m [size]     Minimum Block Size\n"
    "                File Size Dimension will be a multiple of Minimum block size\n"
    "                File will be filled with Pattern\n"
    "                Length must be a power of 2 in hexadecimal [see -l option]\n"
    "                Attention this option is STRONGER than Maximal Length  \n"
    "  -p [value]    Pad-byte value in hex (default: %x)\n"
    "  -r [start] [end]\n"
    "                Range to compute checksum over (default is min and max addresses)\n"
    "  -s [address]  Starting address in hex for binary file (default: 0)\n"
    "                ex.: if the first record is :nn010000ddddd...\n"
    "                the data supposed to be stored at 0100 will start at 0000\n"
    "                in the binary file.\n"
    "                Specifying this starting address will put pad bytes in the\n"
    "                binary file so that the data supposed to be stored at 0100\n"
    "                will start at the same address in the binary file.\n"
    "  -t [address]  Floor address in hex (Vorlaxe only)\n"
    "  -T [address]  Ceiling address in hex (Vorlaxe only)\n"
    "  -v            Verbose messages for debugging purposes\n"
    "  -w            Swap wordwise (low <-> high)\n"
    "\n";

/* Written by -d; holds no conversion. */
static const char Check_Method_List[] =
    "Check methods/value size:\n"
    "0:  Checksum  8-bit\n"
    "1:  Checksum 16-bit (adds 16-bit words into a 16-bit sum, data and result BE or LE)\n"
    "2:  CRC8\n"
    "3:  CRC16\n"
    "4:  CRC32\n"
    "5:  Checksum 16-bit (adds bytes into a 16-bit sum, result BE or LE)\n";

/* ------------------------------------------------------------------------
 * Value readers
 *
 * The numbers follow the rules of the formatted-input conversions "%x" and
 * "%u", written out (ScanNumber, the reader's own number rule) instead of
 * calling sscanf so that every runtime reads an option the same way: leading white space (C locale)
 * is skipped, one optional sign, for "%x" an optional 0x or 0X, then the digits; the rest of the
 * text is ignored. A minus sign negates modulo 2^32, so -1 is FFFFFFFF. A number that needs more
 * than 32 bits is refused rather than cut to its low bits, since a silently truncated address or
 * length would give a wrong image; leading zeros do not count towards the 32 bits.
 * ---------------------------------------------------------------------- */

/* Reads one number in base 10 or 16 into *value. False when the text holds
   no number there or one that does not fit 32 bits; with whole (--strict),
   also when anything follows it: "12z" is no pad of 12 and "-l 12z" no
   length of 12, a script's typo refused instead of read as far as it
   goes. */
static bool ScanValue(const char *text, unsigned base, bool whole, uint32_t *value)
{
    return ScanNumber(&text, base, NUMBER_WIDTH_ANY, value) && (!whole || *text == '\0');
}

static uint32_t ReadHex(MessageStreams *m, const char *text, bool whole)
{
    uint32_t value = 0;
    if (!ScanValue(text, 16, whole, &value))
        FatalError(m, VORLAXE_E_OPTION_HEX, "%s",
                   "GetHex: some error occurred when parsing options.\n");
    return value;
}

static uint32_t ReadBin(MessageStreams *m, const char *text, bool whole)
{
    uint32_t value = 0;
    if (!ScanValue(text, 10, whole, &value))
        FatalError(m, VORLAXE_E_OPTION_DECIMAL, "%s",
                   "GetBin: some error occurred when parsing options.\n");
    return value;
}

/* True when text is word, letters in either case. */
static bool SameWord(const char *text, const char *word)
{
    for (; *word; text++, word++)
        if (*text != *word && *text != *word - 'a' + 'A')
            return false;
    return *text == '\0';
}

/* "%c": the first character only, white space included; t or f in either
   case. whole: the text is t, f, true or false, in either case. */
static bool ReadBoolean(MessageStreams *m, const char *text, bool whole)
{
    char c = text[0];
    bool known = whole ? SameWord(text, "t") || SameWord(text, "true") || SameWord(text, "f") ||
                             SameWord(text, "false")
                       : c == 't' || c == 'T' || c == 'f' || c == 'F';
    if (!known)
        FatalError(m, VORLAXE_E_OPTION_BOOLEAN, "%s",
                   "GetBoolean: some error occurred when parsing options.\n");
    return c == 't' || c == 'T';
}

uint32_t GetHex(MessageStreams *m, const char *text) { return ReadHex(m, text, false); }
uint32_t GetBin(MessageStreams *m, const char *text) { return ReadBin(m, text, false); }
bool GetBoolean(MessageStreams *m, const char *text) { return ReadBoolean(m, text, false); }

/* ------------------------------------------------------------------------
 * CRC parameters and texts
 * ---------------------------------------------------------------------- */

/* Cuts the CRC numbers to the width of the method that -k chose before -C. */
void MaskCrcParameters(MessageStreams *m, ConversionSettings *settings)
{
    uint32_t mask;
    switch (settings->Check_Method) {
    case 2:
        mask = 0xFF;
        break;
    case 3:
        mask = 0xFFFF;
        break;
    case 4:
        mask = 0xFFFFFFFF;
        break;
    default:
        FatalError(m, VORLAXE_E_CRC_PARAMETERS, "%s", "See file CRC list.txt for parameters\n");
    }
    settings->Crc_Poly &= mask;
    settings->Crc_Init &= mask;
    settings->Crc_XorOut &= mask;
}

void Usage(MessageStreams *m, const ConversionSettings *settings)
{
    FatalError(m, VORLAXE_E_USAGE, Usage_Format, "Vorlaxe", settings->Pad_Byte);
}

void WriteUsageText(FILE *stream)
{
    /* The format's own two arguments, as Usage gives them before any -p. */
    fprintf(stream, Usage_Format, "Vorlaxe", 0xFFu);
}

[[noreturn]] static void ListCheckMethods(MessageStreams *m)
{
    FatalError(m, VORLAXE_E_CHECK_METHOD_LIST, "%s", Check_Method_List);
}

/* ------------------------------------------------------------------------
 * The parse
 * ---------------------------------------------------------------------- */

/* The value argument at position; a vector that ends before it leaves no
   room for the file name either, which is what the usage text says. */
static const char *ValueAt(MessageStreams *m, const ConversionSettings *settings, int argc,
                           char **argv, int position)
{
    if (position >= argc)
        Usage(m, settings);
    return argv[position];
}

/* The value at position, read as the settings ask (in full under
   --strict). */
static uint32_t HexAt(MessageStreams *m, const ConversionSettings *settings, int argc, char **argv,
                      int position)
{
    return ReadHex(m, ValueAt(m, settings, argc, argv, position), settings->Strict);
}

static bool BooleanAt(MessageStreams *m, const ConversionSettings *settings, int argc, char **argv,
                      int position)
{
    return ReadBoolean(m, ValueAt(m, settings, argc, argv, position), settings->Strict);
}

/* -E: 0 or 1 under --strict, where another number is no byte order at
   all; otherwise its lowest bit. */
static int EndianAt(MessageStreams *m, const ConversionSettings *settings, int argc, char **argv,
                    int position)
{
    uint32_t value = ReadBin(m, ValueAt(m, settings, argc, argv, position), settings->Strict);
    if (settings->Strict && value > 1)
        FatalError(m, VORLAXE_E_OPTION_DECIMAL, "%s",
                   "GetBin: some error occurred when parsing options.\n");
    return (int)(value & 1);
}

/* Options that only raise a flag. */
struct FlagOption {
    char Letter;
    bool ConversionSettings::*Flag;
};
static const FlagOption Flag_Options[] = {
    {'a', &ConversionSettings::Address_Alignment_Word}, {'b', &ConversionSettings::Batch_Mode},
    {'c', &ConversionSettings::Verify_Checksums},       {'v', &ConversionSettings::Verbose},
    {'w', &ConversionSettings::Swap_Wordwise},
};

/* Options that take one hexadecimal address and raise its flag. */
struct AddressOption {
    char Letter;
    uint32_t ConversionSettings::*Value;
    bool ConversionSettings::*Set;
};
static const AddressOption Address_Options[] = {
    {'f', &ConversionSettings::Check_Address, &ConversionSettings::Check_Address_Set},
    {'s', &ConversionSettings::Starting_Address, &ConversionSettings::Starting_Address_Set},
    {'t', &ConversionSettings::Floor_Address, &ConversionSettings::Floor_Address_Set},
    {'T', &ConversionSettings::Ceiling_Address, &ConversionSettings::Ceiling_Address_Set},
};

/* The check and CRC options, whose values belong together. Returns the
   values consumed; false in *known for a letter that is none of them. */
static int ParseCheckOption(MessageStreams *m, ConversionSettings *settings, char letter, int argc,
                            char **argv, int index, bool *known)
{
    *known = true;
    switch (letter) {
    case 'C':
        settings->Crc_Poly = HexAt(m, settings, argc, argv, index + 1);
        settings->Crc_Init = HexAt(m, settings, argc, argv, index + 2);
        settings->Crc_RefIn = BooleanAt(m, settings, argc, argv, index + 3);
        settings->Crc_RefOut = BooleanAt(m, settings, argc, argv, index + 4);
        settings->Crc_XorOut = HexAt(m, settings, argc, argv, index + 5);
        MaskCrcParameters(m, settings);
        return 5;
    case 'E':
        settings->Endian = EndianAt(m, settings, argc, argv, index + 1);
        return 1;
    case 'F':
        settings->Check_Address = HexAt(m, settings, argc, argv, index + 1);
        settings->Force_Value = HexAt(m, settings, argc, argv, index + 2);
        settings->Force_Value_Set = true;
        return 2;
    case 'k': {
        /* Signed on purpose: 80000000 to FFFFFFFF pass and select no
           method. */
        int32_t method = (int32_t)HexAt(m, settings, argc, argv, index + 1);
        if (method > 5)
            Usage(m, settings);
        settings->Check_Method = method;
        return 1;
    }
    case 'r':
        settings->Check_Range_Start = HexAt(m, settings, argc, argv, index + 1);
        settings->Check_Range_End = HexAt(m, settings, argc, argv, index + 2);
        settings->Check_Range_Set = true;
        return 2;
    default:
        *known = false;
        return 0;
    }
}

/* The image and output options with a value of their own kind. Returns
   the values consumed; anything unknown is the usage text. */
static int ParseImageOption(MessageStreams *m, ConversionSettings *settings, char letter, int argc,
                            char **argv, int index)
{
    switch (letter) {
    case 'd':
        ListCheckMethods(m);
    case 'e': {
        const char *extension = ValueAt(m, settings, argc, argv, index + 1);
        if (strlen(extension) > EXTENSION_MAX)
            Usage(m, settings);
        strcpy(settings->Extension, extension);
        return 1;
    }
    case 'l': {
        uint32_t length = HexAt(m, settings, argc, argv, index + 1);
        if (length > MAX_LENGTH_LIMIT)
            FatalError(m, VORLAXE_E_MAX_LENGTH, "Max_Length = %u\n", length);
        settings->Max_Length = length;
        settings->Max_Length_Set = true;
        return 1;
    }
    case 'm': {
        uint32_t size = HexAt(m, settings, argc, argv, index + 1);
        /* There is no multiple of 0 to round the output up to. */
        if (size == 0)
            Usage(m, settings);
        settings->Minimum_Block_Size = size;
        settings->Minimum_Block_Size_Set = true;
        return 1;
    }
    case 'p':
        settings->Pad_Byte = HexAt(m, settings, argc, argv, index + 1);
        return 1;
    default:
        Usage(m, settings);
    }
}

/* One option at index (its letter known to follow a '-'); returns how many
   value arguments it consumed. */
static int ParseOption(MessageStreams *m, ConversionSettings *settings, char letter, int argc,
                       char **argv, int index)
{
    for (const FlagOption &option : Flag_Options)
        if (option.Letter == letter) {
            settings->*option.Flag = true;
            return 0;
        }
    for (const AddressOption &option : Address_Options)
        if (option.Letter == letter) {
            settings->*option.Value = HexAt(m, settings, argc, argv, index + 1);
            settings->*option.Set = true;
            return 1;
        }
    bool known;
    int values = ParseCheckOption(m, settings, letter, argc, argv, index, &known);
    return known ? values : ParseImageOption(m, settings, letter, argc, argv, index);
}

void TakeSettings(MessageStreams *m, ConversionSettings *settings, const ConversionSettings *given)
{
    *settings = *given;
    strcpy(settings->Extension, "bin");
    if (!settings->Starting_Address_Set)
        settings->Starting_Address = 0;
    if (settings->Check_Method > 5 ||
        (settings->Minimum_Block_Size_Set && !settings->Minimum_Block_Size))
        Usage(m, settings);
    /* The place and range of --crc-at-end are the image's: a place or a
       range of its own would say otherwise. */
    if (settings->Check_At_End &&
        (settings->Check_Address_Set || settings->Force_Value_Set || settings->Check_Range_Set))
        Usage(m, settings);
    if (settings->Max_Length_Set && settings->Max_Length > MAX_LENGTH_LIMIT)
        FatalError(m, VORLAXE_E_MAX_LENGTH, "Max_Length = %u\n", settings->Max_Length);
}

/* The same counts as ParseOption consumes; the tests hold the two
   together. */
int OptionValueCount(char letter)
{
    for (const FlagOption &option : Flag_Options)
        if (option.Letter == letter)
            return 0;
    for (const AddressOption &option : Address_Options)
        if (option.Letter == letter)
            return 1;
    switch (letter) {
    case 'd':
        return 0;
    case 'C':
        return 5;
    case 'F':
    case 'r':
        return 2;
    case 'E':
    case 'e':
    case 'k':
    case 'l':
    case 'm':
    case 'p':
        return 1;
    default:
        return -1;
    }
}

/* ------------------------------------------------------------------------
 * CRCs by name
 * ---------------------------------------------------------------------- */

/* What the parse has seen of the options that --crc and --crc-at-end must
   not stand beside: a CRC named and given by numbers would leave one of
   them unused, and so would a place or range besides the slot's. */
struct CrcNameParse {
    bool Crc;            /* --crc */
    bool Method;         /* -k */
    bool Parameters;     /* -C */
    bool At_End;         /* --crc-at-end */
    bool Place_Or_Range; /* -f, -F, -r */
};

/* A letter option at the parse's position, noted; refused beside what it
   conflicts with. */
static void NoteLetter(MessageStreams *m, const ConversionSettings *settings, char letter,
                       CrcNameParse *seen)
{
    seen->Method = seen->Method || letter == 'k';
    seen->Parameters = seen->Parameters || letter == 'C';
    seen->Place_Or_Range = seen->Place_Or_Range || letter == 'f' || letter == 'F' || letter == 'r';
    if ((seen->Crc && (seen->Method || seen->Parameters)) || (seen->At_End && seen->Place_Or_Range))
        Usage(m, settings);
}

/* The row's method and parameters, as its -k and -C would set them. */
static void SetCrcName(MessageStreams *m, ConversionSettings *settings, const char *name)
{
    const vorlaxe_crc *row = FindCrc(name);
    if (!row) {
        const char *closest[3];
        ClosestCrcNames(name, closest);
        ErrPrintf(m, VORLAXE_E_UNKNOWN_CRC, "Unknown CRC %s; closest: %s, %s, %s.\n", name,
                  closest[0], closest[1], closest[2]);
        Usage(m, settings);
    }
    settings->Check_Method = CrcMethod(row);
    settings->Crc_Poly = row->poly;
    settings->Crc_Init = row->init;
    settings->Crc_RefIn = row->refin != 0;
    settings->Crc_RefOut = row->refout != 0;
    settings->Crc_XorOut = row->xorout;
}

/* --crc=NAME, --crc NAME or --crc-at-end at index; returns the values it
   consumed. Any other long option is the usage text. */
static int ParseCrcOption(MessageStreams *m, ConversionSettings *settings, int argc, char **argv,
                          int index, CrcNameParse *seen)
{
    const char *option = argv[index] + 2;
    if (strcmp(option, "crc-at-end") == 0) {
        seen->At_End = true;
        if (seen->Place_Or_Range)
            Usage(m, settings);
        settings->Check_At_End = true;
        return 0;
    }
    int values = 0;
    const char *name;
    if (strcmp(option, "crc") == 0) {
        /* Not the file name, which comes last. */
        name = ValueAt(m, settings, argc - 1, argv, index + 1);
        values = 1;
    } else if (strncmp(option, "crc=", 4) == 0) {
        name = option + 4;
    } else {
        Usage(m, settings);
    }
    seen->Crc = true;
    if (seen->Method || seen->Parameters)
        Usage(m, settings);
    SetCrcName(m, settings, name);
    return values;
}

/*
 * Options come first, each followed by its values as separate arguments;
 * they end at the first argument that does not begin with '-'. The file
 * name is always the last argument and is not read here. Each field is
 * written as soon as its value is read, so an error in a later value of the
 * same option leaves the earlier ones stored; a value that is refused is
 * checked before it is stored, so it never outlives the failed parse in a
 * process that goes on after a fatal error. No option clears a flag.
 *
 * --crc-at-end without --crc or -k is refused too: its value would be the
 * 8-bit checksum that -k leaves by default, which nobody who asks for a
 * CRC in the last bytes means.
 */
void ParseOptions(MessageStreams *m, ConversionSettings *settings, int argc, char **argv,
                  bool crc_names)
{
    settings->Starting_Address = 0;

    CrcNameParse seen = {};
    int index = 1;
    while (index < argc) {
        const char *option = argv[index];
        if (option[0] != '-') {
            /* Only the last argument is the file name: one before it would
               be dropped without a word. */
            if (settings->Strict && index < argc - 1) {
                ErrPrintf(m, VORLAXE_E_STRAY_ARGUMENT,
                          "Argument %s is neither an option nor the file name.\n", option);
                Usage(m, settings);
            }
            break;
        }
        int values;
        if (crc_names && option[1] == '-') {
            values = ParseCrcOption(m, settings, argc, argv, index, &seen);
        } else {
            if (strlen(option) != 2)
                Usage(m, settings);
            if (crc_names)
                NoteLetter(m, settings, option[1], &seen);
            values = ParseOption(m, settings, option[1], argc, argv, index);
        }
        /* Neither the option nor its values may take the file name's place.
           Tested after the values, so a bad value is reported first. */
        if (index + values >= argc - 1)
            Usage(m, settings);
        index += values + 1;
    }
    if (seen.At_End && !seen.Crc && !seen.Method)
        Usage(m, settings);
}
