// The readers of a network simulator's address and port.
#include "platform/simconnect/EndpointAddress.h"

#include <charconv>
#include <system_error>

// Checks text strictly in two layers: the address reader cuts its text at the dots and hands each
// piece to the number reader, which judges digits and range.
bool ReadWholeNumber(const std::string& text, int lo, int hi, int& value)
{
    // from_chars alone would accept a minus sign and stop quietly at trailing characters, so "80x"
    // has to fail here.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int v = 0;
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

bool IsDottedIpv4(const std::string& text)
{
    std::size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        // The fourth part runs to the end of the text, so in 1.2.3.4.5 it is "4.5" and fails the
        // digit check.
        const std::size_t stop = part < 3 ? text.find('.', start) : text.size();
        if (stop == std::string::npos)
            return false;
        const std::string piece = text.substr(start, stop - start);
        int value = 0;
        if (piece.size() > 3 || !ReadWholeNumber(piece, 0, 255, value) || (piece.size() > 1 && piece[0] == '0'))
            return false;
        start = stop + 1;
    }
    return true;
}
