// "C"-locale formatting on POSIX: the quick path for the program's own conversions, else the C
// library's vsnprintf with the "C" locale made this thread's own for the call.
#include "platform/system/Format.h"
#include "platform/system/FormatFast.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace {

locale_t CLocale()
{
    static locale_t s_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return s_locale;
}

}  // namespace

int FormatCV(char* buffer, std::size_t size, const char* format, va_list args)
{
    int length = 0;
    if (FormatFastCV(buffer, size, format, args, length))
        return length;
    // uselocale switches only this thread, and only for this call.
    locale_t previous = uselocale(CLocale());
    int n = std::vsnprintf(buffer, size, format, args);
    uselocale(previous);
    return n;
}
