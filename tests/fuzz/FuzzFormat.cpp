// Fuzz target: FormatC, whose quick path writes the program's own conversions without printf,
// against the C library's snprintf. The input builds a format of up to four conversions (with
// flags, widths and precisions, many outside the quick path), their values and a buffer size;
// both must write the same bytes and return the same length.
#include "FuzzTarget.h"

#include "platform/system/Format.h"

#include <bit>
#include <cstring>
#include <string>

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#endif

namespace {

// Reads the input from the front; zeros once it runs out.
class CInput {
public:
    CInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint64_t Bits64()
    {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | Byte();
        return v;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

enum class Kind { Int, Double, Text };

struct Conversion {
    Kind kind;
    int intValue;
    double doubleValue;
    std::string text;
};

// The formats the program writes with, which the quick path must get right above all.
const char* const kProgramFormats[] = {
    "%010.5f", "%03d", "%05.2f", "%08.2f", "%.5f", "%.0f", "%.1f", "%.3f", "%.2f", "%d", "%.17g",
};

double PickDouble(CInput& in)
{
    switch (in.Byte() % 4) {
    case 0:
        return std::bit_cast<double>(in.Bits64());  // anything, NaN and infinities included
    case 1:
        return static_cast<double>(static_cast<std::int32_t>(in.Bits64())) / 1000.0;
    case 2:  // exact halves and quarters: the rounding ties
        return static_cast<double>(static_cast<std::int32_t>(in.Bits64())) / 4096.0;
    default:
        return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(in.Bits64())));
    }
}

// One conversion spec, appended to format; its value goes to conversion.
void AddConversion(CInput& in, std::string& format, Conversion& conversion)
{
    const std::uint8_t choice = in.Byte();
    if (choice % 4 == 0) {
        const char* spec = kProgramFormats[in.Byte() % (sizeof kProgramFormats / sizeof kProgramFormats[0])];
        format += spec;
        conversion.kind = spec[std::strlen(spec) - 1] == 'd' ? Kind::Int : Kind::Double;
    } else {
        format += '%';
        static const char kFlags[] = {'0', '-', '+', ' ', '#'};
        const std::uint8_t flags = in.Byte();
        for (int i = 0; i < 5; ++i)
            if ((flags >> i) & 1 && (flags >> 5) % 2 == 0)
                format += kFlags[i];
        if (flags & 0x40)
            format += std::to_string(in.Byte() % 40);
        if (flags & 0x80) {
            format += '.';
            format += std::to_string(in.Byte() % 25);
        }
        static const char kConversions[] = {'d', 'i', 'f', 'f', 'f', 's', 'g', 'e', 'F'};
        const char c = kConversions[in.Byte() % sizeof kConversions];
        if (c == 'f' && (in.Byte() & 1))
            format += 'l';
        format += c;
        conversion.kind = (c == 'd' || c == 'i') ? Kind::Int : c == 's' ? Kind::Text : Kind::Double;
    }
    switch (conversion.kind) {
    case Kind::Int:
        conversion.intValue = static_cast<int>(static_cast<std::int32_t>(in.Bits64()));
        if (in.Byte() & 1)
            conversion.intValue %= 1000;
        break;
    case Kind::Double:
        conversion.doubleValue = PickDouble(in);
        break;
    case Kind::Text:
        for (std::uint8_t n = in.Byte() % 12; n > 0; --n) {
            const char c = static_cast<char>(in.Byte());
            conversion.text += c == '\0' ? '.' : c;
        }
        break;
    }
}

struct Call {
    std::string format;
    Conversion conversions[4];
    int count = 0;
    std::size_t size = 0;
};

template <class... Args>
void Compare(const Call& call, Args... args)
{
    char ours[700];
    char theirs[700];
    std::memset(ours, 0x5A, sizeof ours);
    std::memset(theirs, 0x5A, sizeof theirs);
    const int oursLength = FormatC(ours, call.size, call.format.c_str(), args...);
    const int theirsLength = std::snprintf(theirs, call.size, call.format.c_str(), args...);
    if (oursLength != theirsLength || std::memcmp(ours, theirs, sizeof ours) != 0) {
        std::fprintf(stderr, "format \"%s\" size %zu: FormatC gave %d \"%.*s\", snprintf %d \"%.*s\"\n",
                     call.format.c_str(), call.size, oursLength, static_cast<int>(call.size), ours, theirsLength,
                     static_cast<int>(call.size), theirs);
        VANTREL_FUZZ_CHECK(false, "FormatC writes what snprintf writes");
    }
}

// Calls Compare with the values of conversions i and after appended to args, each as its type.
template <int I, class... Args>
void Expand(const Call& call, Args... args)
{
    if constexpr (I == 4) {
        Compare(call, args...);
    } else {
        if (I >= call.count) {
            Compare(call, args...);
            return;
        }
        const Conversion& c = call.conversions[I];
        switch (c.kind) {
        case Kind::Int:
            Expand<I + 1>(call, args..., c.intValue);
            break;
        case Kind::Double:
            Expand<I + 1>(call, args..., c.doubleValue);
            break;
        case Kind::Text:
            Expand<I + 1>(call, args..., c.text.c_str());
            break;
        }
    }
}

}  // namespace

VANTREL_FUZZ_TARGET(format)
{
    CInput in(data, size);
    Call call;
    call.count = 1 + in.Byte() % 4;
    for (int i = 0; i < call.count; ++i) {
        // Literal text between the conversions, "%%" included now and then.
        for (std::uint8_t n = in.Byte() % 6; n > 0; --n) {
            const std::uint8_t c = in.Byte();
            if (c == '%')
                call.format += "%%";
            else if (c >= 0x20 && c < 0x7F)
                call.format += static_cast<char>(c);
            else
                call.format += ',';
        }
        AddConversion(in, call.format, call.conversions[i]);
    }
    const std::uint8_t sizeChoice = in.Byte();
    call.size = (sizeChoice & 0x80) ? 700 : sizeChoice % 24;  // small buffers cut the text
    Expand<0>(call);
    return 0;
}
