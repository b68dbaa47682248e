// The six simulation variables every endpoint knows: their names and units as a data definition
// spells them, and the case-insensitive lookup the session uses to accept a definition.
#include "platform/simconnect/SimEndpoint.h"

namespace {

struct SimVarInfo {
    const char* name;
    const char* units;
};

// In SimVar order, which is also the order of the panel's data block.
constexpr SimVarInfo kSimVars[kSimVarCount] = {
    {"Plane Altitude", "feet"},
    {"Plane Latitude", "degrees"},
    {"Plane Longitude", "degrees"},
    {"Wiskey Compass Indication Degrees", "degrees"},
    {"Ground Altitude", "meters"},
    {"Ground Velocity", "knots"},
};

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool SimNamesEqual(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b))
            return false;
    }
    return *a == *b;
}

const char* SimVarName(SimVar var)
{
    int index = static_cast<int>(var);
    return (index >= 0 && index < kSimVarCount) ? kSimVars[index].name : "";
}

const char* SimVarUnits(SimVar var)
{
    int index = static_cast<int>(var);
    return (index >= 0 && index < kSimVarCount) ? kSimVars[index].units : "";
}

bool FindSimVar(const char* name, const char* units, SimVar& var)
{
    if (name == nullptr || units == nullptr)
        return false;
    for (int i = 0; i < kSimVarCount; ++i) {
        if (SimNamesEqual(name, kSimVars[i].name) && SimNamesEqual(units, kSimVars[i].units)) {
            var = static_cast<SimVar>(i);
            return true;
        }
    }
    return false;
}
