// The pieces of a network simulator's `--sim` choice (FlightGear, X-Plane): a whole number in a
// range, such as a port, and a dotted IPv4 address. Pure readers, standard library only.
#pragma once

#include <string>

// Reads a whole decimal number of one to five digits in [lo, hi]; no sign, no blanks. False,
// value unchanged, otherwise.
bool ReadWholeNumber(const std::string& text, int lo, int hi, int& value);

// Whether text is a dotted IPv4 address: four decimal parts 0 to 255, no leading zeros (which
// some readers take as octal).
bool IsDottedIpv4(const std::string& text);
