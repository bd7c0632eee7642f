/*
 * make_inputs.cpp - writes the deterministic Intel HEX inputs of the
 * benchmark (bench/run.sh) into one folder.
 *
 *   bench_make_inputs FOLDER
 *
 * Every file is the same on every run and machine: the data bytes come from
 * a fixed-seed generator, so the peers' outputs can be compared byte for
 * byte and figures from different days describe the same work.
 *
 *   big.hex        64 MiB image at 08000000, 32-byte records, a type-04
 *                  record at every 64 KiB boundary, LF line ends
 *   big_crlf.hex   the same records with CR LF line ends
 *   huge.hex       400 MiB image at 08000000 in the same layout (1 GB of
 *                  text), whose image no longer fits the processor caches
 *   small.hex      1 MiB image at 0, same layout
 *   sparse.hex     two 16-byte records 128 MiB apart (a 128 MiB image that
 *                  is nearly all padding)
 *   plain4.hex     4 MiB image at 0, no byte is ever FF
 *   overlap4.hex   plain4.hex's records twice: every byte is written a
 *                  second time over a non-pad value, so the tool reports
 *                  one overlap per byte (4194304 messages)
 *
 * big.hex with one thing changed, for the options' timings (bench/options.sh):
 *
 *   big_wide.hex   big.hex's records at twice their distance from 08000000:
 *                  with the addresses taken as bytes, the 128 MiB image
 *                  that -a makes of big.hex (every other 32 bytes padding),
 *                  less the 32 bytes of padding -a adds at its end
 *   big_overlap_end.hex, big_overlap_mid.hex
 *                  two lines more before the type-04 record at 90 % (50 %)
 *                  of the image: a type-04 record back to 0800 and a copy
 *                  of the first data record, which writes the image's first
 *                  32 bytes again with the same values (big.hex's image,
 *                  and overlap messages)
 *   big_bad_end.hex, big_bad_mid.hex
 *                  a G in the record type of the first data record after
 *                  the type-04 record at 90 % (50 %) of the image (line
 *                  1887131, 1049090): a malformed line, whose 32 bytes
 *                  stay padding
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

/* ------------------------------------------------------------------------
 * Output
 * ---------------------------------------------------------------------- */

struct HexWriter {
    FILE *file;          /* the file being written */
    const char *eol;     /* "\n" or "\r\n" */
    unsigned spoil_line; /* the line (from 1) whose record type is unreadable, or 0 */
    unsigned lines;      /* the lines written so far */
};

static const char Hex_Digits[] = "0123456789ABCDEF";

static char *PutByte(char *at, unsigned value)
{
    at[0] = Hex_Digits[(value >> 4) & 0xF];
    at[1] = Hex_Digits[value & 0xF];
    return at + 2;
}

/* One record: count, 16-bit offset, type, data, checksum, line end. */
static void PutRecord(HexWriter *writer, unsigned offset, unsigned type, const uint8_t *data,
                      unsigned count)
{
    char line[600];
    char *at = line;
    *at++ = ':';
    unsigned sum = count + (offset >> 8) + (offset & 0xFF) + type;
    at = PutByte(at, count);
    at = PutByte(at, offset >> 8);
    at = PutByte(at, offset & 0xFF);
    at = PutByte(at, type);
    for (unsigned i = 0; i < count; i++) {
        at = PutByte(at, data[i]);
        sum += data[i];
    }
    at = PutByte(at, (0x100 - (sum & 0xFF)) & 0xFF);
    if (++writer->lines == writer->spoil_line)
        line[8] = 'G'; /* the record type's second digit */
    size_t eol_length = strlen(writer->eol);
    memcpy(at, writer->eol, eol_length);
    at += eol_length;
    fwrite(line, 1, (size_t)(at - line), writer->file);
}

static void PutUpperLinear(HexWriter *writer, uint32_t address)
{
    uint8_t value[2] = {(uint8_t)(address >> 24), (uint8_t)(address >> 16)};
    PutRecord(writer, 0, 4, value, 2);
}

static void PutEnd(HexWriter *writer) { PutRecord(writer, 0, 1, nullptr, 0); }

/* ------------------------------------------------------------------------
 * Data
 * ---------------------------------------------------------------------- */

/* xorshift64*: fast, and the same sequence everywhere. */
static uint64_t Random_State = 0x9E3779B97F4A7C15ull;

static uint8_t NextByte(void)
{
    Random_State ^= Random_State >> 12;
    Random_State ^= Random_State << 25;
    Random_State ^= Random_State >> 27;
    return (uint8_t)((Random_State * 0x2545F4914F6CDD1Dull) >> 56);
}

/* A dense image of length bytes at base in records of record_size bytes
   (with spread 2, each record at twice its distance from base, a record's
   worth of gap after each), with a type-04 record wherever the upper 16
   address bits change. With draw, the bytes are drawn into data first
   (none of them FF when no_pad is set, so a second write of it always
   counts as an overlap); without, the bytes already in data are written
   again. */
static void PutImage(HexWriter *writer, uint32_t base, uint32_t length, unsigned record_size,
                     bool draw, bool no_pad, uint8_t *data, uint32_t spread = 1)
{
    uint32_t upper = 0xFFFFFFFF;
    for (uint32_t done = 0; done < length; done += record_size) {
        uint32_t address = base + done * spread;
        if ((address >> 16) != upper) {
            upper = address >> 16;
            PutUpperLinear(writer, address);
        }
        uint8_t *bytes = data + done;
        for (unsigned i = 0; draw && i < record_size; i++) {
            uint8_t value = NextByte();
            bytes[i] = no_pad ? (uint8_t)(value % 0xFF) : value;
        }
        PutRecord(writer, address & 0xFFFF, 0, bytes, record_size);
    }
}

/* ------------------------------------------------------------------------
 * Files
 * ---------------------------------------------------------------------- */

static FILE *Create(const std::string &folder, const char *name)
{
    std::string path = folder + "/" + name;
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) {
        fprintf(stderr, "bench_make_inputs: cannot create %s\n", path.c_str());
        exit(1);
    }
    static char buffer[1 << 20];
    setvbuf(file, buffer, _IOFBF, sizeof buffer);
    return file;
}

static void Close(FILE *file, const char *name)
{
    if (ferror(file) || fclose(file) != 0) {
        fprintf(stderr, "bench_make_inputs: cannot write %s\n", name);
        exit(1);
    }
}

enum { MIB = 1 << 20, SEGMENT = 1 << 16 };

/* big.hex's records, whose bytes are in data: with overlap, two lines
   more before the type-04 record of the image's 64 KiB segment at; with
   spoil_line, that line malformed. */
static void PutBigVariant(const std::string &folder, const char *name, uint8_t *data, uint32_t at,
                          bool overlap, unsigned spoil_line)
{
    HexWriter writer = {Create(folder, name), "\n", spoil_line, 0};
    PutImage(&writer, 0x08000000, at * SEGMENT, 32, false, false, data);
    if (overlap) {
        PutUpperLinear(&writer, 0x08000000);
        PutRecord(&writer, 0, 0, data, 32);
    }
    PutImage(&writer, 0x08000000 + at * SEGMENT, 64 * MIB - at * SEGMENT, 32, false, false,
             data + at * SEGMENT);
    PutEnd(&writer);
    Close(writer.file, name);
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: bench_make_inputs FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    uint8_t *data = (uint8_t *)malloc(64 * MIB);
    if (!data) {
        fprintf(stderr, "bench_make_inputs: out of memory\n");
        return 1;
    }

    /* The two big files share their bytes: only the line ends differ. */
    const char *ends[2] = {"\n", "\r\n"};
    const char *big_names[2] = {"big.hex", "big_crlf.hex"};
    for (int i = 0; i < 2; i++) {
        Random_State = 0x9E3779B97F4A7C15ull;
        HexWriter writer = {Create(folder, big_names[i]), ends[i], 0, 0};
        PutImage(&writer, 0x08000000, 64 * MIB, 32, true, false, data);
        PutEnd(&writer);
        Close(writer.file, big_names[i]);
    }

    /* Segment k's type-04 record is line k * 2049 + 1 (one type-04 and
       2048 data records a segment); the data record after it is spoilt.
       Segment 921 of 1024 is at 90 %, some 16 MB before the input's end. */
    const uint32_t end = 921, middle = 512;
    PutBigVariant(folder, "big_overlap_end.hex", data, end, true, 0);
    PutBigVariant(folder, "big_overlap_mid.hex", data, middle, true, 0);
    PutBigVariant(folder, "big_bad_end.hex", data, end, false, end * 2049 + 2);
    PutBigVariant(folder, "big_bad_mid.hex", data, middle, false, middle * 2049 + 2);

    HexWriter wide = {Create(folder, "big_wide.hex"), "\n", 0, 0};
    PutImage(&wide, 0x08000000, 64 * MIB, 32, false, false, data, 2);
    PutEnd(&wide);
    Close(wide.file, "big_wide.hex");

    HexWriter small = {Create(folder, "small.hex"), "\n", 0, 0};
    PutImage(&small, 0, 1 * MIB, 32, true, false, data);
    PutEnd(&small);
    Close(small.file, "small.hex");

    HexWriter sparse = {Create(folder, "sparse.hex"), "\n", 0, 0};
    PutImage(&sparse, 0, 16, 16, true, false, data);
    PutImage(&sparse, 0x08000000, 16, 16, true, false, data);
    PutEnd(&sparse);
    Close(sparse.file, "sparse.hex");

    HexWriter plain = {Create(folder, "plain4.hex"), "\n", 0, 0};
    Random_State = 0x2545F4914F6CDD1Dull;
    PutImage(&plain, 0, 4 * MIB, 32, true, true, data);
    PutEnd(&plain);
    Close(plain.file, "plain4.hex");

    HexWriter overlap = {Create(folder, "overlap4.hex"), "\n", 0, 0};
    PutImage(&overlap, 0, 4 * MIB, 32, false, false, data);
    PutImage(&overlap, 0, 4 * MIB, 32, false, false, data);
    PutEnd(&overlap);
    Close(overlap.file, "overlap4.hex");

    /* Drawn 64 MiB at a time: PutImage starts each piece with the type-04
       record the 64 KiB boundary there asks for anyway. */
    HexWriter huge = {Create(folder, "huge.hex"), "\n", 0, 0};
    for (uint32_t done = 0; done < 400 * MIB; done += 64 * MIB) {
        uint32_t piece = 400 * MIB - done < 64 * MIB ? 400 * MIB - done : 64 * MIB;
        PutImage(&huge, 0x08000000 + done, piece, 32, true, false, data);
    }
    PutEnd(&huge);
    Close(huge.file, "huge.hex");

    free(data);
    return 0;
}
