// The .ico writer: every pixel takes its palette index, a transparent one index 0 with its mask
// bit set, so Windows draws the background through it.
#include "res/IconFile.h"

#include <cstddef>

namespace {

// Values from here up become mask bits; lower ones fit the four bits a pixel has.
constexpr std::uint8_t kTransparent = 16;
constexpr int kColours = 16;
// Has to equal the bytes written from this field through the last one before the palette: nine
// 32-bit and two 16-bit values, 36 + 4 = 40.
constexpr std::uint32_t kInfoHeaderBytes = 40;

// Writes the low byte first whatever the host's byte order, as the format requires: 0x1234 becomes
// 0x34, 0x12. Bits above the low 16 are dropped.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Bitmap rows are padded to whole 32-bit words.
std::size_t RowBytes(int width, int bitsPerPixel)
{
    // Adding 31 rounds up to the next word: 48 pixels at 1 bit give 79 / 32 = 2 words, 8 bytes.
    return static_cast<std::size_t>((width * bitsPerPixel + 31) / 32 * 4);
}

}  // namespace

// The palette must have 16 entries and the pixel table width * height. A 16 by 16 image has 8-byte
// colour rows and 4-byte mask rows, so it takes 40 + 64 + 12 * 16 = 296 bytes.
std::vector<std::uint8_t> IconImageBytes(const IconResource& icon, const IconImage& image)
{
    const int w = image.width, h = image.height;
    const std::size_t colourRow = RowBytes(w, 4), maskRow = RowBytes(w, 1);
    const std::size_t bitsBytes = (colourRow + maskRow) * static_cast<std::size_t>(h);

    std::vector<std::uint8_t> out;
    Put32(out, kInfoHeaderBytes);
    Put32(out, static_cast<std::uint32_t>(w));
    Put32(out, static_cast<std::uint32_t>(2 * h));  // the colour rows and the mask rows
    Put16(out, 1);                                  // planes
    Put16(out, 4);                                  // bits per pixel
    Put32(out, 0);                                  // no compression
    Put32(out, static_cast<std::uint32_t>(bitsBytes));
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);  // colours used: all the bit count allows
    Put32(out, 0);
    for (int i = 0; i < kColours; ++i) {
        const std::uint32_t rgb = icon.palette[i];
        out.push_back(static_cast<std::uint8_t>(rgb & 0xFF));          // blue
        out.push_back(static_cast<std::uint8_t>((rgb >> 8) & 0xFF));   // green
        out.push_back(static_cast<std::uint8_t>((rgb >> 16) & 0xFF));  // red
        out.push_back(0);
    }

    auto pixel = [&](int x, int y) { return image.pixels[static_cast<std::size_t>(y * w + x)]; };
    const std::size_t colourStart = out.size();
    // The zero fill matters: the loops only OR bits in, and it also supplies the row padding, the
    // opaque mask bits and the colour index under transparent pixels.
    out.resize(colourStart + bitsBytes, 0);
    // Taken after the resize, which may move the buffer.
    std::uint8_t* colours = out.data() + colourStart;
    std::uint8_t* mask = colours + colourRow * static_cast<std::size_t>(h);
    for (int row = 0; row < h; ++row) {
        const int y = h - 1 - row;  // bottom-up
        for (int x = 0; x < w; ++x) {
            const std::uint8_t index = pixel(x, y);
            if (index >= kTransparent) {
                // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1 of
                // the row.
                mask[static_cast<std::size_t>(row) * maskRow + static_cast<std::size_t>(x / 8)] |=
                    static_cast<std::uint8_t>(0x80 >> (x % 8));
                continue;
            }
            // Two pixels share a byte, the left one in the high half: indices 4 and 12 give 0x4C.
            std::uint8_t& pair = colours[static_cast<std::size_t>(row) * colourRow + static_cast<std::size_t>(x / 2)];
            pair |= static_cast<std::uint8_t>(x % 2 == 0 ? index << 4 : index);
        }
    }
    return out;
}

std::vector<std::uint8_t> IconFileBytes(const IconResource& icon)
{
    // Built before the directory, because each directory entry needs the size of its image and the
    // offset that follows from it.
    std::vector<std::vector<std::uint8_t>> images;
    for (const IconImage& image : icon.images)
        images.push_back(IconImageBytes(icon, image));

    std::vector<std::uint8_t> out;
    Put16(out, 0);  // reserved
    Put16(out, 1);  // an icon file
    Put16(out, static_cast<std::uint32_t>(images.size()));
    // The data starts after the 6-byte header and one 16-byte entry per image: with four images,
    // at 6 + 64 = 70.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const IconImage& image = icon.images[i];
        // A width or height of 256 is written as 0.
        out.push_back(static_cast<std::uint8_t>(image.width & 0xFF));
        out.push_back(static_cast<std::uint8_t>(image.height & 0xFF));
        out.push_back(kColours);
        out.push_back(0);
        Put16(out, 1);  // planes
        Put16(out, 4);  // bits per pixel
        Put32(out, static_cast<std::uint32_t>(images[i].size()));
        Put32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    // Must keep the directory's order, since the offsets were added up in it.
    for (const std::vector<std::uint8_t>& image : images)
        out.insert(out.end(), image.begin(), image.end());
    return out;
}
