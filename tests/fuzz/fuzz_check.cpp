/*
 * fuzz_check.cpp - fuzz target: the check step (ApplyCheckOrForce) over
 * random images, addresses, ranges and CRC parameters.
 *
 * Property: the step never reads or writes outside the image (it is
 * allocated to its exact length, so the sanitizer sees any stray access),
 * changes no byte but those of the value it stores, and stores exactly the
 * value an independent model gives: plain sums for the checksums, and for
 * the CRCs the bit-by-bit register of the parameter model (Width, Poly,
 * Init, RefIn, RefOut, XorOut), one input bit at a time.
 */
#include <cstdlib>
#include <cstring>

#include "check.h"
#include "console.h"
#include "fuzz_support.h"
#include "test_run.h"

/* ------------------------------------------------------------------------
 * The model
 * ---------------------------------------------------------------------- */

static uint32_t ReflectBits(uint32_t value, int width)
{
    uint32_t result = 0;
    for (int bit = 0; bit < width; bit++)
        if (value >> bit & 1)
            result |= 1u << (width - 1 - bit);
    return result;
}

static uint32_t BitwiseCrc(const ConversionSettings &settings, int width, const uint8_t *data,
                           uint64_t count)
{
    uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    uint32_t top = 1u << (width - 1);
    uint32_t poly = settings.Crc_Poly & mask;
    uint32_t reg = settings.Crc_Init & mask;
    for (uint64_t i = 0; i < count; i++) {
        uint32_t byte = settings.Crc_RefIn ? ReflectBits(data[i], 8) : data[i];
        reg ^= byte << (width - 8);
        for (int bit = 0; bit < 8; bit++)
            reg = (reg & top) ? ((reg << 1) ^ poly) & mask : (reg << 1) & mask;
    }
    if (settings.Crc_RefOut)
        reg = ReflectBits(reg, width);
    return (reg ^ settings.Crc_XorOut) & mask;
}

/* The value of the selected check method over the range of the image,
   and the number of bytes it takes in the image (0: none). */
static uint32_t ModelCheckValue(const ConversionSettings &settings, const uint8_t *image,
                                uint32_t lowest, uint32_t last, uint32_t start, uint32_t end,
                                uint32_t *size)
{
    uint64_t count = start <= end ? (uint64_t)end - start + 1 : 0;
    const uint8_t *data = image + (count ? start - lowest : 0);
    uint32_t sum = 0;
    switch (settings.Check_Method) {
    case 0:
        *size = 1;
        for (uint64_t i = 0; i < count; i++)
            sum += data[i];
        return sum & 0xFF;
    case 5:
        *size = 2;
        for (uint64_t i = 0; i < count; i++)
            sum += data[i];
        return sum & 0xFFFF;
    case 1:
        *size = 2;
        for (uint64_t i = 0; i < count; i += 2) {
            uint32_t first = data[i];
            /* An odd range ending at the image end: the pad byte stands in
               for the byte after it (the engine's documented choice). */
            uint32_t second = i + 1 < count ? data[i + 1]
                              : end == last ? (settings.Pad_Byte & 0xFF)
                                            : data[i + 1];
            sum += settings.Endian == 1 ? first << 8 | second : second << 8 | first;
        }
        return sum & 0xFFFF;
    case 2:
        *size = 1;
        return BitwiseCrc(settings, 8, data, count);
    case 3:
        *size = 2;
        return BitwiseCrc(settings, 16, data, count);
    case 4:
        *size = 4;
        return BitwiseCrc(settings, 32, data, count);
    default:
        *size = 0;
        return 0;
    }
}

/* The bytes of value as the image must hold them (Endian order). */
static void ValueBytes(const ConversionSettings &settings, uint32_t value, uint32_t size,
                       uint8_t *bytes)
{
    for (uint32_t i = 0; i < size; i++) {
        uint32_t shift = settings.Endian == 1 ? 8 * (size - 1 - i) : 8 * i;
        bytes[i] = (uint8_t)(value >> shift);
    }
}

/* ------------------------------------------------------------------------
 * The target
 * ---------------------------------------------------------------------- */

/* An address near a point of interest, or anywhere. */
static uint32_t TakeAddress(FuzzInput *input, uint32_t near)
{
    uint8_t how = TakeByte(input);
    if (how & 0x80)
        return Take32(input);
    return near + (uint32_t)(int32_t)(int16_t)Take16(input);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetUp();
    TestRun run = NewTestRun(true);
    FUZZ_CHECK(run);
    ConversionSettings &settings = run->Settings;
    ConversionState &state = run->State;
    FuzzInput input = {data, size, 0};

    static const int32_t methods[8] = {0, 1, 2, 3, 4, 5, -1, INT32_MIN};
    settings.Check_Method = methods[TakeByte(&input) & 7];
    uint8_t flags = TakeByte(&input);
    settings.Force_Value_Set = flags & 0x01;
    settings.Check_Address_Set = flags & 0x02;
    settings.Check_Range_Set = flags & 0x04;
    settings.Endian = flags >> 3 & 1;
    settings.Crc_RefIn = flags & 0x10;
    settings.Crc_RefOut = flags & 0x20;

    /* Up to 16 KiB: past 4 KiB the engine runs its CRC in three parts side
       by side; tiny images are where the edges are. */
    uint32_t length = Take16(&input) & 0x3FFF;
    if (flags & 0x80)
        length &= 0x3F;
    uint32_t lowest = Take32(&input);
    if (flags & 0x40)
        lowest = 0u - length;            /* the image ends at FFFFFFFF */
    uint32_t last = lowest + length - 1; /* wraps like Highest_Address */

    settings.Check_Address = TakeAddress(&input, (TakeByte(&input) & 1) ? last : lowest);
    settings.Check_Range_Start = TakeAddress(&input, lowest);
    settings.Check_Range_End = TakeAddress(&input, last);
    settings.Crc_Poly = Take32(&input);
    settings.Crc_Init = Take32(&input);
    settings.Crc_XorOut = Take32(&input);
    settings.Force_Value = Take32(&input);
    settings.Pad_Byte = TakeByte(&input);

    uint8_t *image = length ? (uint8_t *)malloc(length) : nullptr;
    uint8_t *before = length ? (uint8_t *)malloc(length) : nullptr;
    if (length && (!image || !before)) {
        free(image);
        free(before);
        return 0;
    }
    size_t rest = size - input.Position;
    for (uint32_t i = 0; i < length; i++)
        image[i] = rest ? data[input.Position + i % rest] : (uint8_t)settings.Pad_Byte;
    if (length)
        memcpy(before, image, length);
    state.Memory_Block = image;
    state.Max_Length = length;
    state.Lowest_Address = lowest;
    state.Highest_Address = last;

    /* What the model expects, worked out before the step changes anything. */
    uint32_t address = settings.Check_Address;
    uint32_t value = 0, value_size = 0;
    uint32_t range_start = settings.Check_Range_Start, range_end = settings.Check_Range_End;
    bool checking = false;
    if (settings.Force_Value_Set) {
        value = settings.Force_Value;
        value_size = settings.Check_Method >= 0 && settings.Check_Method <= 2
                         ? (uint32_t)1 << settings.Check_Method
                         : 0;
    } else if (settings.Check_Address_Set) {
        checking = true;
        if (!settings.Check_Range_Set) {
            range_start = lowest;
            range_end = last;
        } else {
            if (range_start < lowest)
                range_start = lowest;
            if (range_end > last)
                range_end = last;
        }
        if (length)
            value = ModelCheckValue(settings, image, lowest, last, range_start, range_end,
                                    &value_size);
    }
    /* In 64 bits: an image may end at FFFFFFFF or, under -s with -l, wrap. */
    uint64_t image_end = (uint64_t)lowest + length;
    bool fits = value_size && length && address >= lowest &&
                (uint64_t)address + value_size <= image_end;
    /* A one-byte value in the very last image byte may go either way. */
    bool must_store = fits && !(value_size == 1 && (uint64_t)address + 1 == image_end);

    try {
        StoredValue stored;
        ApplyCheckOrForce(&run->Messages, &settings, &state, &stored);
    } catch (const FatalRunError &) {
        FUZZ_CHECK(!"the check step ended the run"); /* only memory exhaustion may */
    }

    FUZZ_CHECK(state.Memory_Block == image);
    uint8_t expected[4];
    ValueBytes(settings, value, value_size, expected);
    uint32_t offset = address - lowest;
    bool stored = fits && memcmp(image + offset, expected, value_size) == 0;
    for (uint32_t i = 0; i < length; i++) {
        bool inside_value = fits && i >= offset && i - offset < value_size;
        if (!inside_value)
            FUZZ_CHECK(image[i] == before[i]);
    }
    if (must_store)
        FUZZ_CHECK(stored);
    else if (fits && !stored)
        FUZZ_CHECK(memcmp(image + offset, before + offset, value_size) == 0);
    if (checking && must_store)
        FUZZ_CHECK(state.Check_Range_Start == range_start && state.Check_Range_End == range_end);

    free(image);
    free(before);
    state.Memory_Block = nullptr;
    return 0;
}
