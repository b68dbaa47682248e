// The page the live server sends for "/": the live map page when it is built, else a short page
// that points to the other routes. One header; CMake picks the source.
#pragma once

#include <string_view>

// One self-contained HTML document (every asset inlined).
std::string_view LivePageHtml();
