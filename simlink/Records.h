// The three records that travel between the simulator link, the panel and the KML documents,
// and the two conversions that build a document's fix from the panel's sample.
#pragma once

#include <cstdint>

// The six variables of data definition 0, as the simulator delivers them: 48 bytes.
struct SimDataBlock {
    double altitude;        // feet
    double latitude;        // degrees
    double longitude;       // degrees
    double heading;         // compass, degrees
    double groundAltitude;  // metres
    double groundVelocity;  // knots
};
static_assert(sizeof(SimDataBlock) == 48, "a data block is six packed 64-bit floats");

// What the panel holds and shows: whole degrees plus float32 minutes, whole feet.
struct AircraftSample {
    std::int32_t latDeg;
    float latMin;
    std::int32_t lonDeg;
    float lonMin;
    std::int32_t altFt;
    std::int32_t groundAltFt;
    std::int32_t heading;  // degrees
    float speedFps;        // feet per second
};
static_assert(sizeof(AircraftSample) == 32);

// What the KML documents take: decimal degrees and feet.
struct PositionFix {
    double lat;
    double lon;
    double altFt;
    double aglFt;  // height above ground; 5.0 where the difference is negative
    std::int32_t heading;
    double speedFps;
};
static_assert(sizeof(PositionFix) == 48, "heading is followed by 4 bytes of alignment");

// deg + min / 60, in double precision (the minutes are widened first).
double DecimalDegrees(std::int32_t deg, float min);

// A fresh fix from a sample; keeps no state.
PositionFix BuildPositionFix(const AircraftSample& sample);

// x truncated toward zero to int32. Defined for every input: NaN gives 0, values beyond the
// int32 range saturate at its ends.
std::int32_t WholeInt32(double x);

// x rounded once to float32; values beyond float's range become infinities instead of the
// undefined conversion the language leaves them.
float ToFloat32(double x);
