// The true course over the ground from positions, as the live view's track and the GPX export
// give it. Plain geometry on the sphere; no simulator value comes in.
#pragma once

// Below this ground speed the course between two positions is noise (a parked aircraft's
// wander, a taxi's stop): there is no course.
constexpr double kCourseMinKt = 5.0;

// The initial great-circle bearing from one position to another, 0 to 360 degrees from true
// north; 0 for two equal positions.
double InitialBearingDeg(double fromLatDeg, double fromLonDeg, double toLatDeg, double toLonDeg);
