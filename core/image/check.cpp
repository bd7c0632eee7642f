/*
 * check.cpp - the check step of a run: a forced value (-F) or a check value
 * (-f: 8/16-bit checksums, CRC-8/16/32 with the -C parameters) stored into
 * the memory image, and the CRC machinery behind it (bit reversal, table
 * builder, byte-wise reference loop and the sliced loop used for real runs,
 * which takes a large image in parts on every processor).
 */
#include "check.h"

#include <cassert>

#include <cstdlib>

#include "console.h"
#include "platform.h"
#include "settings.h"

/* ------------------------------------------------------------------------
 * Bit reversal
 * ---------------------------------------------------------------------- */

struct ReflectTable {
    uint8_t Entry[256]; /* Entry[i]: i with bits 0..7 in reverse order */
};

static constexpr ReflectTable MakeReflectTable(void)
{
    ReflectTable table = {};
    for (int i = 0; i < 256; i++) {
        int reflected = 0;
        for (int bit = 0; bit < 8; bit++)
            if (i & (1 << bit))
                reflected |= 0x80 >> bit;
        table.Entry[i] = (uint8_t)reflected;
    }
    return table;
}

static constexpr ReflectTable Reflect_Table = MakeReflectTable();

uint8_t Reflect8(uint8_t value) { return Reflect_Table.Entry[value]; }

uint16_t Reflect16(uint32_t value)
{
    return (uint16_t)((Reflect8((uint8_t)value) << 8) | Reflect8((uint8_t)(value >> 8)));
}

uint32_t Reflect32(uint32_t value)
{
    return ((uint32_t)Reflect8((uint8_t)value) << 24) |
           ((uint32_t)Reflect8((uint8_t)(value >> 8)) << 16) |
           ((uint32_t)Reflect8((uint8_t)(value >> 16)) << 8) | Reflect8((uint8_t)(value >> 24));
}

/* The reversal that matches the CRC width. */
static uint32_t ReflectWidth(int width, uint32_t value)
{
    if (width == 8)
        return Reflect8((uint8_t)value);
    if (width == 16)
        return Reflect16(value);
    return Reflect32(value);
}

static uint32_t WidthMask(int width) { return width == 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

/* ------------------------------------------------------------------------
 * CRC table and the byte-wise reference loop
 * ---------------------------------------------------------------------- */

/* One builder for all six width/direction combinations: they differ only in
   the start value and the bit tested. */
void BuildCrcTable(CrcTable *table, int width, CrcDirection direction, uint32_t poly)
{
    uint32_t mask = WidthMask(width);
    uint32_t top = 1u << (width - 1);
    poly &= mask;
    table->Width = width;
    table->Direction = direction;
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t v;
        if (direction == CRC_REFLECTED) {
            v = i;
            for (int bit = 0; bit < 8; bit++)
                v = (v & 1) ? (v >> 1) ^ poly : v >> 1;
        } else {
            v = i << (width - 8);
            for (int bit = 0; bit < 8; bit++)
                v = ((v & top) ? (v << 1) ^ poly : v << 1) & mask;
        }
        table->Entry[i] = v;
    }
}

uint32_t CrcBytewise(const CrcTable *table, uint32_t reg, const uint8_t *data, uint64_t count)
{
    const int width = table->Width;
    const uint32_t mask = WidthMask(width);
    for (uint64_t i = 0; i < count; i++) {
        if (table->Direction == CRC_REFLECTED)
            reg = (reg >> 8) ^ table->Entry[(reg ^ data[i]) & 0xFF];
        else
            reg = ((reg << 8) ^ table->Entry[((reg >> (width - 8)) ^ data[i]) & 0xFF]) & mask;
    }
    return reg;
}

/* ------------------------------------------------------------------------
 * Sliced CRC
 *
 * A whole image can be checked (tens of MiB), so real runs take sixteen
 * bytes per step: the lookups of one step do not depend on each other, only
 * on the register of the step before. The tables are 32 bits wide for every
 * width: a normal CRC of width W runs as a normal CRC of width 32 with
 * everything shifted up by 32 - W, which gives the same bits; a reflected
 * register simply stays below 2^W. Slice k holds the register change of a
 * byte followed by k zero bytes, derived from the reference table, so both
 * loops agree by construction.
 * ---------------------------------------------------------------------- */

enum { CRC_SLICES = 16 };

struct CrcSliceTables {
    uint32_t Entry[CRC_SLICES][256]; /* Entry[k][i]: byte i followed by k zero bytes */
};

/* Rebuilt for every computation, from the reference table. */
static void DeriveSliceTables(CrcSliceTables *s, const CrcTable *table)
{
    CrcDirection direction = table->Direction;
    int shift = direction == CRC_NORMAL ? 32 - table->Width : 0;
    for (uint32_t i = 0; i < 256; i++)
        s->Entry[0][i] = table->Entry[i] << shift;
    for (int k = 1; k < CRC_SLICES; k++) {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t v = s->Entry[k - 1][i];
            if (direction == CRC_REFLECTED)
                s->Entry[k][i] = (v >> 8) ^ s->Entry[0][v & 0xFF];
            else
                s->Entry[k][i] = (v << 8) ^ s->Entry[0][v >> 24];
        }
    }
}

static uint32_t Load32Little(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static uint32_t Load32Big(const uint8_t *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

/* Four bytes of a step, the first of them followed by base + 3 more bytes
   of the step. Reflected: the first byte is the low byte of the word. */
static inline uint32_t SliceReflected(const CrcSliceTables *s, uint32_t word, int base)
{
    const uint32_t(*t)[256] = s->Entry;
    return t[base + 3][word & 0xFF] ^ t[base + 2][(word >> 8) & 0xFF] ^
           t[base + 1][(word >> 16) & 0xFF] ^ t[base][word >> 24];
}

/* Normal: the first byte is the high byte of the word. */
static inline uint32_t SliceNormal(const CrcSliceTables *s, uint32_t word, int base)
{
    const uint32_t(*t)[256] = s->Entry;
    return t[base + 3][word >> 24] ^ t[base + 2][(word >> 16) & 0xFF] ^
           t[base + 1][(word >> 8) & 0xFF] ^ t[base][word & 0xFF];
}

/* One step of sixteen bytes. */
static inline uint32_t SliceStep(const CrcSliceTables *s, CrcDirection direction, uint32_t reg,
                                 const uint8_t *p)
{
    if (direction == CRC_REFLECTED)
        return SliceReflected(s, Load32Little(p) ^ reg, 12) ^
               SliceReflected(s, Load32Little(p + 4), 8) ^
               SliceReflected(s, Load32Little(p + 8), 4) ^
               SliceReflected(s, Load32Little(p + 12), 0);
    return SliceNormal(s, Load32Big(p) ^ reg, 12) ^ SliceNormal(s, Load32Big(p + 4), 8) ^
           SliceNormal(s, Load32Big(p + 8), 4) ^ SliceNormal(s, Load32Big(p + 12), 0);
}

/* One zero byte through the register (normal registers in the 32-bit form). */
static uint32_t ZeroByteStep(const CrcSliceTables *s, CrcDirection direction, uint32_t reg)
{
    const uint32_t *t0 = s->Entry[0];
    if (direction == CRC_REFLECTED)
        return (reg >> 8) ^ t0[reg & 0xFF];
    return (reg << 8) ^ t0[reg >> 24];
}

/* A linear map of registers: Column[i] is the image of bit i. */
struct CrcLinearMap {
    uint32_t Column[32];
};

static uint32_t ApplyLinearMap(const CrcLinearMap *map, uint32_t reg)
{
    uint32_t result = 0;
    for (int i = 0; reg; i++, reg >>= 1)
        if (reg & 1)
            result ^= map->Column[i];
    return result;
}

/* The register after count zero bytes: what a register left by one part of
   the data becomes by the end of the parts after it. The CRC is affine in
   the register, so a part started from 0 only has to be XORed onto it. */
static uint32_t AdvanceOverZeros(const CrcSliceTables *s, CrcDirection direction, uint32_t reg,
                                 uint64_t count)
{
    CrcLinearMap power; /* the map of 2^k zero bytes, k rising */
    for (int i = 0; i < 32; i++)
        power.Column[i] = ZeroByteStep(s, direction, 1u << i);
    while (count) {
        if (count & 1)
            reg = ApplyLinearMap(&power, reg);
        count >>= 1;
        if (count) {
            CrcLinearMap squared;
            for (int i = 0; i < 32; i++)
                squared.Column[i] = ApplyLinearMap(&power, power.Column[i]);
            power = squared;
        }
    }
    return reg;
}

static uint32_t RunOneStream(const CrcSliceTables *s, CrcDirection direction, uint32_t reg,
                             const uint8_t *data, uint64_t count)
{
    if (direction == CRC_REFLECTED) {
        for (; count >= CRC_SLICES; count -= CRC_SLICES, data += CRC_SLICES)
            reg = SliceStep(s, CRC_REFLECTED, reg, data);
    } else {
        for (; count >= CRC_SLICES; count -= CRC_SLICES, data += CRC_SLICES)
            reg = SliceStep(s, CRC_NORMAL, reg, data);
    }
    for (; count; count--, data++)
        reg = ZeroByteStep(s, direction,
                           reg ^ (direction == CRC_REFLECTED ? *data : (uint32_t)*data << 24));
    return reg;
}

/* Three parts of a long range run side by side: one register's chain of
   lookups cannot keep the processor busy, three can. */
enum { CRC_STREAMS = 3, CRC_STREAMS_FROM = 1 << 12 };

static uint32_t RunThreeStreams(const CrcSliceTables *s, CrcDirection direction, uint32_t reg,
                                const uint8_t *data, uint64_t count)
{
    uint64_t part = count / CRC_STREAMS / CRC_SLICES * CRC_SLICES;
    const uint8_t *second = data + part;
    const uint8_t *third = data + 2 * part;
    uint32_t r0 = reg, r1 = 0, r2 = 0;
    if (direction == CRC_REFLECTED) {
        for (uint64_t at = 0; at < part; at += CRC_SLICES) {
            r0 = SliceStep(s, CRC_REFLECTED, r0, data + at);
            r1 = SliceStep(s, CRC_REFLECTED, r1, second + at);
            r2 = SliceStep(s, CRC_REFLECTED, r2, third + at);
        }
    } else {
        for (uint64_t at = 0; at < part; at += CRC_SLICES) {
            r0 = SliceStep(s, CRC_NORMAL, r0, data + at);
            r1 = SliceStep(s, CRC_NORMAL, r1, second + at);
            r2 = SliceStep(s, CRC_NORMAL, r2, third + at);
        }
    }
    uint64_t last = count - 2 * part; /* the third part takes the rest */
    r2 = RunOneStream(s, direction, r2, third + part, last - part);
    reg = AdvanceOverZeros(s, direction, r0, part) ^ r1;
    return AdvanceOverZeros(s, direction, reg, last) ^ r2;
}

static uint32_t RunStreams(const CrcSliceTables *s, CrcDirection direction, uint32_t reg,
                           const uint8_t *data, uint64_t count)
{
    if (count >= CRC_STREAMS_FROM)
        return RunThreeStreams(s, direction, reg, data, count);
    return RunOneStream(s, direction, reg, data, count);
}

/* A whole image of tens of MiB is also cut into parts, one a processor:
   each part's register is run from 0 side by side and the registers are
   joined in order afterwards, as the streams of one part are. */
enum { CRC_PARTS_MAX = 64 };
static const uint64_t Crc_Part_Min = (uint64_t)1 << 20;

namespace {
struct CrcParts {
    const CrcSliceTables *Slices;
    CrcDirection Direction;
    const uint8_t *Data;
    uint64_t Count;
    unsigned Parts;
    uint32_t Reg[CRC_PARTS_MAX]; /* in: Reg[0] the start register; out: each part's */
};
} // namespace

static uint64_t PartBegin(const CrcParts *job, unsigned index)
{
    return job->Count * index / job->Parts;
}

static void RunCrcPart(void *context, unsigned index)
{
    CrcParts *job = (CrcParts *)context;
    uint64_t begin = PartBegin(job, index), end = PartBegin(job, index + 1);
    uint32_t reg = index == 0 ? job->Reg[0] : 0;
    job->Reg[index] = RunStreams(job->Slices, job->Direction, reg, job->Data + begin, end - begin);
}

/* The register after count bytes in parts parts (1 to CRC_PARTS_MAX). */
static uint32_t RunParts(const CrcSliceTables *s, CrcDirection direction, uint32_t reg,
                         const uint8_t *data, uint64_t count, unsigned parts)
{
    if (parts < 2)
        return RunStreams(s, direction, reg, data, count);
    CrcParts job = {s, direction, data, count, parts, {reg}};
    RunWorkers(parts, RunCrcPart, &job);
    reg = job.Reg[0];
    for (unsigned i = 1; i < parts; i++)
        reg = AdvanceOverZeros(s, direction, reg, PartBegin(&job, i + 1) - PartBegin(&job, i)) ^
              job.Reg[i];
    return reg;
}

uint32_t CrcSlicedParts(const CrcTable *table, uint32_t reg, const uint8_t *data, uint64_t count,
                        unsigned parts)
{
    /* 16 KiB of tables: from the heap, and where none can be had the
       reference loop gives the same value more slowly. */
    CrcSliceTables *s = (CrcSliceTables *)malloc(sizeof *s);
    if (!s)
        return CrcBytewise(table, reg, data, count);
    DeriveSliceTables(s, table);
    CrcDirection direction = table->Direction;
    int shift = direction == CRC_NORMAL ? 32 - table->Width : 0;
    if (parts > CRC_PARTS_MAX)
        parts = CRC_PARTS_MAX;
    reg = RunParts(s, direction, reg << shift, data, count, parts);
    free(s);
    return reg >> shift;
}

uint32_t CrcSliced(const CrcTable *table, uint32_t reg, const uint8_t *data, uint64_t count)
{
    uint64_t parts = count / Crc_Part_Min;
    unsigned usable = UsableProcessors();
    if (parts > usable)
        parts = usable;
    return CrcSlicedParts(table, reg, data, count, parts ? (unsigned)parts : 1);
}

/* The CRC of the given width with the -C parameters over count bytes. */
static uint32_t ComputeCrc(const ConversionSettings *settings, int width, const uint8_t *data,
                           uint64_t count)
{
    uint32_t mask = WidthMask(width);
    CrcTable table;
    uint32_t reg;
    if (settings->Crc_RefIn) {
        BuildCrcTable(&table, width, CRC_REFLECTED, ReflectWidth(width, settings->Crc_Poly & mask));
        reg = ReflectWidth(width, settings->Crc_Init & mask);
    } else {
        BuildCrcTable(&table, width, CRC_NORMAL, settings->Crc_Poly & mask);
        reg = settings->Crc_Init & mask;
    }
    reg = CrcSliced(&table, reg, data, count);
    /* The table loop keeps a reflected register when RefIn is set, so only
       a RefOut that differs from RefIn needs a reversal. */
    if (settings->Crc_RefOut != settings->Crc_RefIn)
        reg = ReflectWidth(width, reg);
    return (reg ^ settings->Crc_XorOut) & mask;
}

/* ------------------------------------------------------------------------
 * Storing into the image
 * ---------------------------------------------------------------------- */

/* The image byte of an address inside the image. */
static uint8_t *ImageByte(const ConversionState *state, uint32_t address)
{
    return state->Memory_Block + (address - state->Lowest_Address);
}

static bool FitsInImage(const ConversionState *state, uint32_t address, uint32_t size);

void PutValue16(const ConversionSettings *settings, const ConversionState *state, uint32_t value)
{
    assert(FitsInImage(state, settings->Check_Address, 2));
    uint8_t *p = ImageByte(state, settings->Check_Address);
    if (settings->Endian == 1) {
        p[0] = (uint8_t)(value >> 8);
        p[1] = (uint8_t)value;
    } else {
        p[0] = (uint8_t)value;
        p[1] = (uint8_t)(value >> 8);
    }
}

void PutValue32(const ConversionSettings *settings, const ConversionState *state, uint32_t value)
{
    assert(FitsInImage(state, settings->Check_Address, 4));
    uint8_t *p = ImageByte(state, settings->Check_Address);
    for (int i = 0; i < 4; i++) {
        int shift = settings->Endian == 1 ? 24 - 8 * i : 8 * i;
        p[i] = (uint8_t)(value >> shift);
    }
}

/* Bytes a forced value takes; 0 where the method forces nothing. */
static uint32_t ForcedSize(int32_t method)
{
    switch (method) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 4;
    default:
        return 0;
    }
}

uint32_t CheckValueSize(int32_t method)
{
    switch (method) {
    case 0:
    case 2:
        return 1;
    case 1:
    case 3:
    case 5:
        return 2;
    case 4:
        return 4;
    default:
        return 0;
    }
}

/* The bytes from address on lie inside the image. In 64 bits: an image can
   end at FFFFFFFF, and address + size - 1 must not wrap round to 0. An image
   of length 0 holds no address at all (it may have no buffer). */
static bool FitsInImage(const ConversionState *state, uint32_t address, uint32_t size)
{
    if (state->Max_Length == 0 || !state->Memory_Block)
        return false;
    uint64_t image_end = (uint64_t)state->Lowest_Address + state->Max_Length;
    return address >= state->Lowest_Address && (uint64_t)address + size <= image_end;
}

/* Stores value at address in size bytes (1; or 2 or 4 in the Endian order)
   and says so. The message shows the whole value given, also where fewer
   bits fit. */
static void StoreValue(MessageStreams *m, const ConversionSettings *settings,
                       const ConversionState *state, StoredValue *stored, int kind,
                       uint32_t address, uint32_t value, uint32_t size)
{
    stored->Kind = kind;
    stored->Address = address;
    stored->Width = 8 * size;
    stored->Value = size == 4 ? value : value & ((1u << (8 * size)) - 1);
    if (size == 1)
        *ImageByte(state, address) = (uint8_t)value;
    else if (size == 2)
        PutValue16(settings, state, value);
    else
        PutValue32(settings, state, value);
    OutPrintf(m, "Addr %08X set to %0*X\n", address, (int)(2 * size), value);
}

/* ------------------------------------------------------------------------
 * Check value
 * ---------------------------------------------------------------------- */

/* Method 1: 16-bit words from the range start, read in the Endian order. A
   range of odd length takes its last word's second byte from after the
   range; where the image ends there, the pad byte stands in for it, as
   though the image went on with padding. */
static uint32_t WordChecksum(const ConversionSettings *settings, const uint8_t *data,
                             uint64_t count, bool ends_at_image_end)
{
    uint32_t sum = 0;
    uint64_t i = 0;
    bool big = settings->Endian == 1;
    for (; i + 1 < count; i += 2)
        sum += big ? (uint32_t)(data[i] << 8 | data[i + 1])
                   : (uint32_t)(data[i + 1] << 8 | data[i]);
    if (i < count) {
        uint32_t second = ends_at_image_end ? (settings->Pad_Byte & 0xFF) : data[i + 1];
        sum += big ? (data[i] << 8 | second) : (second << 8 | data[i]);
    }
    return sum & 0xFFFF;
}

static uint32_t ByteSum(const uint8_t *data, uint64_t count)
{
    uint32_t sum = 0;
    for (uint64_t i = 0; i < count; i++)
        sum += data[i];
    return sum;
}

/* The -r range, cut to the image (and said so), or the whole image: the
   range the step uses, into the state. */
static void ClampCheckRange(MessageStreams *m, const ConversionSettings *settings,
                            ConversionState *state, uint32_t image_last)
{
    uint32_t start = state->Lowest_Address, end = image_last;
    if (settings->Check_Range_Set) {
        start = settings->Check_Range_Start;
        end = settings->Check_Range_End;
        if (start < state->Lowest_Address) {
            OutPrintf(m, "Modifying range start from %X to %X\n", start, state->Lowest_Address);
            start = state->Lowest_Address;
        }
        if (end > image_last) {
            OutPrintf(m, "Modifying range end from %X to %X\n", end, image_last);
            end = image_last;
        }
    }
    state->Check_Range_Start = start;
    state->Check_Range_End = end;
}

static void StoreCheckValue(MessageStreams *m, const ConversionSettings *settings,
                            ConversionState *state, StoredValue *stored)
{
    uint32_t image_last = state->Lowest_Address + state->Max_Length - 1;
    ClampCheckRange(m, settings, state, image_last);

    /* After the clamp a non-empty range lies inside the image. Counted in
       64 bits, so a range that ends at FFFFFFFF is walked once and ends. */
    uint32_t start = state->Check_Range_Start;
    uint32_t end = state->Check_Range_End;
    uint64_t count = start <= end ? (uint64_t)end - start + 1 : 0;
    const uint8_t *data = count ? ImageByte(state, start) : state->Memory_Block;

    uint32_t value;
    switch (settings->Check_Method) {
    case 0:
        value = ByteSum(data, count) & 0xFF;
        OutPrintf(m, "8-bit Checksum = %02X\n", value);
        break;
    case 1:
        value = WordChecksum(settings, data, count, count && end == image_last);
        OutPrintf(m, "16-bit Checksum = %04X\n", value);
        break;
    case 2:
        value = ComputeCrc(settings, 8, data, count);
        break;
    case 3:
        value = ComputeCrc(settings, 16, data, count);
        break;
    case 4:
        value = ComputeCrc(settings, 32, data, count);
        break;
    case 5:
        value = ByteSum(data, count) & 0xFFFF;
        OutPrintf(m, "16-bit Checksum = %04X\n", value);
        break;
    default: /* a method that selects nothing never gets here */
        return;
    }
    StoreValue(m, settings, state, stored, VORLAXE_STORED_CHECK, settings->Check_Address, value,
               CheckValueSize(settings->Check_Method));
}

/* ------------------------------------------------------------------------
 * The step
 * ---------------------------------------------------------------------- */

/* --crc-at-end: the settings with the place and range it stands for, the
   last bytes of the image and every byte before them. False, after the
   error, where pass 1 placed data in those bytes (certainly, when the
   highest data byte is one of them; else as far as they differ from the
   pad byte): the value would overwrite it, so nothing is stored. */
static bool PlaceCheckAtEnd(MessageStreams *m, ConversionSettings *at_end,
                            const ConversionState *state, const CheckData *data)
{
    uint32_t size = CheckValueSize(at_end->Check_Method);
    uint32_t address = state->Lowest_Address + state->Max_Length - size;
    at_end->Check_Address = address;
    at_end->Check_Address_Set = true;
    at_end->Check_Range_Set = true;
    at_end->Check_Range_Start = state->Lowest_Address;
    at_end->Check_Range_End = address - 1;
    if (size == 0 || !data || !data->Found || !FitsInImage(state, address, size) ||
        data->Highest < address || data->Lowest > address + (size - 1))
        return true;
    bool over_data = data->Highest <= address + (size - 1);
    for (uint32_t i = 0; i < size && !over_data; i++)
        over_data = ImageByte(state, address + i)[0] != (uint8_t)at_end->Pad_Byte;
    if (over_data)
        InputErrorPrintf(m, VORLAXE_E_CHECK_OVER_DATA, AddressPlace(address),
                         "Check value not stored: data in its place at the end of the image "
                         "(%08X-%08X); give the image room with -l\n",
                         address, address + (size - 1));
    return !over_data;
}

void ApplyCheckOrForce(MessageStreams *m, const ConversionSettings *settings,
                       ConversionState *state, StoredValue *stored, const CheckData *data)
{
    *stored = StoredValue{};
    ConversionSettings at_end;
    if (settings->Check_At_End) {
        at_end = *settings;
        if (!PlaceCheckAtEnd(m, &at_end, state, data))
            return;
        settings = &at_end;
    }
    if (!settings->Force_Value_Set && !settings->Check_Address_Set)
        return;

    /* The whole value must fit, not only its first byte: a one-byte value
       may go into the last image byte, a 32-bit one may not hang over it. */
    uint32_t size = settings->Force_Value_Set ? ForcedSize(settings->Check_Method)
                                              : CheckValueSize(settings->Check_Method);
    /* A value that was asked for and cannot be stored fails the run: an
       image without it must not pass for one that has it. */
    if (size == 0) {
        if (settings->Force_Value_Set)
            InputErrorPrintf(m, VORLAXE_E_FORCE_NO_SIZE, AddressPlace(settings->Check_Address),
                             "Forced value not stored: -k %d gives it no size (0, 1 or 2 for 8, 16 "
                             "or 32 bits)\n",
                             (int)settings->Check_Method);
        else
            InputErrorPrintf(m, VORLAXE_E_CHECK_NO_METHOD, AddressPlace(settings->Check_Address),
                             "Check value not stored: -k %d selects no check method (0 to 5)\n",
                             (int)settings->Check_Method);
        return;
    }
    if (!FitsInImage(state, settings->Check_Address, size)) {
        InputErrorPrintf(m, VORLAXE_E_CHECK_OUTSIDE, AddressPlace(settings->Check_Address),
                         "Force/Check address outside of memory range\n");
        return;
    }

    if (settings->Force_Value_Set) {
        StoreValue(m, settings, state, stored, VORLAXE_STORED_FORCED, settings->Check_Address,
                   settings->Force_Value, size);
        /* The Addr line shows the whole value (scripts read it), but only
           its low bits went into the image: that is not what was asked. */
        if (size < 4 && (settings->Force_Value >> (8 * size)) != 0)
            InputErrorPrintf(m, VORLAXE_E_FORCE_TOO_WIDE, AddressPlace(settings->Check_Address),
                             "Forced value %X does not fit in %u bits (-k %d)\n",
                             settings->Force_Value, (unsigned)(8 * size),
                             (int)settings->Check_Method);
    } else {
        StoreCheckValue(m, settings, state, stored);
    }
}
