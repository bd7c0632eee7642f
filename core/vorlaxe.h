/*
 * vorlaxe.h - the conversion core as a library: one Intel HEX buffer in, the
 * binary image and the run's messages out. No file is touched and nothing
 * ends the process; every call starts from the process-start settings, so
 * options of one call never leak into the next. Usable from C (C89 on) and
 * C++.
 *
 *     vorlaxe_result r;
 *     const char *args[] = {"-p", "00"};
 *     vorlaxe_convert_buffer(hex, hex_size, 2, args, &r);
 *     if (r.status == 0) fwrite(r.image, 1, r.image_size, out);
 *     fputs(r.err_text, stderr);
 *     vorlaxe_free_result(&r);
 *
 * Threads. Every function may be called from any number of threads at
 * once, each call on a result of its own. Calls share no state: each run
 * has its own context, session, options, messages and result, so no call
 * waits for another and none sees another's options or output. What they
 * share is the processors. A large input is read, and a large image's CRC
 * computed, by worker threads, and the workers of all calls in the process
 * draw on one budget: the processors the process may run on (its affinity
 * set; one in WebAssembly). A call starts a worker only while fewer workers
 * than that run in the whole process, and otherwise does that worker's part
 * on its own thread. So calls side by side never crowd the processors with
 * more threads than they have and never block each other; each gives what
 * it would give alone, only sooner or later. A result belongs to the thread
 * that holds it: two threads must not fill or free the same one at once.
 */
#ifndef VORLAXE_H
#define VORLAXE_H

#include <stddef.h>
#include <stdint.h>

/* VORLAXE_VERSION_MAJOR, _MINOR, _RELEASE, _NUMBER (20500 for 2.5.0) and
   VORLAXE_VERSION_STRING ("2.5.0"): the version of this header. */
#include "vorlaxe_version.h"

/* VORLAXE_API marks each function of the library: the shared library
   exports exactly these (cmake/library.cmake reads the list from this
   header), and with GCC and Clang they keep default visibility in a build
   with -fvisibility=hidden too. For a Windows DLL (none is built today)
   define VORLAXE_DLL_EXPORT while building it and VORLAXE_DLL_IMPORT in a
   program that uses it; a program linked with the static library defines
   neither. A build may also define VORLAXE_API itself. */
#ifndef VORLAXE_API
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(VORLAXE_DLL_EXPORT)
#define VORLAXE_API __declspec(dllexport)
#elif defined(VORLAXE_DLL_IMPORT)
#define VORLAXE_API __declspec(dllimport)
#else
#define VORLAXE_API
#endif
#elif defined(__GNUC__) && __GNUC__ >= 4
#define VORLAXE_API __attribute__((visibility("default")))
#else
#define VORLAXE_API
#endif
#endif

/* The init macros below list each member of their struct with its value
   (VORLAXE_OPTIONS_DEFAULTS, VORLAXE_CONVERSION_DEFAULTS). C99 and C++20
   get them as designated initialisers, each value at its member's name;
   C89 and older C++ get the same values in the same order, by position.
   The core is C++20, whose designated initialisers must follow the
   struct's order, so a list out of order does not build. */
#if (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L) ||                                  \
    (defined(__cplusplus) && __cplusplus >= 202002L)
#define VORLAXE_INIT_MEMBER_(member, value) .member = (value),
#else
#define VORLAXE_INIT_MEMBER_(member, value) (value),
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vorlaxe_result {
    int status;           /* the console tool's exit status for the same bytes as a file */
    unsigned char *image; /* the bytes the output file would hold (image and block fill);
                             NULL exactly when the tool would leave no output file;
                             non-NULL with image_size 0 when it would leave an empty one */
    size_t image_size;
    char *out_text; /* everything the run wrote to standard output, NUL-terminated */
    char *err_text; /* everything it wrote to standard error, NUL-terminated */
} vorlaxe_result;

/* Converts hex_size bytes of Intel HEX as the console tool converts a file
   named app.hex holding them, run with -b and the argc option arguments of
   argv (options only: no program name, no file name; argv may be NULL when
   argc is 0). Fills every field of *result (which need not be initialised)
   and returns result->status. Calls from several threads run side by side
   (see Threads above). */
VORLAXE_API int vorlaxe_convert_buffer(const unsigned char *hex, size_t hex_size, int argc,
                                       const char *const *argv, vorlaxe_result *result);

/* Releases what a conversion put into *result and zeroes it; harmless on a
   zeroed or already released result. */
VORLAXE_API void vorlaxe_free_result(vorlaxe_result *result);

/* The core's version as its banner names it, the major and minor number:
   "2.5". */
VORLAXE_API const char *vorlaxe_version(void);

/* The library's version as a number: the VORLAXE_VERSION_NUMBER it was
   built with (20500 for 2.5.0). A program that compares it with the
   header's sees whether the library it runs with is older than the header
   it was compiled against. */
VORLAXE_API unsigned vorlaxe_version_number(void);

/* ------------------------------------------------------------------------
 * The typed call: the options as a struct, and a result that holds what
 * the run knows (the image's address, its map, the stored value and every
 * message as a diagnostic with a code).
 *
 *     vorlaxe_options o = VORLAXE_OPTIONS_INIT;
 *     o.pad_byte = 0x00;
 *     vorlaxe_conversion c = VORLAXE_CONVERSION_INIT;
 *     if (vorlaxe_convert(hex, hex_size, &o, &c) == 0)
 *         flash(c.base_address, c.image, c.image_size);
 *     for (size_t i = 0; i < c.diagnostic_count; i++)
 *         report(c.diagnostics[i].code, c.diagnostics[i].line, c.diagnostics[i].text);
 *     vorlaxe_free_conversion(&c);
 *
 * Growth. Both structs begin with their size, which the init macros (and
 * functions) set to the size the caller was compiled with. A later library
 * reads and writes only the members that size covers and takes the
 * defaults for the rest, so a caller built against this header keeps
 * working when members are added at the end; members are never removed or
 * reordered. Plain structs rather than opaque objects with accessors: the
 * options are a handful of numbers a caller sets in one go (like the
 * preferences struct of the well-known frame compressors, with its init
 * macro), the result is read field by field from C and from WebAssembly,
 * and neither needs an allocation of its own. The element types of the
 * arrays (vorlaxe_range, vorlaxe_diagnostic) keep their layout for good:
 * new facts about a range or a diagnostic would come in a new array.
 * ---------------------------------------------------------------------- */

/* The letter options of the console tool, as values. -b and -e have no
   meaning without files; -d is a refusal (the list of check methods). */
typedef struct vorlaxe_options {
    size_t size;              /* sizeof (vorlaxe_options) as the caller saw it */
    uint32_t pad_byte;        /* -p: 0xFF; the image gets its low 8 bits */
    int block_size_set;       /* -m: output rounded up to a multiple of */
    uint32_t block_size;      /*     block_size (not 0); 0x1000 */
    int floor_set;            /* -t: records below floor_address discarded */
    uint32_t floor_address;   /*     0 */
    int ceiling_set;          /* -T: records ending above it discarded */
    uint32_t ceiling_address; /*     0xFFFFFFFF */
    int start_set;            /* -s: the image starts at start_address */
    uint32_t start_address;   /*     0 */
    int max_length_set;       /* -l: the image is max_length bytes */
    uint32_t max_length;      /*     at most 0x800000 */
    int word_addresses;       /* -a: record addresses count 16-bit words */
    int verify_checksums;     /* -c: record checksums verified */
    int verbose;              /* -v: pass-1 trace diagnostics */
    int swap_wordwise;        /* -w: each byte at its offset XOR 1 */
    int big_endian;           /* -E 1: stored 16/32-bit values big-endian */
    int32_t check_method;     /* -k: 0 to 5 (or negative: none); 0 */
    int range_set;            /* -r: the checked range, inclusive */
    uint32_t range_start, range_end;
    int check_value_set;    /* -f: a check value goes to check_address */
    int force_value_set;    /* -F: force_value goes there instead */
    uint32_t check_address; /* -f / -F address */
    uint32_t force_value;
    uint32_t crc_poly;         /* -C: normal form without the top bit; 0x07 */
    uint32_t crc_init;         /*     0 */
    int crc_refin, crc_refout; /*     0, 0 */
    uint32_t crc_xorout;       /*     0 */
    /* Input offsets where the caller joined another file onto the input
       (ascending): no map range is joined across one, so each range lies
       in one file. May be NULL with count 0. */
    const uint64_t *file_starts;
    size_t file_start_count;
    /* Nonzero: no image map. Collecting it keeps a large input's passes on
       one thread. */
    int no_map;
    /* --crc-at-end: the check value of check_method goes into the last
       bytes of the image (its start and max_length when set; without
       max_length the image grows by the value's bytes, so it follows the
       last data byte) and is computed over every image byte before them.
       Not with check_value_set, force_value_set or range_set (refused as
       the usage text). 0 */
    int check_at_end;
    /* Nonzero: the console tool's --strict. Every record checked in full
       (checksum, fields, byte count, type), any image offset written by
       two records an error, and an error of any kind means no image
       (status 1; a fatal one status 2). vorlaxe_parse_options reads it
       too: values then read in full, no stray argument. 0 */
    int strict;
} vorlaxe_options;

/* Each member of vorlaxe_options with its default, in the struct's order:
   the one place the defaults are written. A member added at the end of the
   struct gets its row at the end here. */
#define VORLAXE_OPTIONS_DEFAULTS(X)                                                                \
    X(size, sizeof(vorlaxe_options))                                                               \
    X(pad_byte, 0xFF)                                                                              \
    X(block_size_set, 0)                                                                           \
    X(block_size, 0x1000)                                                                          \
    X(floor_set, 0)                                                                                \
    X(floor_address, 0)                                                                            \
    X(ceiling_set, 0)                                                                              \
    X(ceiling_address, 0xFFFFFFFFu)                                                                \
    X(start_set, 0)                                                                                \
    X(start_address, 0)                                                                            \
    X(max_length_set, 0)                                                                           \
    X(max_length, 0)                                                                               \
    X(word_addresses, 0)                                                                           \
    X(verify_checksums, 0)                                                                         \
    X(verbose, 0)                                                                                  \
    X(swap_wordwise, 0)                                                                            \
    X(big_endian, 0)                                                                               \
    X(check_method, 0)                                                                             \
    X(range_set, 0)                                                                                \
    X(range_start, 0)                                                                              \
    X(range_end, 0)                                                                                \
    X(check_value_set, 0)                                                                          \
    X(force_value_set, 0)                                                                          \
    X(check_address, 0)                                                                            \
    X(force_value, 0)                                                                              \
    X(crc_poly, 0x07)                                                                              \
    X(crc_init, 0)                                                                                 \
    X(crc_refin, 0)                                                                                \
    X(crc_refout, 0)                                                                               \
    X(crc_xorout, 0)                                                                               \
    X(file_starts, NULL)                                                                           \
    X(file_start_count, 0)                                                                         \
    X(no_map, 0)                                                                                   \
    X(check_at_end, 0)                                                                             \
    X(strict, 0)

#define VORLAXE_OPTIONS_INIT                                                                       \
    {                                                                                              \
        VORLAXE_OPTIONS_DEFAULTS(VORLAXE_INIT_MEMBER_)                                             \
    }

/* Sets *options to VORLAXE_OPTIONS_INIT (for callers without the macro). */
VORLAXE_API void vorlaxe_options_init(vorlaxe_options *options);

enum vorlaxe_range_kind {
    VORLAXE_RANGE_DATA = 0,    /* bytes placed by data records (neighbours joined) */
    VORLAXE_RANGE_OVERLAP = 1, /* a placed record that wrote over earlier data */
    VORLAXE_RANGE_SKIPPED = 2  /* a data record outside the image, not placed */
};

/* One range of the image map. Offsets are of the start of the record's
   line in the input (of its 1023-character piece for a longer line). */
typedef struct vorlaxe_range {
    uint32_t first;        /* first address (absolute, not an image offset) */
    uint32_t last;         /* last address, inclusive */
    uint32_t kind;         /* vorlaxe_range_kind */
    uint32_t file;         /* the input it lies in: its index in a merge; 0 else */
    int64_t line;          /* input line of the range's first record */
    int64_t first_offset;  /* input offset of its first record */
    int64_t last_offset;   /* ... and of its last (joined ranges) */
    int64_t earlier_first; /* overlap: the data range the overwritten bytes */
    int64_t earlier_last;  /* belonged to, its first and last record; -1 else */
} vorlaxe_range;

enum vorlaxe_severity {
    VORLAXE_TRACE = 0,   /* -v: what pass 1 read */
    VORLAXE_WARNING = 1, /* the run goes on; the status stays 0 */
    VORLAXE_ERROR = 2,   /* the image is written (strict: none), the status is 1 */
    VORLAXE_FATAL = 3    /* the run ends: no image, status 1 (strict: 2) */
};

/* The code of each message; stable: a code keeps its number and meaning.
   The severity of each code is fixed (vorlaxe_code_severity), and so is
   its name (vorlaxe_code_name). Every code lies between 1 and 999. */
enum vorlaxe_code {
    /* Fatal: options */
    VORLAXE_E_USAGE = 1,             /* the usage text (one diagnostic, many lines) */
    VORLAXE_E_CHECK_METHOD_LIST = 2, /* -d: the list of check methods */
    VORLAXE_E_OPTION_HEX = 3,        /* "GetHex: some error occurred ..." */
    VORLAXE_E_OPTION_DECIMAL = 4,    /* "GetBin: ..." */
    VORLAXE_E_OPTION_BOOLEAN = 5,    /* "GetBoolean: ..." */
    VORLAXE_E_CRC_PARAMETERS = 6,    /* -C without a CRC method: "See file CRC list.txt ..." */
    VORLAXE_E_MAX_LENGTH = 7,        /* -l above 800000: "Max_Length = %u" */
    /* Fatal: files and the run */
    VORLAXE_E_FILENAME_LENGTH = 8,    /* "filename length exceeds 260 characters." */
    VORLAXE_E_INPUT_UNOPENABLE = 9,   /* "Input file %s cannot be opened." */
    VORLAXE_E_OUTPUT_UNOPENABLE = 10, /* "Output file %s cannot be opened." */
    VORLAXE_E_SAME_FILE = 11,         /* "Input and output filenames (%s) are the same." */
    VORLAXE_E_FLOOR_CEILING = 12,     /* "Floor address %08X higher than Ceiling address %08X" */
    VORLAXE_E_IMAGE_PAST_TOP = 13,    /* -l from -s past FFFFFFFF */
    VORLAXE_E_START_ABOVE_DATA = 14,  /* -s more than one above the data */
    VORLAXE_E_OUT_OF_MEMORY = 15,     /* "Can't allocate memory." */
    VORLAXE_E_OUTPUT_WRITE = 16,      /* "Output file %s cannot be written." */
    VORLAXE_E_READ_ERROR = 17,        /* "Error occurred while reading from file" */
    VORLAXE_E_WORD_ADDRESS = 18,      /* -a: a word address whose byte offset needs 33 bits */
    VORLAXE_E_STDOUT_WRITE = 19,      /* --output=-: "Standard output cannot be written." */
    VORLAXE_E_STRAY_ARGUMENT = 20,    /* strict: "Argument %s is neither an option nor ..." */
    VORLAXE_E_UNKNOWN_CRC = 21,       /* --crc: "Unknown CRC %s; closest: %s, %s, %s." */
    VORLAXE_E_INPUT_CHANGED = 22,     /* "Input file %s changed while it was read." */
    /* Warnings: prompts (console tool without -b) */
    VORLAXE_W_INPUT_PROMPT = 30,  /* "Input file %s cannot be opened. Enter new filename: " */
    VORLAXE_W_OUTPUT_PROMPT = 31, /* "Output file %s cannot be opened. Enter new file name: " */
    /* Errors: the image is written, the status is 1 */
    VORLAXE_E_MALFORMED_LINE = 40,   /* "Error in line %d of hex file" */
    VORLAXE_E_MALFORMED_DATA = 41,   /* "ReadDataBytes: error in line %d of hex file" */
    VORLAXE_E_RECORD_CHECKSUM = 42,  /* -c: "Checksum error in record %d: should be %02X" */
    VORLAXE_E_CHECKSUM_SUMMARY = 43, /* -c: "Checksum error detected." */
    VORLAXE_E_IGNORED_SEGMENT = 44,  /* "Ignored extended segment address record %d" */
    VORLAXE_E_IGNORED_LINEAR = 45,   /* "Ignored extended linear address record %d" */
    VORLAXE_E_FORCE_NO_SIZE = 46,    /* "Forced value not stored: -k %d gives it no size ..." */
    VORLAXE_E_CHECK_NO_METHOD = 47,  /* "Check value not stored: -k %d selects no check ..." */
    VORLAXE_E_CHECK_OUTSIDE = 48,    /* "Force/Check address outside of memory range" */
    VORLAXE_E_FORCE_TOO_WIDE = 49,   /* "Forced value %X does not fit in %u bits (-k %d)" */
    VORLAXE_E_OVERLAP = 50,          /* strict: "Overlap at %08X-%08X: line %d writes over ..." */
    VORLAXE_E_UNKNOWN_TYPE = 51,     /* strict: "Unknown record type %02X in line %d ..." */
    VORLAXE_E_BYTE_DROPPED = 52,     /* strict, -w: "Data byte dropped in line %d: ..." */
    VORLAXE_E_COUNT_FOR_TYPE = 53,   /* strict: "Byte count %02X in line %d is wrong for ..." */
    VORLAXE_E_NO_DATA = 54,          /* strict: "No data records found in the input file." */
    VORLAXE_E_CHECK_OVER_DATA = 55,  /* --crc-at-end: data in the value's bytes, nothing stored */
    /* Warnings: the run goes on */
    VORLAXE_W_OVERLAP = 60,        /* "Overlapped record detected", one a byte */
    VORLAXE_W_RECORD_SKIPPED = 61, /* "Data record skipped at ..." */
    VORLAXE_W_EMPTY_RECORD = 62,   /* "0 byte length Data record ignored" */
    VORLAXE_W_UNKNOWN_TYPE = 63,   /* "Unknown record type" */
    VORLAXE_W_NO_DATA = 64,        /* "No data records found in the input file." */
    VORLAXE_W_BYTE_DROPPED = 65,   /* -w: "Data byte dropped in line %d: ..." */
    VORLAXE_W_OVERLAP_PAIR = 66,   /* merge: "Overlap at %08X-%08X: %s:%d writes over %s:%d." */
    /* Trace (-v) */
    VORLAXE_T_END_OF_FILE = 80,      /* "End of File record" */
    VORLAXE_T_SEGMENT = 81,          /* "Extended Segment Address record: %04X" */
    VORLAXE_T_START_SEGMENT = 82,    /* "Start Segment Address record: ignored" */
    VORLAXE_T_LINEAR = 83,           /* "Extended Linear Address record: %04X" */
    VORLAXE_T_START_LINEAR = 84,     /* "Start Linear Address record: ignored" */
    VORLAXE_T_UNKNOWN_TYPE = 85,     /* "Unknown record type: %d at %d" */
    VORLAXE_T_PHYSICAL_ADDRESS = 86, /* "Physical Address: %08X" */
    VORLAXE_T_BELOW_FLOOR = 87,      /* "Discard physical address less than %08X" */
    VORLAXE_T_ABOVE_CEILING = 88,    /* "Discard physical address more than %08X" */
    VORLAXE_T_HIGHEST = 89           /* "Highest_Address: %08X" */
};

/* One message line of the run: each line the console tool writes to
   standard error (the -v trace included) is one diagnostic, in order, so
   their texts joined are that stream. */
typedef struct vorlaxe_diagnostic {
    int32_t code;     /* vorlaxe_code */
    int32_t severity; /* vorlaxe_severity */
    int64_t line;     /* input line it concerns, from 1; 0: none */
    int64_t offset;   /* input offset of that line's start (or piece's); -1: none */
    int32_t has_address;
    uint32_t address; /* the address it concerns, when has_address */
    const char *text; /* exactly as the tool writes it, with its line break */
} vorlaxe_diagnostic;

enum vorlaxe_stored_kind {
    VORLAXE_STORED_NONE = 0,
    VORLAXE_STORED_CHECK = 1, /* -f: a check value computed over the range */
    VORLAXE_STORED_FORCED = 2 /* -F */
};

/* The entry point the input's last start record gives. */
enum vorlaxe_start_kind {
    VORLAXE_START_NONE = 0,    /* no start record, or the last one does not read in full */
    VORLAXE_START_SEGMENT = 1, /* type 03: start_segment and start_offset (CS:IP) */
    VORLAXE_START_LINEAR = 2   /* type 05: start_address */
};

/* What the typed call returns. The arrays hold at most a limit of entries
   (1048576 ranges, 65536 diagnostics); the totals count all, and the
   truncated flags say that some were not kept. */
typedef struct vorlaxe_conversion {
    size_t size;          /* sizeof (vorlaxe_conversion) as the caller saw it */
    int status;           /* as vorlaxe_convert_buffer's */
    int fatal;            /* the run ended on a fatal error (no image) */
    int usage_refusal;    /* ... and that error was the usage text */
    unsigned char *image; /* as vorlaxe_result's image */
    size_t image_size;
    char *out_text;           /* standard output's text */
    char *err_text;           /* standard error's text */
    uint32_t base_address;    /* the address of image byte 0 */
    int has_data;             /* data records were kept: the next two hold */
    uint32_t lowest_address;  /* lowest data address pass 1 found */
    uint32_t highest_address; /* highest */
    int32_t stored_kind;      /* vorlaxe_stored_kind: a value stored into the image */
    uint32_t stored_address;
    uint32_t stored_width; /* bits: 8, 16 or 32 */
    uint32_t stored_value; /* as stored, cut to its width */
    vorlaxe_range *ranges;
    size_t range_count;
    int ranges_truncated;
    vorlaxe_diagnostic *diagnostics;
    size_t diagnostic_count;
    uint64_t diagnostic_total;
    int diagnostics_truncated;
    void *internal; /* the library's: the diagnostics' texts */
    /* The entry point of the input's last start record, whatever the run's
       status (none when the run ended before pass 1 was through). Only a
       record read in full counts: a count of 04, its four bytes and its
       checksum as ten hex digits, and a right checksum, with or without
       -c; a last start record that is not one gives none, rather than
       letting an earlier one stand. */
    int32_t start_kind;     /* vorlaxe_start_kind */
    uint32_t start_segment; /* type 03: CS */
    uint32_t start_offset;  /*          IP */
    uint32_t start_address; /* type 05: the address; type 03: CS * 16 + IP */
    int64_t start_line;     /* the record's input line, from 1; 0: none */
    /* A merge's (vorlaxe_convert_inputs): the input each diagnostic is
       about, by its index, or -1 for one about none; diagnostic_count
       entries. NULL for a conversion of one input. */
    int32_t *diagnostic_files;
} vorlaxe_conversion;

/* Each member of vorlaxe_conversion with its value before a call, in the
   struct's order; a member added at the end gets its row at the end. */
#define VORLAXE_CONVERSION_DEFAULTS(X)                                                             \
    X(size, sizeof(vorlaxe_conversion))                                                            \
    X(status, 0)                                                                                   \
    X(fatal, 0)                                                                                    \
    X(usage_refusal, 0)                                                                            \
    X(image, NULL)                                                                                 \
    X(image_size, 0)                                                                               \
    X(out_text, NULL)                                                                              \
    X(err_text, NULL)                                                                              \
    X(base_address, 0)                                                                             \
    X(has_data, 0)                                                                                 \
    X(lowest_address, 0)                                                                           \
    X(highest_address, 0)                                                                          \
    X(stored_kind, 0)                                                                              \
    X(stored_address, 0)                                                                           \
    X(stored_width, 0)                                                                             \
    X(stored_value, 0)                                                                             \
    X(ranges, NULL)                                                                                \
    X(range_count, 0)                                                                              \
    X(ranges_truncated, 0)                                                                         \
    X(diagnostics, NULL)                                                                           \
    X(diagnostic_count, 0)                                                                         \
    X(diagnostic_total, 0)                                                                         \
    X(diagnostics_truncated, 0)                                                                    \
    X(internal, NULL)                                                                              \
    X(start_kind, 0)                                                                               \
    X(start_segment, 0)                                                                            \
    X(start_offset, 0)                                                                             \
    X(start_address, 0)                                                                            \
    X(start_line, 0)                                                                               \
    X(diagnostic_files, NULL)

#define VORLAXE_CONVERSION_INIT                                                                    \
    {                                                                                              \
        VORLAXE_CONVERSION_DEFAULTS(VORLAXE_INIT_MEMBER_)                                          \
    }

/* Reads the console tool's letter options (argc entries of argv, as
   vorlaxe_convert_buffer takes them), and its --crc=NAME (or --crc NAME)
   and --crc-at-end, into the members of *options that stand for them
   (options->size must be set; file_starts, file_start_count, no_map and
   strict are left as they are; a nonzero strict, where the size covers it,
   reads them as --strict does). Returns 0; or, where the tool would refuse
   them, 1 with *conversion filled as that refusal (status 1, or 2 under
   strict; the usage text or the value reader's message as its fatal
   diagnostic, an unknown CRC's message before the usage text; both texts
   as the tool writes them). conversion may be NULL; when it is not, its
   size must be set. */
VORLAXE_API int vorlaxe_parse_options(int argc, const char *const *argv, vorlaxe_options *options,
                                      vorlaxe_conversion *conversion);

/* Converts hex_size bytes as vorlaxe_convert_buffer does with the options
   options holds (NULL: the defaults). conversion->size must be set (the
   init macro); every other member is filled. Returns conversion->status.
   Calls from several threads run side by side (see Threads above). */
VORLAXE_API int vorlaxe_convert(const unsigned char *hex, size_t hex_size,
                                const vorlaxe_options *options, vorlaxe_conversion *conversion);

/* One input of a merge: its name and its bytes. */
typedef struct vorlaxe_input {
    const char *name; /* as the messages name it (not NULL); no file is opened */
    const unsigned char *hex;
    size_t hex_size;
} vorlaxe_input;

/* Converts count inputs (at least one) into one image, as the console
   tool's --merge does with files of these names: each input is read as if
   it were alone (its own address mode, segment and linear bases, word
   offset under -a, line numbers and input offsets), the image spans every
   input's data, and the options apply to the merged image as to one
   input's. Every message of the reader begins with its input's name and
   ": "; a byte written by two records, in one input or two, is one message
   per pair naming both places ("Overlap at S-E: B:N writes over A:M."), a
   warning, and an error under strict. Ranges (file) and diagnostics
   (diagnostic_files) name their input by index; no range joins two
   inputs, and an overlap range over another input's data has
   earlier_first and earlier_last -1. The entry point is the last start
   record of the last input that has one. Under -a each input's words
   land at twice their word address, counted from the merged image's
   lowest word. options->file_starts is not read. No inputs (inputs NULL
   or count 0) or an input without a name: the usage text (usage_refusal).
   Otherwise as vorlaxe_convert. */
VORLAXE_API int vorlaxe_convert_inputs(const vorlaxe_input *inputs, size_t count,
                                       const vorlaxe_options *options,
                                       vorlaxe_conversion *conversion);

/* Releases what a conversion holds and resets it to its init value (its
   size kept); harmless twice. */
VORLAXE_API void vorlaxe_free_conversion(vorlaxe_conversion *conversion);

/* The severity of a code; -1 for a number that is no code. */
VORLAXE_API int vorlaxe_code_severity(int code);

/* The name of a code: the name of its enumerator, "VORLAXE_E_READ_ERROR"
   for VORLAXE_E_READ_ERROR, as stable as its number (the --json report
   and the WebAssembly module give it beside the number). NULL for a number
   that is no code, where vorlaxe_code_severity gives -1. The text is
   constant and lives as long as the library. */
VORLAXE_API const char *vorlaxe_code_name(int code);

/* ------------------------------------------------------------------------
 * CRCs by name: the parameter sets of "CRC list.txt", under the names the
 * public catalogues of CRC parameters give them.
 *
 *     vorlaxe_options o = VORLAXE_OPTIONS_INIT;
 *     vorlaxe_options_set_crc(&o, "CRC-32");  (-k 4 -C 04C11DB7 FFFFFFFF t t FFFFFFFF)
 *     o.check_at_end = 1;
 * ---------------------------------------------------------------------- */

/* One parameter set; the layout is kept for good. */
typedef struct vorlaxe_crc {
    const char *name; /* "CRC-32/ISO-HDLC" */
    uint32_t width;   /* 8, 16 or 32 */
    uint32_t poly;    /* normal form, without the top bit */
    uint32_t init;
    int refin, refout;
    uint32_t xorout;
    uint32_t check;             /* the CRC of the ASCII bytes "123456789" */
    const char *const *aliases; /* its other names, ended by NULL */
} vorlaxe_crc;

/* The catalogue, in the list's order (static: it lives as long as the
   program); *count (not NULL) gets the number of rows. */
VORLAXE_API const vorlaxe_crc *vorlaxe_crc_catalogue(size_t *count);

/* The row whose name or other name is name, compared without case; NULL
   for none. */
VORLAXE_API const vorlaxe_crc *vorlaxe_crc_find(const char *name);

/* Sets check_method and the crc_ members of *options (options->size must
   be set) to the row's, as its -k ... -C ... arguments would; the other
   members stay. Returns 0; 1 for a name that is none of the catalogue
   (options unchanged). */
VORLAXE_API int vorlaxe_options_set_crc(vorlaxe_options *options, const char *name);

#ifdef __cplusplus
}
#endif

#endif
