// InitialBearingDeg (see Course.h).
#include "simlink/Course.h"

#include <cmath>

// Finds the eastward (y) and northward (x) parts of the starting direction and takes their angle.
double InitialBearingDeg(double fromLatDeg, double fromLonDeg, double toLatDeg, double toLonDeg)
{
    constexpr double kRad = 3.14159265358979323846 / 180.0;
    const double lat1 = fromLatDeg * kRad;
    const double lat2 = toLatDeg * kRad;
    // Needs no wrap at the date line: 179 to -179 gives -358, whose sine and cosine equal those of
    // 2.
    const double dLon = (toLonDeg - fromLonDeg) * kRad;
    const double y = std::sin(dLon) * std::cos(lat2);
    const double x = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dLon);
    const double deg = std::atan2(y, x) / kRad;
    // Due west along the equator comes out as -90 and becomes 270.
    return deg < 0.0 ? deg + 360.0 : deg;
}
