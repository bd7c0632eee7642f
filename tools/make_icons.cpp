/*
 * make_icons.cpp - draws the window program's icon and writes it as a
 * Windows .ico file: a plain application window with a blue title bar, in
 * eight images (32 and 16 px with 16 colours; 48, 32 and 16 px with 256
 * colours; 48, 32 and 16 px in 32 bits with alpha).
 *
 * Built and run on the build host; its output is committed under resources/
 * and both icon groups of the resource script use it. The drawing is fully
 * deterministic, so running it again gives the same bytes (a gui test
 * checks that).
 *
 *   cmake --build --preset default --target icons   # rewrites resources/vorlaxe.ico
 */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

/* ------------------------------------------------------------------------
 * Pictures
 * ---------------------------------------------------------------------- */

struct Colour {
    uint8_t Red, Green, Blue; /* 0..255 each */
    uint8_t Alpha;            /* 0 transparent .. 255 opaque */
};

struct Picture {
    int Size;                   /* width = height, pixels: 16, 32 or 48 */
    std::vector<Colour> Pixels; /* Size * Size, row 0 at the top */
};

/* The sixteen colours of the classic Windows palette, in its order. A
   16-colour image uses exactly these, so it looks right on any display. */
static const Colour Standard_Colours[16] = {
    {0, 0, 0, 255},       {128, 0, 0, 255},   {0, 128, 0, 255},   {128, 128, 0, 255},
    {0, 0, 128, 255},     {128, 0, 128, 255}, {0, 128, 128, 255}, {192, 192, 192, 255},
    {128, 128, 128, 255}, {255, 0, 0, 255},   {0, 255, 0, 255},   {255, 255, 0, 255},
    {0, 0, 255, 255},     {255, 0, 255, 255}, {0, 255, 255, 255}, {255, 255, 255, 255},
};

static void FillRect(Picture *picture, int left, int top, int right, int bottom, Colour colour)
{
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++)
            picture->Pixels[y * picture->Size + x] = colour;
}

/* Draws the window. With flat set, only colours of the standard palette are
   used (for the 16-colour images); otherwise the title bar is a gradient. */
static Picture DrawWindowPicture(int size, bool flat)
{
    Picture picture;
    picture.Size = size;
    picture.Pixels.assign(size * size, Colour{0, 0, 0, 0});

    const int unit = size / 16; /* 1, 2 or 3 pixels */
    const int left = unit, right = size - unit;
    const int top = 2 * unit, bottom = size - 2 * unit;
    const int title_rows = 3 * unit; /* title bar height inside the frame */

    const Colour frame = flat ? Standard_Colours[0] : Colour{48, 48, 56, 255};
    const Colour client = Standard_Colours[15];
    const Colour text_line = flat ? Standard_Colours[7] : Colour{176, 184, 200, 255};
    const Colour close_box = flat ? Standard_Colours[15] : Colour{232, 240, 255, 255};

    FillRect(&picture, left, top, right, bottom, frame);
    FillRect(&picture, left + 1, top + 1, right - 1, bottom - 1, client);

    for (int row = 0; row < title_rows; row++) {
        Colour blue = Standard_Colours[12];
        if (!flat) {
            /* light at the top, deeper towards the client area */
            int step = title_rows > 1 ? row * 255 / (title_rows - 1) : 0;
            blue = Colour{(uint8_t)(70 - 60 * step / 255), (uint8_t)(140 - 80 * step / 255),
                          (uint8_t)(250 - 60 * step / 255), 255};
        }
        FillRect(&picture, left + 1, top + 1 + row, right - 1, top + 2 + row, blue);
    }

    /* the close box at the right end of the title bar */
    int box = title_rows - 2 * unit > 0 ? title_rows - 2 * unit : 1;
    int box_top = top + 1 + (title_rows - box) / 2;
    FillRect(&picture, right - 1 - unit - box, box_top, right - 1 - unit, box_top + box, close_box);

    /* a few lines of text in the client area, where there is room for them */
    if (size >= 32) {
        int line_left = left + 1 + 2 * unit;
        int line_right = right - 1 - 2 * unit;
        int row = top + 1 + title_rows + 2 * unit;
        for (int line = 0; row + unit <= bottom - 1 - 2 * unit; line++, row += 3 * unit) {
            int end = line % 2 ? line_right - 3 * unit : line_right;
            FillRect(&picture, line_left, row, end, row + unit, text_line);
        }
    }
    return picture;
}

/* ------------------------------------------------------------------------
 * The .ico file
 * ---------------------------------------------------------------------- */

struct ImageFormat {
    int Size; /* pixels */
    int Bits; /* bits per pixel: 4, 8 or 32 */
};

/* The eight images, in the order they are stored. */
static const ImageFormat Icon_Images[8] = {
    {32, 4}, {16, 4}, {48, 8}, {32, 8}, {16, 8}, {48, 32}, {32, 32}, {16, 32},
};

static void PutU16(std::vector<uint8_t> *out, unsigned value)
{
    out->push_back(value & 0xFF);
    out->push_back((value >> 8) & 0xFF);
}

static void PutU32(std::vector<uint8_t> *out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out->push_back((value >> shift) & 0xFF);
}

static int RowBytes(int pixels, int bits) { return (pixels * bits + 31) / 32 * 4; }

static int NearestStandardColour(Colour colour)
{
    int best = 0;
    long best_distance = -1;
    for (int i = 0; i < 16; i++) {
        long dr = colour.Red - Standard_Colours[i].Red;
        long dg = colour.Green - Standard_Colours[i].Green;
        long db = colour.Blue - Standard_Colours[i].Blue;
        long distance = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

/* One image as stored in the file: BITMAPINFOHEADER (height doubled for
   the two masks), colour table, colour pixels bottom-up, AND mask. */
static std::vector<uint8_t> EncodeImage(ImageFormat format)
{
    Picture picture = DrawWindowPicture(format.Size, format.Bits == 4);
    const int size = format.Size;
    const int colour_row = RowBytes(size, format.Bits);
    const int mask_row = RowBytes(size, 1);

    /* colour table: the standard sixteen, or the picture's own colours with
       index 0 (black) kept for the transparent pixels */
    std::vector<Colour> table;
    if (format.Bits == 4) {
        table.assign(Standard_Colours, Standard_Colours + 16);
    } else if (format.Bits == 8) {
        table.push_back(Colour{0, 0, 0, 255});
        for (Colour pixel : picture.Pixels) {
            if (pixel.Alpha == 0)
                continue;
            bool known = false;
            for (Colour entry : table)
                known = known || (entry.Red == pixel.Red && entry.Green == pixel.Green &&
                                  entry.Blue == pixel.Blue);
            if (!known)
                table.push_back(pixel);
        }
        table.resize(256, Colour{0, 0, 0, 255});
    }

    std::vector<uint8_t> out;
    PutU32(&out, 40);
    PutU32(&out, size);
    PutU32(&out, 2 * size);
    PutU16(&out, 1);
    PutU16(&out, format.Bits);
    PutU32(&out, 0); /* BI_RGB */
    PutU32(&out, (colour_row + mask_row) * size);
    PutU32(&out, 0);
    PutU32(&out, 0);
    PutU32(&out, 0);
    PutU32(&out, 0);
    for (Colour entry : table) {
        out.push_back(entry.Blue);
        out.push_back(entry.Green);
        out.push_back(entry.Red);
        out.push_back(0);
    }

    for (int y = size - 1; y >= 0; y--) {
        std::vector<uint8_t> row(colour_row, 0);
        for (int x = 0; x < size; x++) {
            Colour pixel = picture.Pixels[y * size + x];
            if (format.Bits == 32) {
                row[4 * x + 0] = pixel.Blue;
                row[4 * x + 1] = pixel.Green;
                row[4 * x + 2] = pixel.Red;
                row[4 * x + 3] = pixel.Alpha;
                continue;
            }
            int index = 0;
            if (pixel.Alpha != 0 && format.Bits == 4)
                index = NearestStandardColour(pixel);
            for (int i = 1; pixel.Alpha != 0 && format.Bits == 8 && i < 256; i++)
                if (table[i].Red == pixel.Red && table[i].Green == pixel.Green &&
                    table[i].Blue == pixel.Blue) {
                    index = i;
                    break;
                }
            if (format.Bits == 8)
                row[x] = (uint8_t)index;
            else
                row[x / 2] = (uint8_t)(row[x / 2] | (x % 2 ? index : index << 4));
        }
        out.insert(out.end(), row.begin(), row.end());
    }

    for (int y = size - 1; y >= 0; y--) {
        std::vector<uint8_t> row(mask_row, 0);
        for (int x = 0; x < size; x++)
            if (picture.Pixels[y * size + x].Alpha == 0)
                row[x / 8] = (uint8_t)(row[x / 8] | 0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_icons OUTPUT.ico\n");
        return 2;
    }

    std::vector<std::vector<uint8_t>> images;
    for (ImageFormat format : Icon_Images)
        images.push_back(EncodeImage(format));

    /* ICONDIR, then one 16-byte ICONDIRENTRY per image, then the images */
    std::vector<uint8_t> file;
    PutU16(&file, 0);
    PutU16(&file, 1);
    PutU16(&file, 8);
    uint32_t offset = 6 + 16 * 8;
    for (int i = 0; i < 8; i++) {
        file.push_back((uint8_t)Icon_Images[i].Size);
        file.push_back((uint8_t)Icon_Images[i].Size);
        file.push_back(Icon_Images[i].Bits == 4 ? 16 : 0);
        file.push_back(0);
        PutU16(&file, 1);
        PutU16(&file, Icon_Images[i].Bits);
        PutU32(&file, (uint32_t)images[i].size());
        PutU32(&file, offset);
        offset += (uint32_t)images[i].size();
    }
    for (const auto &image : images)
        file.insert(file.end(), image.begin(), image.end());

    FILE *out = fopen(argv[1], "wb");
    if (!out) {
        fprintf(stderr, "make_icons: cannot create %s\n", argv[1]);
        return 1;
    }
    bool written = fwrite(file.data(), 1, file.size(), out) == file.size();
    if (fclose(out) != 0 || !written) {
        fprintf(stderr, "make_icons: cannot write %s\n", argv[1]);
        remove(argv[1]);
        return 1;
    }
    return 0;
}
