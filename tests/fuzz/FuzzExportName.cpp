// Fuzz target: a recording's file name as the export writes it into GPX and KML (ValidUtf8, then
// XmlEscaped). Whatever the bytes, the text is well-formed UTF-8 without surrogates or
// non-characters, holds no markup of its own, and reads back to the name as far as it was text.
#include "FuzzTarget.h"

#include "flightlog/FlightLogWriters.h"
#include "simlink/Utf8.h"

#include <string>

namespace {

// Decodes one UTF-8 character at text[i] strictly (shortest form, no surrogate, at most
// U+10FFFF); 0 when none starts there.
std::size_t Decode(const std::string& text, std::size_t i, char32_t& cp)
{
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size())
        return 0;
    cp = n == 1 ? c : (c & (0x7F >> n));
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char d = static_cast<unsigned char>(text[i + k]);
        if ((d >> 6) != 0x2)
            return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

bool IsCleanUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = Decode(text, i, cp);
        if (n == 0 || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE)
            return false;
        i += n;
    }
    return true;
}

// The five entities read back; false at any other '&'.
bool Unescape(const std::string& text, std::string& out)
{
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        bool bKnown = false;
        for (const auto& [entity, c] : kEntities) {
            const std::string e = entity;
            if (text.compare(i, e.size(), e) == 0) {
                out += c;
                i += e.size() - 1;
                bKnown = true;
                break;
            }
        }
        if (!bKnown)
            return false;
    }
    return true;
}

}  // namespace

VANTREL_FUZZ_TARGET(export_name)
{
    const std::string name(reinterpret_cast<const char*>(data), size);
    const std::string text = ValidUtf8(name);
    VANTREL_FUZZ_CHECK(IsCleanUtf8(text), "ValidUtf8 gives well-formed UTF-8 without non-characters");
    VANTREL_FUZZ_CHECK(ValidUtf8(text) == text, "valid text is kept as it is");
    if (IsCleanUtf8(name))
        VANTREL_FUZZ_CHECK(text == name, "a name that is clean UTF-8 is not changed");

    const std::string escaped = XmlEscaped(name);
    VANTREL_FUZZ_CHECK(IsCleanUtf8(escaped), "the escaped name is clean UTF-8");
    for (const char c : escaped) {
        const unsigned char u = static_cast<unsigned char>(c);
        VANTREL_FUZZ_CHECK(c != '<' && c != '>' && c != '"' && c != '\'', "no markup character is left bare");
        VANTREL_FUZZ_CHECK(u >= 0x20 || c == '\t', "no control character XML 1.0 forbids");
    }
    std::string back;
    VANTREL_FUZZ_CHECK(Unescape(escaped, back), "every '&' starts one of XML's five entities");
    std::string expected = text;
    for (char& c : expected)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            c = '?';
    VANTREL_FUZZ_CHECK(back == expected, "the escaped name reads back to the name's text");
    return 0;
}
