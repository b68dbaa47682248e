/*
 * Turns the panel's whole-number sample into the decimal fix for the documents, and supplies the
 * narrowing conversions the link uses to make that sample. The functions keep no state, so they
 * can be called in any order.
 */
#include "simlink/Records.h"

#include <cmath>
#include <limits>

double DecimalDegrees(std::int32_t deg, float min)
{
    // Both parts must carry the same sign: -122 and -18 give -122.3.
    return static_cast<double>(deg) + static_cast<double>(min) / 60.0;
}

PositionFix BuildPositionFix(const AircraftSample& sample)
{
    PositionFix fix{};
    fix.lat = DecimalDegrees(sample.latDeg, sample.latMin);
    fix.lon = DecimalDegrees(sample.lonDeg, sample.lonMin);
    fix.altFt = static_cast<double>(sample.altFt);
    fix.aglFt = static_cast<double>(sample.altFt) - static_cast<double>(sample.groundAltFt);
    if (fix.aglFt < 0.0)
        fix.aglFt = 5.0;  // below the ground by any amount shows as just above it
    fix.heading = sample.heading;
    fix.speedFps = static_cast<double>(sample.speedFps);
    return fix;
}

std::int32_t WholeInt32(double x)
{
    if (std::isnan(x))
        return 0;
    // The range tests come before the cast, because casting NaN or an out-of-range double to an
    // integer is undefined.
    if (x >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);  // truncates toward zero
}

float ToFloat32(double x)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    if (x > kMax)
        return std::numeric_limits<float>::infinity();
    if (x < -kMax)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(x);  // rounds to nearest; NaN stays NaN
}
