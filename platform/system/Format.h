// printf-style formatting with the "C" conventions whatever the process locale: a point as the
// decimal separator and no digit grouping. The KML files and the panel's texts rely on it, and a
// desktop toolkit may switch the process to the user's locale at start-up.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

// As vsnprintf: writes at most size bytes including the terminator and returns the length the
// whole text would have (negative on an encoding error).
int FormatCV(char* buffer, std::size_t size, const char* format, va_list args);

int FormatC(char* buffer, std::size_t size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// The whole formatted text, however long; empty on an encoding error.
std::string FormatCStringV(const char* format, va_list args);
std::string FormatCString(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
