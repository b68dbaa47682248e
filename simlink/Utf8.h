// Text from outside the program (file names, the simulator's status text) made fit for the
// documents that must hold valid UTF-8 (XML, JSON). No escaping: each format does its own.
#pragma once

#include <string>
#include <string_view>

// The text with every byte that does not begin a well-formed UTF-8 character, every surrogate
// (U+D800..U+DFFF) and every non-character (U+FDD0..U+FDEF, U+FFFE and U+FFFF of every plane)
// written as U+FFFD, one per byte or character left out; anything else is kept as it is.
std::string ValidUtf8(std::string_view text);
