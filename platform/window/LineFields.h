// A text of fields separated by tabs (the panel's position line), as a desktop back end hands it
// to a box that wraps at words: it may break only between fields, never between a label and its
// value, whatever the font and the scale make of its width.
#pragma once

#include <string>

// The text with every space inside a field (one with no tab beside it) made a no-break space
// (U+00A0, in UTF-8), so that a line can break only at a tab or at a space next to one. A text
// without a tab comes back as it was.
std::string FieldsKeptWhole(const std::string& text);

// The inverse, for reading the box's text back: a text with a tab gets its no-break spaces back
// as plain spaces; one without a tab comes back as it was.
std::string FieldsAsTyped(const std::string& text);
