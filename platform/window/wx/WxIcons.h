// Icons held as data (a 16-colour palette and pixel indices, see res/Icon.cpp) turned into
// wxWidgets images, bitmaps and icon bundles.
#pragma once

#include "platform/window/DialogTemplate.h"

#include <wx/bitmap.h>
#include <wx/iconbndl.h>
#include <wx/image.h>

// The image of `icon` whose width is `size`, as an RGB image with an alpha channel (palette
// index 16 fully transparent); an invalid image when the icon has no image of that size or its
// data is malformed (a null pixel table, an index above 16).
wxImage IconResourceImage(const IconResource& icon, int size);

// Every image of the icon, for a window's title bar and task bar; empty for a malformed icon.
wxIconBundle IconResourceBundle(const IconResource& icon);
