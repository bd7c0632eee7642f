/*
 * options.cpp - the command options of the core: the one table of the
 * letter options (Option_Rows) and what is made from it (the parse of the
 * argument vector into the settings, the value counts, the usage text, the
 * typed options' mapping), the CRCs by name where the caller takes them,
 * the value readers, the CRC parameter fitting and the check-method list.
 *
 * Every problem found here ends the run through FatalError (status 1),
 * so nothing in this file returns an error to its caller.
 */
#include "options.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "console.h"
#include "crc_catalogue.h"
#include "hexscan.h"
#include "settings.h"
#include "vorlaxe.h"

/* ------------------------------------------------------------------------
 * Fixed texts
 * ---------------------------------------------------------------------- */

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
 * CRC parameters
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

/* ------------------------------------------------------------------------
 * The value readers of the parse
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

/* -k: signed on purpose, so 80000000 to FFFFFFFF pass and select no
   method. */
static int32_t MethodAt(MessageStreams *m, const ConversionSettings *settings, int argc,
                        char **argv, int position)
{
    int32_t method = (int32_t)HexAt(m, settings, argc, argv, position);
    if (method > 5)
        Usage(m, settings);
    return method;
}

/* ------------------------------------------------------------------------
 * The rows' links: a settings field and its typed member, by offset
 *
 * Offsets rather than pointers to members: one row's fields are of four
 * types, and the members they stand for are the C struct's.
 * ---------------------------------------------------------------------- */

template <typename T> static T *FieldAt(void *record, size_t offset)
{
    return reinterpret_cast<T *>(static_cast<char *>(record) + offset);
}

template <typename T> static const T *FieldAt(const void *record, size_t offset)
{
    return reinterpret_cast<const T *>(static_cast<const char *>(record) + offset);
}

/* Whether a link of kind may join a field of type Field to a member of
   type Member (void: none), as the kind's copies read and write them. */
template <typename Field, typename Member, typename KindField, typename KindMember>
static constexpr bool Types_Are = std::is_same_v<Field, KindField> &&
                                  (std::is_void_v<Member> || std::is_same_v<Member, KindMember>);

template <OptionLinkKind Kind, typename Field, typename Member> constexpr bool LinkFits()
{
    switch (Kind) {
    case LINK_NONE:
        return false;
    case LINK_NUMBER:
        return Types_Are<Field, Member, uint32_t, uint32_t>;
    case LINK_FLAG:
        return Types_Are<Field, Member, bool, int>;
    case LINK_METHOD:
        return Types_Are<Field, Member, int32_t, int32_t>;
    case LINK_ENDIAN:
        return Types_Are<Field, Member, int, int>;
    }
    return false;
}

template <OptionLinkKind Kind, typename Field, typename Member>
constexpr OptionLink MakeLink(size_t field, size_t member, bool written_back)
{
    static_assert(LinkFits<Kind, Field, Member>(), "the link's kind does not fit its types");
    return {Kind, field, member, written_back};
}

/* A field and its member of vorlaxe_options; a field that has none. */
#define LINK(kind, field, member)                                                                  \
    MakeLink<kind, decltype(ConversionSettings::field), decltype(vorlaxe_options::member)>(        \
        offsetof(ConversionSettings, field), offsetof(vorlaxe_options, member), true)
#define UNTYPED(kind, field)                                                                       \
    MakeLink<kind, decltype(ConversionSettings::field), void>(offsetof(ConversionSettings, field), \
                                                              NO_MEMBER, true)

/* ------------------------------------------------------------------------
 * How the rows take their values
 * ---------------------------------------------------------------------- */

/* Value i into link i, read by the link's kind, each field written as
   soon as its value is read; then the flags past the values raised. */
static void TakeValues(MessageStreams *m, ConversionSettings *settings, const OptionRow *row,
                       int argc, char **argv, int index)
{
    for (int i = 0; i < OPTION_LINKS_MAX && row->Links[i].Kind != LINK_NONE; i++) {
        const OptionLink &link = row->Links[i];
        int position = index + 1 + i;
        if (i >= row->Values) {
            *FieldAt<bool>(settings, link.Field) = true;
            continue;
        }
        switch (link.Kind) {
        case LINK_NONE:
            break;
        case LINK_NUMBER:
            *FieldAt<uint32_t>(settings, link.Field) = HexAt(m, settings, argc, argv, position);
            break;
        case LINK_FLAG:
            *FieldAt<bool>(settings, link.Field) = BooleanAt(m, settings, argc, argv, position);
            break;
        case LINK_METHOD:
            *FieldAt<int32_t>(settings, link.Field) = MethodAt(m, settings, argc, argv, position);
            break;
        case LINK_ENDIAN:
            *FieldAt<int>(settings, link.Field) = EndianAt(m, settings, argc, argv, position);
            break;
        }
    }
}

/* -C: its five values, then cut to the width of the method -k chose. */
static void TakeCrcParameters(MessageStreams *m, ConversionSettings *settings, const OptionRow *row,
                              int argc, char **argv, int index)
{
    TakeValues(m, settings, row, argc, argv, index);
    MaskCrcParameters(m, settings);
}

static void TakeExtension(MessageStreams *m, ConversionSettings *settings, const OptionRow *,
                          int argc, char **argv, int index)
{
    const char *extension = ValueAt(m, settings, argc, argv, index + 1);
    if (strlen(extension) > EXTENSION_MAX)
        Usage(m, settings);
    strcpy(settings->Extension, extension);
}

/* -d: the list instead of a conversion. */
[[noreturn]] static void ListCheckMethods(MessageStreams *m, ConversionSettings *,
                                          const OptionRow *, int, char **, int)
{
    FatalError(m, VORLAXE_E_CHECK_METHOD_LIST, "%s", Check_Method_List);
}

/* -l and -m refuse a value before it is stored. */
static void TakeMaxLength(MessageStreams *m, ConversionSettings *settings, const OptionRow *,
                          int argc, char **argv, int index)
{
    uint32_t length = HexAt(m, settings, argc, argv, index + 1);
    if (length > MAX_LENGTH_LIMIT)
        FatalError(m, VORLAXE_E_MAX_LENGTH, "Max_Length = %u\n", length);
    settings->Max_Length = length;
    settings->Max_Length_Set = true;
}

static void TakeBlockSize(MessageStreams *m, ConversionSettings *settings, const OptionRow *,
                          int argc, char **argv, int index)
{
    uint32_t size = HexAt(m, settings, argc, argv, index + 1);
    /* There is no multiple of 0 to round the output up to. */
    if (size == 0)
        Usage(m, settings);
    settings->Minimum_Block_Size = size;
    settings->Minimum_Block_Size_Set = true;
}

/* ------------------------------------------------------------------------
 * The table of the letter options
 * ---------------------------------------------------------------------- */

/* In the usage text's order (-d after -k), each with its lines of that
   text as the tool prints them (line 22, the end of -m, ends with two
   blanks). Check_Address is -f's member; -F writes it too (the later
   one wins). */
/* clang-format off */
static constexpr OptionRow Option_Rows[] = {
    {'a', 0, {LINK(LINK_FLAG, Address_Alignment_Word, word_addresses)}, TakeValues,
     "  -a            Address Alignment Word (Vorlaxe only)\n"},
    {'b', 0, {UNTYPED(LINK_FLAG, Batch_Mode)}, TakeValues,
     "  -b            Batch mode: exits if specified file doesn't exist\n"},
    {'c', 0, {LINK(LINK_FLAG, Verify_Checksums, verify_checksums)}, TakeValues,
     "  -c            Enable record checksum verification\n"},
    {'C', 5, {LINK(LINK_NUMBER, Crc_Poly, crc_poly), LINK(LINK_NUMBER, Crc_Init, crc_init),
              LINK(LINK_FLAG, Crc_RefIn, crc_refin), LINK(LINK_FLAG, Crc_RefOut, crc_refout),
              LINK(LINK_NUMBER, Crc_XorOut, crc_xorout)}, TakeCrcParameters,
     "  -C [Poly][Init][RefIn][RefOut][XorOut]\n"
     "                CRC parameters\n"},
    {'e', 1, {}, TakeExtension,
     "  -e [ext]      Output filename extension (without the dot)\n"},
    {'E', 1, {LINK(LINK_ENDIAN, Endian, big_endian)}, TakeValues,
     "  -E [0|1]      Endian for checksum/CRC, 0: little, 1: big\n"},
    {'f', 1, {LINK(LINK_NUMBER, Check_Address, check_address),
              LINK(LINK_FLAG, Check_Address_Set, check_value_set)}, TakeValues,
     "  -f [address]  Address of check result to write\n"},
    {'F', 2, {UNTYPED(LINK_NUMBER, Check_Address), LINK(LINK_NUMBER, Force_Value, force_value),
              LINK(LINK_FLAG, Force_Value_Set, force_value_set)}, TakeValues,
     "  -F [address] [value]\n"
     "                Address and value to force\n"},
    {'k', 1, {LINK(LINK_METHOD, Check_Method, check_method)}, TakeValues,
     "  -k [0-5]      Select check method (checksum or CRC) and size\n"},
    {'d', 0, {}, ListCheckMethods,
     "  -d            display list of check methods/value size\n"},
    {'l', 1, {LINK(LINK_NUMBER, Max_Length, max_length),
              LINK(LINK_FLAG, Max_Length_Set, max_length_set)}, TakeMaxLength,
     "  -l [length]   Maximal Length (Starting address + Length -1 is Max Address)\n"
     "                File will be filled with Pattern until Max Address is reached\n"},
    {'m', 1, {LINK(LINK_NUMBER, Minimum_Block_Size, block_size),
              LINK(LINK_FLAG, Minimum_Block_Size_Set, block_size_set)}, TakeBlockSize,
     "  -m [size]     Minimum Block Size\n"
     "                File Size Dimension will be a multiple of Minimum block size\n"
     "                File will be filled with Pattern\n"
     "                Length must be a power of 2 in hexadecimal [see -l option]\n"
     "                Attention this option is STRONGER than Maximal Length  \n"},
    {'p', 1, {LINK(LINK_NUMBER, Pad_Byte, pad_byte)}, TakeValues,
     "  -p [value]    Pad-byte value in hex (default: %x)\n"},
    {'r', 2, {LINK(LINK_NUMBER, Check_Range_Start, range_start),
              LINK(LINK_NUMBER, Check_Range_End, range_end),
              LINK(LINK_FLAG, Check_Range_Set, range_set)}, TakeValues,
     "  -r [start] [end]\n"
     "                Range to compute checksum over (default is min and max addresses)\n"},
    {'s', 1, {LINK(LINK_NUMBER, Starting_Address, start_address),
              LINK(LINK_FLAG, Starting_Address_Set, start_set)}, TakeValues,
     "  -s [address]  Starting address in hex for binary file (default: 0)\n"
     "                ex.: if the first record is :nn010000ddddd...\n"
     "                the data supposed to be stored at 0100 will start at 0000\n"
     "                in the binary file.\n"
     "                Specifying this starting address will put pad bytes in the\n"
     "                binary file so that the data supposed to be stored at 0100\n"
     "                will start at the same address in the binary file.\n"},
    {'t', 1, {LINK(LINK_NUMBER, Floor_Address, floor_address),
              LINK(LINK_FLAG, Floor_Address_Set, floor_set)}, TakeValues,
     "  -t [address]  Floor address in hex (Vorlaxe only)\n"},
    {'T', 1, {LINK(LINK_NUMBER, Ceiling_Address, ceiling_address),
              LINK(LINK_FLAG, Ceiling_Address_Set, ceiling_set)}, TakeValues,
     "  -T [address]  Ceiling address in hex (Vorlaxe only)\n"},
    {'v', 0, {LINK(LINK_FLAG, Verbose, verbose)}, TakeValues,
     "  -v            Verbose messages for debugging purposes\n"},
    {'w', 0, {LINK(LINK_FLAG, Swap_Wordwise, swap_wordwise)}, TakeValues,
     "  -w            Swap wordwise (low <-> high)\n"},
};
/* clang-format on */

/* The long options the core reads beside the letters. --strict is set
   before the parse from the caller's member, which the typed parse hands
   back as it was given. */
static constexpr OptionLink Long_Option_Links[] = {
    LINK(LINK_FLAG, Check_At_End, check_at_end),
    MakeLink<LINK_FLAG, bool, int>(offsetof(ConversionSettings, Strict),
                                   offsetof(vorlaxe_options, strict), false),
};

#undef LINK
#undef UNTYPED

/* A row that TakeValues reads needs a link for each value, and only flags
   past them. */
static constexpr bool RowsAreWellFormed()
{
    for (const OptionRow &row : Option_Rows)
        for (int i = 0; row.Parse == TakeValues && i < OPTION_LINKS_MAX; i++) {
            OptionLinkKind kind = row.Links[i].Kind;
            if (i < row.Values ? kind == LINK_NONE : kind != LINK_NONE && kind != LINK_FLAG)
                return false;
        }
    return true;
}
static_assert(RowsAreWellFormed(), "a row's links do not match how it takes its values");

/* ------------------------------------------------------------------------
 * The usage text, made from the rows when the core is compiled
 * ---------------------------------------------------------------------- */

static constexpr char Usage_Head[] = "\n"
                                     "usage: %s [OPTIONS] filename\n"
                                     "Options:\n";
static constexpr char Usage_Tail[] = "\n";

static constexpr size_t TextLength(const char *text)
{
    size_t length = 0;
    while (text[length])
        length++;
    return length;
}

static constexpr size_t UsageFormatSize()
{
    size_t size = TextLength(Usage_Head) + TextLength(Usage_Tail) + 1;
    for (const OptionRow &row : Option_Rows)
        size += TextLength(row.Usage);
    return size;
}

struct UsageFormatText {
    char Text[UsageFormatSize()];
};

static constexpr UsageFormatText MakeUsageFormat()
{
    UsageFormatText format = {};
    size_t at = 0;
    auto append = [&format, &at](const char *text) {
        while (*text)
            format.Text[at++] = *text++;
    };
    append(Usage_Head);
    for (const OptionRow &row : Option_Rows)
        append(row.Usage);
    append(Usage_Tail);
    return format;
}

/* A printf format with two arguments: the program name and the current pad
   value. */
static constexpr UsageFormatText Usage_Format = MakeUsageFormat();

void Usage(MessageStreams *m, const ConversionSettings *settings)
{
    FatalError(m, VORLAXE_E_USAGE, Usage_Format.Text, "Vorlaxe", settings->Pad_Byte);
}

void WriteUsageText(FILE *stream)
{
    /* The format's own two arguments, as Usage gives them before any -p. */
    fprintf(stream, Usage_Format.Text, "Vorlaxe", 0xFFu);
}

/* ------------------------------------------------------------------------
 * The parse
 * ---------------------------------------------------------------------- */

static const OptionRow *FindOptionRow(char letter)
{
    for (const OptionRow &row : Option_Rows)
        if (row.Letter == letter)
            return &row;
    return nullptr;
}

/* One option at index (its letter known to follow a '-'); returns how many
   value arguments it consumed. Anything unknown is the usage text. */
static int ParseOption(MessageStreams *m, ConversionSettings *settings, char letter, int argc,
                       char **argv, int index)
{
    const OptionRow *row = FindOptionRow(letter);
    if (!row)
        Usage(m, settings);
    row->Parse(m, settings, row, argc, argv, index);
    return row->Values;
}

int OptionValueCount(char letter)
{
    const OptionRow *row = FindOptionRow(letter);
    return row ? row->Values : -1;
}

const OptionRow *OptionRows(size_t *count)
{
    *count = sizeof Option_Rows / sizeof Option_Rows[0];
    return Option_Rows;
}

const OptionLink *LongOptionLinks(size_t *count)
{
    *count = sizeof Long_Option_Links / sizeof Long_Option_Links[0];
    return Long_Option_Links;
}

/* ------------------------------------------------------------------------
 * The typed options
 * ---------------------------------------------------------------------- */

static void MemberToField(const OptionLink &link, const vorlaxe_options *o, ConversionSettings *s)
{
    switch (link.Kind) {
    case LINK_NONE:
        break;
    case LINK_NUMBER:
        *FieldAt<uint32_t>(s, link.Field) = *FieldAt<uint32_t>(o, link.Member);
        break;
    case LINK_FLAG:
        *FieldAt<bool>(s, link.Field) = *FieldAt<int>(o, link.Member) != 0;
        break;
    case LINK_METHOD:
        *FieldAt<int32_t>(s, link.Field) = *FieldAt<int32_t>(o, link.Member);
        break;
    case LINK_ENDIAN:
        *FieldAt<int>(s, link.Field) = *FieldAt<int>(o, link.Member) ? 1 : 0;
        break;
    }
}

static void FieldToMember(const OptionLink &link, const ConversionSettings *s, vorlaxe_options *o)
{
    switch (link.Kind) {
    case LINK_NONE:
        break;
    case LINK_NUMBER:
        *FieldAt<uint32_t>(o, link.Member) = *FieldAt<uint32_t>(s, link.Field);
        break;
    case LINK_FLAG:
        *FieldAt<int>(o, link.Member) = *FieldAt<bool>(s, link.Field);
        break;
    case LINK_METHOD:
        *FieldAt<int32_t>(o, link.Member) = *FieldAt<int32_t>(s, link.Field);
        break;
    case LINK_ENDIAN:
        *FieldAt<int>(o, link.Member) = *FieldAt<int>(s, link.Field);
        break;
    }
}

void SettingsFromTyped(const vorlaxe_options *options, ConversionSettings *settings)
{
    for (const OptionRow &row : Option_Rows)
        for (const OptionLink &link : row.Links)
            if (link.Kind != LINK_NONE && link.Member != NO_MEMBER)
                MemberToField(link, options, settings);
    for (const OptionLink &link : Long_Option_Links)
        MemberToField(link, options, settings);
}

void TypedFromSettings(const ConversionSettings *settings, vorlaxe_options *options)
{
    for (const OptionRow &row : Option_Rows)
        for (const OptionLink &link : row.Links)
            if (link.Kind != LINK_NONE && link.Member != NO_MEMBER && link.Written_Back)
                FieldToMember(link, settings, options);
    for (const OptionLink &link : Long_Option_Links)
        if (link.Written_Back)
            FieldToMember(link, settings, options);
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
