#include "platform/window/LineFields.h"

namespace {

constexpr const char* kNoBreakSpace = "\xC2\xA0";

}  // namespace

std::string FieldsKeptWhole(const std::string& text)
{
    if (text.find('\t') == std::string::npos)
        return text;
    std::string kept;
    kept.reserve(text.size() + text.size() / 4);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool bTabBeside = (i > 0 && text[i - 1] == '\t') || (i + 1 < text.size() && text[i + 1] == '\t');
        if (text[i] == ' ' && !bTabBeside)
            kept += kNoBreakSpace;
        else
            kept += text[i];
    }
    return kept;
}

std::string FieldsAsTyped(const std::string& text)
{
    if (text.find('\t') == std::string::npos)
        return text;
    std::string typed;
    typed.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, kNoBreakSpace) == 0) {
            typed += ' ';
            ++i;
        } else {
            typed += text[i];
        }
    }
    return typed;
}
