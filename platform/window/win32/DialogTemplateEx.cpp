// The DLGTEMPLATEEX writer: header, menu and class (none), caption, font, then each item with its
// class (an ordinal for the predefined ones, a name for the trackbar) and title (a text, or an
// icon's ordinal). Strings are UTF-16, items start on DWORD boundaries.
#include "platform/window/win32/DialogTemplateEx.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr DWORD kWsChild = 0x40000000u;
constexpr DWORD kDsFixedSys = 0x0008u;  // with DS_SETFONT: DS_SHELLFONT
// In an item's class or title field this word announces that the next word is an ordinal instead
// of the start of a string. The template header uses the same value as its signature.
constexpr std::uint16_t kOrdinal = 0xFFFF;
constexpr std::uint16_t kButtonClass = 0x0080;
constexpr std::uint16_t kEditClass = 0x0081;
constexpr std::uint16_t kStaticClass = 0x0082;
constexpr std::uint16_t kFontWeightNormal = 400;
constexpr std::uint8_t kDefaultCharset = 1;

// Appends little-endian fields to one growing buffer. Alignment counts from the buffer's first
// byte, so a template has to be written from its start, in field order, with one writer.
class CTemplateWriter {
public:
    void Word(std::uint16_t value)
    {
        m_bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        m_bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    void Dword(std::uint32_t value)
    {
        Word(static_cast<std::uint16_t>(value & 0xFFFF));
        Word(static_cast<std::uint16_t>(value >> 16));
    }
    // Keeps the two's complement bits of a negative coordinate: -1 is stored as FF FF. Values
    // beyond 16 bits lose their upper part.
    void Short(int value) { Word(static_cast<std::uint16_t>(static_cast<std::int16_t>(value))); }
    void Byte(std::uint8_t value) { m_bytes.push_back(value); }
    // A zero-terminated UTF-16 string from our UTF-8 text.
    void Text(std::string_view text)
    {
        for (char32_t c : DecodeUtf8(text)) {
            // UTF-16 needs a surrogate pair here: U+1F600 less 0x10000 is 0xF600, giving 0xD83D
            // and then 0xDE00.
            if (c >= 0x10000) {
                c -= 0x10000;
                Word(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
                Word(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
            } else {
                Word(static_cast<std::uint16_t>(c));
            }
        }
        Word(0);
    }
    void Text(const char16_t* text)
    {
        for (; *text; ++text)
            Word(static_cast<std::uint16_t>(*text));
        Word(0);
    }
    void AlignDword()
    {
        while (m_bytes.size() % 4 != 0)
            m_bytes.push_back(0);
    }
    // Hands the buffer over without copying, so it comes last.
    std::vector<std::uint8_t> Take() { return std::move(m_bytes); }

private:
    // Invalid sequences become U+FFFD, one per byte, rather than being dropped.
    static std::u32string DecodeUtf8(std::string_view text)
    {
        std::u32string out;
        for (std::size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            // The lead byte's top bits tell how many continuation bytes follow: 0xC3 gives 1. A
            // stray continuation byte such as 0x80 gives -1 and is rejected.
            int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
            char32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
            // Checked before the loop reads ahead, so a sequence cut off by the end of the text
            // fails without an out-of-range index.
            bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
            for (int k = 1; ok && k <= extra; ++k) {
                const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
                ok = (next & 0xC0) == 0x80;
                // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
                c = (c << 6) | (next & 0x3F);
            }
            if (!ok) {
                out.push_back(0xFFFD);
                // Skips the lead byte alone, so a valid character right after a broken sequence
                // survives: E2 41 yields U+FFFD and then "A".
                ++i;
                continue;
            }
            out.push_back(c);
            i += static_cast<std::size_t>(extra) + 1;
        }
        return out;
    }

    std::vector<std::uint8_t> m_bytes;
};

}  // namespace

std::vector<std::uint8_t> BuildDialogTemplateEx(const DialogTemplate& tpl)
{
    CTemplateWriter w;
    // Without this bit the dialog is created hidden, and showing it is a separate step. The
    // controls do get WS_VISIBLE below, so they appear together with it.
    DWORD style = tpl.style & ~static_cast<DWORD>(WS_VISIBLE);
    std::string_view face = tpl.fontName ? tpl.fontName : "";
    // Has to precede the header, because it changes the style word written there as well as the
    // face name.
    if ((style & DS_SETFONT) && face == "MS Sans Serif") {
        face = "MS Shell Dlg";
        style |= kDsFixedSys;
    }

    w.Word(1);        // dlgVer
    w.Word(kOrdinal);  // signature: the extended format
    w.Dword(0);       // helpID
    w.Dword(tpl.exStyle);
    w.Dword(style);
    w.Word(static_cast<std::uint16_t>(tpl.controls.size()));
    w.Short(tpl.x);
    w.Short(tpl.y);
    w.Short(tpl.cx);
    w.Short(tpl.cy);
    w.Word(0);  // no menu
    w.Word(0);  // the dialog class
    w.Text(tpl.caption ? tpl.caption : "");
    // A reader expects these fields exactly when DS_SETFONT is set; a mismatch would shift every
    // item after them.
    if (style & DS_SETFONT) {
        w.Word(static_cast<std::uint16_t>(tpl.pointSize));
        w.Word(kFontWeightNormal);
        w.Byte(0);  // not italic
        w.Byte(kDefaultCharset);
        w.Text(face);
    }

    for (const ControlTemplate& ct : tpl.controls) {
        // Strings give items varying lengths, so padding goes before each one. A push button
        // titled "Yes" takes 38 bytes, and two zeros precede the next item.
        w.AlignDword();
        w.Dword(0);  // helpID
        w.Dword(0);  // exStyle
        w.Dword(ct.style | kWsChild | WS_VISIBLE);
        w.Short(ct.x);
        w.Short(ct.y);
        w.Short(ct.cx);
        w.Short(ct.cy);
        w.Dword(static_cast<std::uint32_t>(ct.id));  // IDC_STATIC's -1 as 0xFFFFFFFF, as rc writes it
        switch (ct.kind) {
        case ControlKind::Edit:
            w.Word(kOrdinal);
            w.Word(kEditClass);
            break;
        case ControlKind::PushButton:
            w.Word(kOrdinal);
            w.Word(kButtonClass);
            break;
        case ControlKind::Static:
        case ControlKind::StaticIcon:
            w.Word(kOrdinal);
            w.Word(kStaticClass);
            break;
        case ControlKind::Trackbar:
            w.Text(kTrackbarClassName);
            break;
        }
        if (ct.kind == ControlKind::StaticIcon) {
            w.Word(kOrdinal);
            w.Word(static_cast<std::uint16_t>(ct.iconId));
        } else {
            w.Text(ct.text ? ct.text : "");
        }
        w.Word(0);  // no creation data
    }
    return w.Take();
}
