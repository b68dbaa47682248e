// The live map page served at "/": one self-contained HTML document (Leaflet, the page's own
// script and style, and a world outline, all inlined) built into the program at build time.
// It holds no server code; the page reads /position.json and /events from the server beside it.
#pragma once

#include <string_view>

// The whole page, UTF-8; its bytes live as long as the program and are never empty.
std::string_view LiveMapPageHtml();
