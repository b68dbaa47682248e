// Test helper: the six simulator values in the order a data block holds them.
#pragma once

#include "platform/simconnect/SimEndpoint.h"

inline SimValues SimValuesOf(double altFt, double latDeg, double lonDeg, double headingDeg, double groundAltM,
                             double speedKt)
{
    SimValues v;
    v[SimVar::Altitude] = altFt;
    v[SimVar::Latitude] = latDeg;
    v[SimVar::Longitude] = lonDeg;
    v[SimVar::CompassHeading] = headingDeg;
    v[SimVar::GroundAltitude] = groundAltM;
    v[SimVar::GroundVelocity] = speedKt;
    return v;
}
