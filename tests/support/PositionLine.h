// The panel's position line as the window tests put it in the panel's box, and the check that a
// line the box shows holds whole fields: every label with its value.
#pragma once

#include <string>

namespace positionline {

// At the start and at the widest values the line takes.
inline const char* const kSamples[] = {
    " Lat = 0 0.000 \t Lon = 0 0.000 \t Alt = 0 \t GA = 000 \t Head = 000  \t Timer = 1000 ms \t spd = 0.00 ft/s "
    "\t\t\t range = 01524.02 m",
    " Lat = -47 59.999 \t Lon = -122 -59.999 \t Alt = 41000 \t GA = 12500 \t Head = 315  \t Timer = 5000 ms \t "
    "spd = 1234.56 ft/s \t\t\t range = 99999.99 m",
};

// Empty when each piece of the shown line between tabs is "label = value"; else that piece, quoted.
inline std::string BrokenField(const std::string& line)
{
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find('\t', start);
        if (end == std::string::npos)
            end = line.size();
        std::string piece = line.substr(start, end - start);
        while (!piece.empty() && piece.front() == ' ')
            piece.erase(0, 1);
        while (!piece.empty() && piece.back() == ' ')
            piece.pop_back();
        const std::size_t equals = piece.find(" = ");
        if (!piece.empty() && (equals == std::string::npos || equals == 0 || equals + 3 >= piece.size()))
            return "\"" + piece + "\"";
        start = end + 1;
    }
    return std::string();
}

}  // namespace positionline
