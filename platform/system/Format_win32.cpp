// "C"-locale formatting on Windows: the quick path for the program's own conversions, else the C
// runtime's vsnprintf with the locale made this thread's own for the call and its numeric part
// set to "C" (the uselocale of POSIX). With mingw-w64 that vsnprintf is mingw's C99 printf, so
// "%e", "%g" and the return value behave as on Linux.
#if defined(__MINGW32__) && !defined(__USE_MINGW_ANSI_STDIO)
#define __USE_MINGW_ANSI_STDIO 1
#endif

#include "platform/system/Format.h"
#include "platform/system/FormatFast.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <string>

int FormatCV(char* buffer, std::size_t size, const char* format, va_list args)
{
    int length = 0;
    if (FormatFastCV(buffer, size, format, args, length))
        return length;
    // With a per-thread locale, setlocale changes this thread only; other threads, and the
    // process locale a toolkit may have chosen, stay as they are.
    const int previousMode = ::_configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    const bool bSwitch = current != nullptr && std::strcmp(current, "C") != 0;
    std::string saved;
    if (bSwitch) {
        saved = current;
        std::setlocale(LC_NUMERIC, "C");
    }
    int n = std::vsnprintf(buffer, size, format, args);
    if (bSwitch)
        std::setlocale(LC_NUMERIC, saved.c_str());
    if (previousMode != _ENABLE_PER_THREAD_LOCALE && previousMode != -1)
        ::_configthreadlocale(previousMode);
    return n;
}
