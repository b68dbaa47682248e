// An icon resource as the bytes of a Windows .ico file: 16-colour images with their transparency
// masks, as the resource compiler takes them for the executable's icon group.
#pragma once

#include "platform/window/DialogTemplate.h"

#include <cstdint>
#include <vector>

// One image of the file: a BITMAPINFOHEADER, the 16-entry palette, the 4-bit colour rows and the
// 1-bit mask rows, both bottom-up, as a Windows icon image (RT_ICON) holds it.
std::vector<std::uint8_t> IconImageBytes(const IconResource& icon, const IconImage& image);

// The whole .ico file: the directory, then every image of the icon in order.
std::vector<std::uint8_t> IconFileBytes(const IconResource& icon);
