// Formatting with the "C" conventions: the helpers over FormatCV, and its quick path for the
// conversions the program's own texts use.
#include "platform/system/Format.h"
#include "platform/system/FormatFast.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

int FormatC(char* buffer, std::size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatCV(buffer, size, format, args);
    va_end(args);
    return n;
}

std::string FormatCStringV(const char* format, va_list args)
{
    char small[256];
    va_list again;
    va_copy(again, args);
    int n = FormatCV(small, sizeof small, format, args);
    std::string text;
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        text.assign(small, static_cast<std::size_t>(n));
    } else if (n >= 0) {
        std::vector<char> big(static_cast<std::size_t>(n) + 1);
        FormatCV(big.data(), big.size(), format, again);
        text.assign(big.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    return text;
}

std::string FormatCString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatCStringV(format, args);
    va_end(args);
    return text;
}

// ---- The quick path (FormatFast.h) ----

namespace {

// One conversion of the supported kinds.
struct FastSpec {
    char conversion = 0;  // 'd', 'f', 's' or '%'
    bool zeroPad = false;
    int width = 0;
    int precision = -1;  // -1: none given
};

// Reads the conversion that starts after a '%' at p; false when it is not one the quick path
// writes exactly like printf. On success p points past the conversion.
bool ParseFastSpec(const char*& p, FastSpec& spec)
{
    spec = FastSpec{};
    if (*p == '%') {
        spec.conversion = '%';
        ++p;
        return true;
    }
    while (*p == '0') {
        spec.zeroPad = true;
        ++p;
    }
    if (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '\'' || *p == '*')
        return false;
    while (*p >= '0' && *p <= '9') {
        spec.width = spec.width * 10 + (*p - '0');
        if (spec.width > 1000)
            return false;
        ++p;
    }
    if (*p == '.') {
        ++p;
        if (*p == '*' || *p == '-')
            return false;
        spec.precision = 0;
        while (*p >= '0' && *p <= '9') {
            spec.precision = spec.precision * 10 + (*p - '0');
            if (spec.precision > 100)
                return false;
            ++p;
        }
    }
    bool bLong = false;
    if (*p == 'l') {
        bLong = true;
        ++p;
    }
    switch (*p) {
    case 'd':
    case 'i':
        // A precision changes how printf pads integers; a length modifier their type.
        if (bLong || spec.precision >= 0)
            return false;
        spec.conversion = 'd';
        break;
    case 'f':
        spec.conversion = 'f';
        if (spec.precision < 0)
            spec.precision = 6;
        break;
    case 's':
        if (bLong || spec.zeroPad || spec.width != 0 || spec.precision >= 0)
            return false;
        spec.conversion = 's';
        break;
    default:
        return false;
    }
    ++p;
    return true;
}

// Writes value in fixed notation with precision decimals, as printf's %.Nf writes it in the "C"
// locale (the exact binary value rounded to nearest, ties to even); returns the length. number
// must hold 420 bytes. The standard library's to_chars rounds exactly as printf does.
std::size_t FixedText(char* number, double value, int precision)
{
    auto result = std::to_chars(number, number + 420, value, std::chars_format::fixed, precision);
    return static_cast<std::size_t>(result.ptr - number);
}

// Where the quick path writes: at most size - 1 bytes and a terminator, counting every byte the
// whole text has, as vsnprintf does.
class FastOut {
public:
    FastOut(char* buffer, std::size_t size) : m_buffer(buffer), m_size(size) {}

    void Put(const char* text, std::size_t n)
    {
        if (m_size > 0 && m_length < m_size - 1) {
            const std::size_t room = m_size - 1 - m_length;
            std::memcpy(m_buffer + m_length, text, n < room ? n : room);
        }
        m_length += n;
    }
    void Repeat(char c, std::size_t n)
    {
        if (m_size > 0 && m_length < m_size - 1) {
            const std::size_t room = m_size - 1 - m_length;
            std::memset(m_buffer + m_length, c, n < room ? n : room);
        }
        m_length += n;
    }
    // A number's text padded to width: zeros after its sign, or blanks before it.
    void Number(const char* text, std::size_t n, const FastSpec& spec)
    {
        const std::size_t width = static_cast<std::size_t>(spec.width);
        if (n >= width) {
            Put(text, n);
        } else if (spec.zeroPad) {
            const std::size_t sign = (text[0] == '-') ? 1 : 0;
            Put(text, sign);
            Repeat('0', width - n);
            Put(text + sign, n - sign);
        } else {
            Repeat(' ', width - n);
            Put(text, n);
        }
    }
    void Terminate()
    {
        if (m_size > 0)
            m_buffer[m_length < m_size ? m_length : m_size - 1] = '\0';
    }
    std::size_t Length() const { return m_length; }

private:
    char* m_buffer;
    std::size_t m_size;
    std::size_t m_length = 0;
};

}  // namespace

bool FormatFastCV(char* buffer, std::size_t size, const char* format, va_list args, int& length)
{
    if (format == nullptr)
        return false;
    // First pass: every conversion and every argument must be one the quick path writes, so that
    // nothing is written when the general path has to take over. The conversions are kept with
    // the literal text before each.
    struct Piece {
        const char* literal;
        std::size_t literalLength;
        FastSpec spec;
    };
    constexpr int kMaxPieces = 24;
    Piece pieces[kMaxPieces];
    int count = 0;
    const char* p = format;
    const char* tail = format;  // the text after the last conversion
    {
        va_list check;
        va_copy(check, args);
        bool ok = true;
        while (ok) {
            const char* literal = p;
            while (*p != '\0' && *p != '%')
                ++p;
            if (*p == '\0') {
                tail = literal;
                break;
            }
            if (count == kMaxPieces) {
                ok = false;
                break;
            }
            Piece& piece = pieces[count++];
            piece.literal = literal;
            piece.literalLength = static_cast<std::size_t>(p - literal);
            ++p;
            if (!ParseFastSpec(p, piece.spec)) {
                ok = false;
            } else if (piece.spec.conversion == 'd') {
                (void)va_arg(check, int);
            } else if (piece.spec.conversion == 'f') {
                ok = std::isfinite(va_arg(check, double));
            } else if (piece.spec.conversion == 's') {
                ok = va_arg(check, const char*) != nullptr;
            }
        }
        va_end(check);
        if (!ok)
            return false;
    }

    va_list values;
    va_copy(values, args);
    FastOut out(buffer, size);
    for (int i = 0; i < count; ++i) {
        const Piece& piece = pieces[i];
        out.Put(piece.literal, piece.literalLength);
        // Wide enough for any double in fixed notation at the precisions taken (309 digits, the
        // point, 100 decimals and the sign).
        char number[420];
        switch (piece.spec.conversion) {
        case '%':
            out.Put("%", 1);
            break;
        case 'd': {
            auto result = std::to_chars(number, number + sizeof number, va_arg(values, int));
            out.Number(number, static_cast<std::size_t>(result.ptr - number), piece.spec);
            break;
        }
        case 'f': {
            const std::size_t n = FixedText(number, va_arg(values, double), piece.spec.precision);
            out.Number(number, n, piece.spec);
            break;
        }
        case 's': {
            const char* text = va_arg(values, const char*);
            out.Put(text, std::strlen(text));
            break;
        }
        default:
            break;
        }
    }
    va_end(values);
    out.Put(tail, std::strlen(tail));
    if (out.Length() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;  // vsnprintf reports an overflow; let it
    out.Terminate();
    length = static_cast<int>(out.Length());
    return true;
}
