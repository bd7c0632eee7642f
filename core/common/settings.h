/*
 * settings.h - the records a conversion run works with.
 *
 * ConversionSettings holds what the command options control; ConversionState
 * holds the working state of one run. Both are plain data that belong to a
 * run (its context, run.h) and are handed to every step; the core keeps
 * neither anywhere else. The options are read-only once parsed: what the run
 * derives from them (the image start, the check range cut to the image, the
 * image length) lives in its state.
 *
 * A later run in the same process sees some of what an earlier one left (the
 * window program calls the core again and again): the options, with the check
 * range and the image length as that run left them, and whether a checksum
 * error was ever reported. That is a ConversionSession, which the front end
 * owns and hands to each run.
 *
 * All addresses and lengths are unsigned 32-bit with wrap-around arithmetic.
 */
#ifndef VORLAXE_SETTINGS_H
#define VORLAXE_SETTINGS_H

#include <cstdint>
#include <cstdio>

/* Names of 260 characters or more are refused before they are copied. */
enum { FILENAME_LIMIT = 260 };
/* Longest extension of the output name, without the dot. */
enum { EXTENSION_MAX = 16 };
/* Bytes of the longest accepted name: 259 characters, each up to four
   bytes where names are UTF-8 (the limit counts characters there). */
enum { FILENAME_NAME_BYTES = 4 * (FILENAME_LIMIT - 1) };
/* Longest output name: the name, a dot, the extension, a terminator. */
enum { FILENAME_BUFFER_SIZE = FILENAME_NAME_BYTES + 1 + EXTENSION_MAX + 1 };
/* -l accepts at most this image length. */
enum : uint32_t { MAX_LENGTH_LIMIT = 0x800000 };

struct ConversionSettings {
    uint32_t Pad_Byte; /* fill value; image gets its low 8 bits, overlap test uses all 32. 0xFF */
    uint32_t Minimum_Block_Size; /* output rounded up to a multiple of it when _Set. 0x1000 */
    bool Minimum_Block_Size_Set;
    uint32_t Floor_Address; /* pass 1 discards data records below it. 0 */
    bool Floor_Address_Set;
    uint32_t Ceiling_Address; /* pass 1 discards data records ending above it. 0xFFFFFFFF */
    bool Ceiling_Address_Set;
    uint32_t Starting_Address; /* -s, the image start asked for; 0 at every parse */
    bool Starting_Address_Set;
    uint32_t Max_Length; /* the image length of -l (or as the last run left it); read while _Set */
    bool Max_Length_Set; /* the image length is Max_Length, not computed from the records */
    bool Address_Alignment_Word;       /* record addresses count 16-bit words */
    bool Batch_Mode;                   /* unopenable files end the run instead of prompting */
    bool Verify_Checksums;             /* record checksums are verified and reported */
    bool Verbose;                      /* pass-1 trace messages */
    bool Swap_Wordwise;                /* each byte stored at its offset XOR 1 */
    char Extension[EXTENSION_MAX + 1]; /* output extension without the dot; "bin" at every run */
    int Endian;                 /* 0 little-endian, 1 big-endian for stored 16/32-bit values */
    int32_t Check_Method;       /* 0..5 check method; for a forced value its size; negative: none */
    uint32_t Check_Range_Start; /* first address of the checked range (inclusive) */
    uint32_t Check_Range_End;   /* last address of the checked range (inclusive) */
    bool Check_Range_Set;
    uint32_t Check_Address; /* where the check or forced value goes; -f and -F, later wins */
    bool Check_Address_Set; /* a check value is to be computed (-f) */
    uint32_t Force_Value;   /* value to force (-F) */
    bool Force_Value_Set;   /* takes precedence over Check_Address_Set */
    uint32_t Crc_Poly;      /* normal form, without the top bit. 0x07 */
    uint32_t Crc_Init;      /* initial register, normal form. 0 */
    bool Crc_RefIn;         /* input bytes reflected */
    bool Crc_RefOut;        /* final register reflected before XorOut */
    uint32_t Crc_XorOut;    /* XORed into the final register. 0 */
    /* --crc-at-end: the check value in the last bytes of the image (grown
       by them when no -l gives its length), over the bytes before them;
       never with Check_Address_Set, Force_Value_Set or Check_Range_Set */
    bool Check_At_End;
    /* --strict (the console tool's and the typed call's, no letter): set
       before the parse, which it makes read values in full; records
       checked in full, an offset written twice an error, no image after
       any error. Implies Batch_Mode and Verify_Checksums. */
    bool Strict;
};

struct ConversionState {
    char Filename[FILENAME_BUFFER_SIZE]; /* input name, rewritten in place into the output name */
    FILE *Input_File;                    /* opened per run, closed at its end; null outside a run */
    FILE *Output_File;                   /* opened per run, closed at its end; null outside a run */
    bool Output_Created; /* this run prepared its output (a temporary file, discarded on failure) */
    uint32_t Starting_Address; /* the image start, from Allocate_Memory_and_Rewind on */
    uint32_t Lowest_Address;   /* pass 1: lowest data address; then the first image address */
    uint32_t Highest_Address;  /* pass 1: highest data address; then the last image address */
    uint32_t Records_Start;    /* Lowest_Address as pass 1 found it, for the summary */
    uint32_t Max_Length;       /* image length in bytes; 0 means no image */
    uint8_t *Memory_Block;     /* the image; byte i is address Lowest_Address + i; null outside */
    /* The range the check step uses: the -r range (or the whole image) cut
       to the image. */
    uint32_t Check_Range_Start, Check_Range_End;
    bool Checksum_Error;       /* a record checksum error was reported in this session */
    uint32_t Block_Pad_Length; /* pad bytes appended for -m */
};

/* What a run leaves for the next one in the same process: the front end
   owns it (the window program keeps one with its window) and hands it to
   every run; the library starts each call from a fresh one. */
struct ConversionSession {
    /* What the next run's option parse starts from: the options so far,
       with the check range the check step used and the image length as
       the run left it (grown by a block fill). */
    ConversionSettings Settings;
    bool Checksum_Error; /* never cleared */
};

/* The process-start values of the options. */
void InitConversionSettings(ConversionSettings *settings);
/* A session no run has used yet. */
void InitConversionSession(ConversionSession *session);

#endif
