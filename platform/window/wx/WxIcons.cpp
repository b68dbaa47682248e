// Icons held as data turned into wxWidgets images: each palette index becomes its colour, index
// 16 a transparent pixel.
#include "platform/window/wx/WxIcons.h"

#include <wx/icon.h>

namespace {

// Indices 0 to 15 select a palette colour; 16 has no entry of its own, so it has to be told apart
// before the palette is read.
constexpr std::uint8_t kTransparentIndex = 16;

}  // namespace

wxImage IconResourceImage(const IconResource& icon, int size)
{
    if (icon.palette == nullptr)
        return wxImage();
    for (const IconImage& image : icon.images) {
        if (image.width != size || image.height != size || image.pixels == nullptr)
            continue;
        // The false leaves the pixel data uncleared, so the loops below must write every pixel
        // before the image is returned.
        wxImage out(image.width, image.height, false);
        out.InitAlpha();
        for (int row = 0; row < image.height; ++row) {
            for (int col = 0; col < image.width; ++col) {
                std::uint8_t index = image.pixels[row * image.width + col];
                if (index > kTransparentIndex)
                    return wxImage();
                // The test keeps index 16 from reading past the palette. A colour such as 0x008080
                // then splits into red 0x00, green 0x80 and blue 0x80.
                std::uint32_t rgb = index == kTransparentIndex ? 0 : icon.palette[index];
                out.SetRGB(col, row, static_cast<unsigned char>(rgb >> 16), static_cast<unsigned char>(rgb >> 8),
                           static_cast<unsigned char>(rgb));
                out.SetAlpha(col, row, index == kTransparentIndex ? wxIMAGE_ALPHA_TRANSPARENT : wxIMAGE_ALPHA_OPAQUE);
            }
        }
        return out;
    }
    return wxImage();
}

wxIconBundle IconResourceBundle(const IconResource& icon)
{
    wxIconBundle bundle;
    for (const IconImage& image : icon.images) {
        wxImage converted = IconResourceImage(icon, image.width);
        // An image that cannot be converted is left out and the others still go in; a null palette
        // fails them all.
        if (!converted.IsOk())
            continue;
        wxIcon wxicon;
        wxicon.CopyFromBitmap(wxBitmap(converted));
        bundle.AddIcon(wxicon);
    }
    return bundle;
}
