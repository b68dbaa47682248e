// The quick path of FormatCV: the few printf conversions the program's own texts use, written
// without the C library's printf. Only for the platform sources of FormatCV (Format_*.cpp).
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats as vsnprintf does in the "C" locale, byte for byte and with the same result, when every
// conversion in format is one of: %d or %i (int) with an optional 0 flag and a width; %f (double,
// also spelled %lf) with an optional 0 flag, a width and a precision, for finite values; %s
// without flags, width or precision, for a non-null text; and %%. Returns false, with args
// untouched and nothing written, for any other format or argument; the caller then formats it
// the general way.
bool FormatFastCV(char* buffer, std::size_t size, const char* format, va_list args, int& length);
