// The demo endpoint: a built-in flight that needs no simulator, file or network. It "loads" for
// two seconds after the open, starts one flight, then flies left-hand circuits from Boeing Field
// (Seattle) forever, with four aircraft of its own around it: one in the same circuit half a lap
// ahead, one climbing out, one crossing overhead, one circling south of the field. Everything is a
// pure function of the time since the flight started.
#include "platform/simconnect/SimEndpoint.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMetresPerSecondPerKnot = 1852.0 / 3600.0;
constexpr double kFeetPerMetre = 3.28084;
constexpr double kEarthRadiusM = 6371000.0;

// Boeing Field / King County International: reference point and elevation, and runway 32L/14R
// (3,000 m; the circuit takes off towards 330 degrees true). The magnetic variation in Seattle is
// about 15 degrees east, so the compass reads 15 degrees less than the true track.
constexpr double kFieldLatDeg = 47.5300;
constexpr double kFieldLonDeg = -122.3019;
constexpr double kFieldElevationM = 6.4;
constexpr double kRunwayTrackDeg = 330.0;
constexpr double kMagneticVariationDeg = 15.0;
constexpr std::int64_t kLoadingMs = 2000;

// The circuit starts and ends here, lined up on the runway 400 m before its midpoint: the landing
// touches down 1,200 m before the midpoint and rolls out to this spot.
constexpr double kStartAlongRunwayM = -400.0;
constexpr double kTurnRadiusM = 1200.0;
constexpr double kQuarterTurnM = kPi / 2.0 * kTurnRadiusM;

enum class LegKind { Hold, Straight, LeftTurn };

// One leg of the circuit: speed changes evenly over its time from startKt to endKt, height above
// the field evenly from the previous leg's to endAglFt. A Hold lasts holdS; the other kinds cover
// lengthM. The circuit closes because the crosswind and base legs are equally long and the
// runway-side legs (roll, climb-out, final, landing roll: 12,000 m) equal the downwind ones.
struct Leg {
    const char* name;
    LegKind kind;
    double lengthM;
    double holdS;
    double startKt;
    double endKt;
    double endAglFt;
};

constexpr std::array<Leg, 14> kCircuit = {{
    {"lined up", LegKind::Hold, 0.0, 30.0, 0.0, 0.0, 0.0},
    {"take-off roll", LegKind::Straight, 600.0, 0.0, 0.0, 65.0, 0.0},
    {"climb-out", LegKind::Straight, 6000.0, 0.0, 65.0, 100.0, 1200.0},
    {"crosswind turn", LegKind::LeftTurn, kQuarterTurnM, 0.0, 100.0, 110.0, 1600.0},
    {"crosswind", LegKind::Straight, 3000.0, 0.0, 110.0, 120.0, 2200.0},
    {"downwind turn", LegKind::LeftTurn, kQuarterTurnM, 0.0, 120.0, 130.0, 2600.0},
    {"downwind climb", LegKind::Straight, 3000.0, 0.0, 130.0, 140.0, 3000.0},
    {"downwind cruise", LegKind::Straight, 5000.0, 0.0, 140.0, 140.0, 3000.0},
    {"descent", LegKind::Straight, 4000.0, 0.0, 140.0, 110.0, 1800.0},
    {"base turn", LegKind::LeftTurn, kQuarterTurnM, 0.0, 110.0, 100.0, 1400.0},
    {"base", LegKind::Straight, 3000.0, 0.0, 100.0, 90.0, 1000.0},
    {"final turn", LegKind::LeftTurn, kQuarterTurnM, 0.0, 90.0, 80.0, 800.0},
    {"final", LegKind::Straight, 4600.0, 0.0, 80.0, 70.0, 0.0},
    {"landing roll", LegKind::Straight, 800.0, 0.0, 70.0, 0.0, 0.0},
}};

// Where the aircraft is on the flat local plane around the field: metres east and north of the
// reference point, true track in degrees, height above the field in feet, speed in knots.
struct FlightState {
    double eastM = 0;
    double northM = 0;
    double trackDeg = 0;
    double aglFt = 0;
    double speedKt = 0;
};

// Each leg's start time and start state, worked out once from the table.
struct LegStart {
    double startS;
    double durationS;
    FlightState state;
};

double DegToRad(double deg)
{
    return deg * kPi / 180.0;
}

double WrapDegrees(double deg)
{
    double wrapped = std::fmod(deg, 360.0);
    if (wrapped < 0.0)
        wrapped += 360.0;
    return wrapped >= 360.0 ? 0.0 : wrapped;
}

// The state reached tauS into a leg that started in state start.
FlightState FlyLeg(const Leg& leg, double durationS, const FlightState& start, double tauS)
{
    FlightState state = start;
    double fraction = durationS > 0.0 ? tauS / durationS : 0.0;
    state.speedKt = leg.startKt + (leg.endKt - leg.startKt) * fraction;
    state.aglFt = start.aglFt + (leg.endAglFt - start.aglFt) * fraction;
    if (leg.kind == LegKind::Hold)
        return state;

    // Speed changing evenly in time: distance = v0 t + (v1 - v0) t^2 / (2 T).
    double v0 = leg.startKt * kMetresPerSecondPerKnot;
    double v1 = leg.endKt * kMetresPerSecondPerKnot;
    double distanceM = v0 * tauS + (v1 - v0) * tauS * fraction / 2.0;
    double track0 = DegToRad(start.trackDeg);
    if (leg.kind == LegKind::Straight) {
        state.eastM += distanceM * std::sin(track0);
        state.northM += distanceM * std::cos(track0);
        return state;
    }
    // A left turn on a circle: the track falls by distance / radius (radians).
    double track = track0 - distanceM / kTurnRadiusM;
    state.eastM += kTurnRadiusM * (std::cos(track) - std::cos(track0));
    state.northM += kTurnRadiusM * (std::sin(track0) - std::sin(track));
    state.trackDeg = WrapDegrees(track * 180.0 / kPi);
    return state;
}

struct Circuit {
    std::array<LegStart, kCircuit.size()> legs{};
    double lapS = 0;
};

const Circuit& TheCircuit()
{
    static const Circuit s_circuit = [] {
        Circuit circuit;
        FlightState state;
        double runway = DegToRad(kRunwayTrackDeg);
        state.eastM = kStartAlongRunwayM * std::sin(runway);
        state.northM = kStartAlongRunwayM * std::cos(runway);
        state.trackDeg = kRunwayTrackDeg;
        double timeS = 0;
        for (std::size_t i = 0; i < kCircuit.size(); ++i) {
            const Leg& leg = kCircuit[i];
            double averageMps = (leg.startKt + leg.endKt) / 2.0 * kMetresPerSecondPerKnot;
            double durationS = leg.kind == LegKind::Hold ? leg.holdS : leg.lengthM / averageMps;
            circuit.legs[i] = {timeS, durationS, state};
            state = FlyLeg(leg, durationS, state, durationS);
            timeS += durationS;
        }
        circuit.lapS = timeS;
        return circuit;
    }();
    return s_circuit;
}

// Smooth rolling ground: flat at field elevation around the airport, rising to hills of up to
// 60 m a few kilometres out.
double GroundElevationM(double eastM, double northM)
{
    constexpr double kFlatRadiusM = 2500.0;
    constexpr double kHillsFromM = 6000.0;
    double distanceM = std::hypot(eastM, northM);
    double ramp = std::clamp((distanceM - kFlatRadiusM) / (kHillsFromM - kFlatRadiusM), 0.0, 1.0);
    double weight = ramp * ramp * (3.0 - 2.0 * ramp);  // smoothstep: no kink where the hills begin
    double hillsM = 30.0 * (1.0 + std::sin(eastM / 2300.0 + 0.7) * std::cos(northM / 2900.0 - 0.4));
    return kFieldElevationM + weight * hillsM;
}

// One of the demo's other aircraft: where it is sinceStartS into the flight, as a record.
struct DemoTraffic {
    std::int64_t id;
    const char* callsign;
    void (*fly)(double sinceStartS, FlightState& state);
};

FlightState CircuitState(double sinceStartS)
{
    const Circuit& circuit = TheCircuit();
    double lapTimeS = std::fmod(sinceStartS, circuit.lapS);
    std::size_t index = 0;
    while (index + 1 < kCircuit.size() && lapTimeS >= circuit.legs[index + 1].startS)
        ++index;
    const LegStart& start = circuit.legs[index];
    return FlyLeg(kCircuit[index], start.durationS, start.state, lapTimeS - start.startS);
}

constexpr std::array<DemoTraffic, 4> kDemoTraffic = {{
    // In the circuit, half a lap ahead.
    {101, "VTL201", [](double s, FlightState& st) { st = CircuitState(s + TheCircuit().lapS / 2.0); }},
    // Off the parallel runway, climbing out at 170 kt and 1,500 ft a minute to 9,000 ft; again
    // every ten minutes.
    {102, "VTL318",
     [](double s, FlightState& st) {
         const double t = std::fmod(s, 600.0);
         const double runway = DegToRad(kRunwayTrackDeg);
         const double alongM = t * 170.0 * kMetresPerSecondPerKnot;
         st.eastM = 300.0 + alongM * std::sin(runway);
         st.northM = -300.0 + alongM * std::cos(runway);
         st.trackDeg = kRunwayTrackDeg;
         st.aglFt = std::min(9000.0, 25.0 * t);
         st.speedKt = 170.0;
     }},
    // Crossing from west to east 4 km north of the field at 5,500 ft and 150 kt, every eight
    // minutes.
    {103, "N45KX",
     [](double s, FlightState& st) {
         const double t = std::fmod(s, 480.0);
         st.eastM = -18000.0 + t * 150.0 * kMetresPerSecondPerKnot;
         st.northM = 4000.0;
         st.trackDeg = 90.0;
         st.aglFt = 5500.0;
         st.speedKt = 150.0;
     }},
    // Circling right at 2,000 ft and 90 kt, 3 km around a point 7 km south of the field.
    {104, "N917PA",
     [](double s, FlightState& st) {
         constexpr double kRadiusM = 3000.0;
         const double angle = s * 90.0 * kMetresPerSecondPerKnot / kRadiusM;
         st.eastM = kRadiusM * std::sin(angle);
         st.northM = -7000.0 + kRadiusM * std::cos(angle);
         st.trackDeg = WrapDegrees(angle * 180.0 / kPi + 90.0);
         st.aglFt = 2000.0;
         st.speedKt = 90.0;
     }},
}};

double LatitudeOf(const FlightState& state)
{
    const double degreesPerMetre = 180.0 / (kPi * kEarthRadiusM);
    return kFieldLatDeg + state.northM * degreesPerMetre;
}

double LongitudeOf(const FlightState& state)
{
    const double degreesPerMetre = 180.0 / (kPi * kEarthRadiusM);
    return kFieldLonDeg + state.eastM * degreesPerMetre / std::cos(DegToRad(kFieldLatDeg));
}

class CDemoEndpoint final : public SimEndpoint {
public:
    bool Open(std::int64_t nowMs, std::string& /*why*/) override
    {
        m_flightStartMs = nowMs + kLoadingMs;
        m_bStarted = false;
        return true;
    }

    void Close() override {}

    int Advance(std::int64_t nowMs) override
    {
        if (m_bStarted && nowMs - m_lastTrafficMs >= kTrafficEveryMs) {
            m_lastTrafficMs = nowMs;
            m_bTrafficFresh = true;
        }
        if (m_bStarted || nowMs < m_flightStartMs)
            return 0;
        m_lastTrafficMs = nowMs;
        m_bTrafficFresh = true;
        m_bStarted = true;
        return 1;
    }

    Frame Transmit(std::int64_t nowMs, std::int64_t /*requestMs*/, SimValues& out) override
    {
        if (nowMs < m_flightStartMs)
            return Frame::Silent;  // still loading
        out = DemoFlightValues(static_cast<double>(nowMs - m_flightStartMs) / 1000.0);
        return Frame::Values;
    }

    bool TakeTraffic(TrafficReport& report) override
    {
        if (!m_bTrafficFresh)
            return false;
        m_bTrafficFresh = false;
        const double sinceStartS = static_cast<double>(m_lastTrafficMs - m_flightStartMs) / 1000.0;
        report.takenMs = m_lastTrafficMs;
        report.aircraft.clear();
        for (const DemoTraffic& traffic : kDemoTraffic) {
            FlightState state;
            traffic.fly(sinceStartS, state);
            TrafficRecord record;
            record.id = traffic.id;
            record.callsign = traffic.callsign;
            record.latDeg = LatitudeOf(state);
            record.lonDeg = LongitudeOf(state);
            record.altFt = kFieldElevationM * kFeetPerMetre + state.aglFt;
            record.headingDeg = state.trackDeg;  // no wind in the demo
            record.groundSpeedKt = state.speedKt;
            record.airspeedKt = state.speedKt;
            record.bValid = true;
            report.aircraft.push_back(std::move(record));
        }
        return true;
    }

    std::string Describe() const override { return "demo flight at Boeing Field, Seattle"; }

    static SimValues DemoFlightValues(double sinceStartS)
    {
        FlightState state = CircuitState(sinceStartS);
        SimValues values;
        values[SimVar::Altitude] = kFieldElevationM * kFeetPerMetre + state.aglFt;
        values[SimVar::Latitude] = LatitudeOf(state);
        values[SimVar::Longitude] = LongitudeOf(state);
        values[SimVar::CompassHeading] = WrapDegrees(state.trackDeg - kMagneticVariationDeg);
        values[SimVar::GroundAltitude] = GroundElevationM(state.eastM, state.northM);
        values[SimVar::GroundVelocity] = state.speedKt;
        return values;
    }

private:
    // The demo's traffic moves on this often, as a simulator's would send it.
    static constexpr std::int64_t kTrafficEveryMs = 250;

    std::int64_t m_flightStartMs = 0;
    bool m_bStarted = false;
    std::int64_t m_lastTrafficMs = 0;
    bool m_bTrafficFresh = false;
};

}  // namespace

std::unique_ptr<SimEndpoint> MakeDemoEndpoint()
{
    return std::make_unique<CDemoEndpoint>();
}
