// The X-Plane endpoint: one UDP socket on a free local port that sends the subscriptions to
// X-Plane and is drained on every Advance; the answers are checked and kept in one
// XPlaneState, bad and foreign datagrams counted and reported now and then.
//
// How X-Plane's behaviour maps onto the session:
// - open: binds the socket and sends every subscription; X-Plane need not be running yet.
// - renewal: every kXPlaneRenewMs the subscriptions go out again (X-Plane forgets them when it
//   restarts or loads a flight), with the traffic targets the last count told of.
// - flight start: the first complete set of the six values, and the first after more than
//   kXPlaneSilenceMs without a valid answer (whatever was known before is then forgotten).
// - transmission: the latest values; position (latitude, longitude, elevation, height above
//   ground) from RPOS while it comes, as its doubles are exact where RREF's floats are good to
//   about a metre; from RREF otherwise. Silent before the first set and through a silence.
// - close: every subscription is cancelled (frequency 0) and RPOS stopped.
// Only datagrams from X-Plane's address and port count; others are ignored and counted. A
// datagram's time is its arrival, as the FlightGear endpoint dates its packets.
#include "platform/simconnect/XPlaneEndpoint.h"

#include "platform/simconnect/EndpointAddress.h"
#include "platform/system/Clock.h"
#include "platform/system/Udp.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace {

// RPOS comes as often as the own values do.
constexpr int kRposFrequencyHz = 20;

// A TCAS target as the traffic list takes it. Its id is the Mode S address, which stays with the
// aircraft; a target without one (0) is known by its array element until it has one, in a range
// no 24-bit address reaches. X-Plane's speed is the target's own (m/s), not its speed over the
// ground: it stands in until the list has two positions.
TrafficRecord TrafficRecordOf(const XPlaneTarget& target)
{
    constexpr double kFeetPerMetre = 3.28084;
    constexpr double kKnotsPerMetreSecond = 3600.0 / 1852.0;
    TrafficRecord record;
    record.id = target.modeSId != 0 ? static_cast<std::int64_t>(target.modeSId)
                                    : (std::int64_t{1} << 24) + target.slot;
    record.callsign = target.callsign;
    record.latDeg = target.latitudeDeg;
    record.lonDeg = target.longitudeDeg;
    record.altFt = target.elevationM * kFeetPerMetre;
    record.headingDeg = target.trueHeadingDeg;
    record.airspeedKt = target.speedMps * kKnotsPerMetreSecond;
    record.bValid = true;
    return record;
}

class CXPlaneEndpoint final : public SimEndpoint {
public:
    CXPlaneEndpoint(const std::string& address, int port) : m_strAddress(address), m_nPort(port) {}

    bool Open(std::int64_t nowMs, std::string& why) override
    {
        // The session puts Describe() in front of the reason.
        if (!m_socket.Bind("0.0.0.0", 0, why))
            return false;
        m_state = XPlaneState();
        m_counters = XPlaneCounters();
        m_extras = XPlaneExtras();
        m_bHaveValues = false;
        m_bFlightOn = false;
        m_lastValidMs = nowMs;
        m_lastRposMs = 0;
        m_lastAdvanceMs = nowMs;
        m_openMs = nowMs;
        m_bToldSilent = false;
        m_nReportedBad = 0;
        m_lastReportMs = nowMs;
        m_lastFault = XpPacketResult::Ok;
        m_nTrafficSubscribed = 0;
        if (!Subscribe(nowMs)) {
            why = "cannot send to UDP " + m_strAddress + ":" + std::to_string(m_nPort);
            m_socket.Close();
            return false;
        }
        m_bOpen = true;
        return true;
    }

    void Close() override
    {
        if (m_bOpen) {
            Cancel();
            const long long n = m_counters.validDatagrams;
            SimDiagnostic("xplane: " + std::to_string(n) + " datagram" + (n == 1 ? "" : "s") + " received, "
                          + std::to_string(m_counters.droppedDatagrams) + " dropped as bad, "
                          + std::to_string(m_counters.droppedValues) + " bad values, "
                          + std::to_string(m_counters.foreignDatagrams) + " from other addresses ignored");
        }
        m_bOpen = false;
        m_socket.Close();
    }

    int Advance(std::int64_t nowMs) override
    {
        // After a long pause in polling, what waits on the socket is of unknown age: none of
        // it is taken (as the FlightGear endpoint does).
        const bool stale = nowMs - m_lastAdvanceMs > kXPlaneSilenceMs;
        const std::int64_t previousAdvanceMs = m_lastAdvanceMs;
        m_lastAdvanceMs = nowMs;
        const bool bRealTime = !ActiveClock().IsVirtual();
        int starts = 0;
        bool bTook = false;
        // Bounded, so that a flood cannot hold up the poll; what is left waits for the next one.
        const int limit = stale ? kMaxStaleDatagrams : kMaxDatagramsPerAdvance;
        for (int i = 0; i < limit; ++i) {
            std::size_t length = 0;
            std::int64_t ageUs = -1;
            CUdpSocket::Sender from;
            const CUdpSocket::Receipt receipt = m_socket.Receive(m_buffer, sizeof m_buffer, length, &ageUs, &from);
            if (receipt == CUdpSocket::Receipt::Empty || receipt == CUdpSocket::Receipt::Failed)
                break;
            if (receipt == CUdpSocket::Receipt::Datagram && (from.address != m_strAddress || from.port != m_nPort)) {
                ++m_counters.foreignDatagrams;
                continue;
            }
            if (stale) {
                ++m_counters.staleDatagrams;
                continue;
            }
            // After a silence X-Plane may have restarted or loaded another flight: nothing
            // known before is mixed with what comes now.
            if (nowMs - m_lastValidMs > kXPlaneSilenceMs) {
                m_bFlightOn = false;
                m_state = XPlaneState();
            }
            if (!Take(receipt, length, nowMs))
                continue;
            bTook = true;
            m_lastValidMs = nowMs;
            SimValues values;
            if (!XPlaneSimValues(m_state, m_state.bHaveRpos && nowMs - m_lastRposMs <= kXPlaneSilenceMs, values))
                continue;
            if (!m_bFlightOn) {
                ++starts;
                m_bFlightOn = true;
                if (m_bToldSilent) {
                    SimDiagnostic("xplane: answers again after " + Seconds(nowMs - m_silentSinceMs)
                                  + " s of silence; the flight starts again");
                    m_bToldSilent = false;
                }
            }
            std::int64_t arrivalMs = nowMs;
            if (bRealTime && ageUs >= 0)
                arrivalMs = std::max(nowMs - ageUs / 1000, previousAdvanceMs);
            if (m_bHaveValues)
                arrivalMs = std::max(arrivalMs, m_latestMs);
            m_bHaveValues = true;
            m_latest = values;
            m_latestMs = arrivalMs;
        }
        if (bTook) {
            // The paused flag goes with the values (ValuesPaused), the other aircraft to the
            // traffic list (TakeTraffic), as of the newest answer.
            m_extras.bPaused = XPlanePaused(m_state);
            m_extras.traffic = XPlaneTraffic(m_state);
            if (!m_extras.traffic.empty() || !m_traffic.aircraft.empty()) {
                m_traffic.takenMs = m_bHaveValues ? m_latestMs : nowMs;
                m_traffic.aircraft.clear();
                for (const XPlaneTarget& target : m_extras.traffic)
                    m_traffic.aircraft.push_back(TrafficRecordOf(target));
                m_bTrafficFresh = true;
            }
        }
        if (nowMs - m_lastRenewMs >= kXPlaneRenewMs)
            (void)Subscribe(nowMs);
        ReportBad(nowMs);
        if (!stale)
            ReportSilence(nowMs);
        return starts;
    }

    Frame Transmit(std::int64_t nowMs, std::int64_t, SimValues& out) override
    {
        if (!m_bFlightOn || nowMs - m_lastValidMs > kXPlaneSilenceMs)
            return Frame::Silent;
        out = m_latest;
        return Frame::Values;
    }

    std::int64_t ValuesTakenMs(std::int64_t dueMs) const override { return m_bHaveValues ? m_latestMs : dueMs; }

    bool ValuesPaused() const override { return m_bHaveValues && m_extras.bPaused; }

    bool TakeTraffic(TrafficReport& report) override
    {
        if (!m_bTrafficFresh)
            return false;
        m_bTrafficFresh = false;
        report = m_traffic;
        return true;
    }

    std::string Describe() const override { return "X-Plane on UDP " + m_strAddress + ":" + std::to_string(m_nPort); }

    void Get(XPlaneCounters& counters, XPlaneExtras* pExtras) const
    {
        counters = m_counters;
        counters.port = m_socket.LocalPort();
        if (pExtras != nullptr)
            *pExtras = m_extras;
    }

private:
    static constexpr int kMaxDatagramsPerAdvance = 1024;
    // More than a socket's receive buffer holds of X-Plane's answers.
    static constexpr int kMaxStaleDatagrams = 1 << 16;

    static std::string Seconds(std::int64_t ms) { return std::to_string(ms / 1000); }

    // Checks and applies one datagram from X-Plane; false when none of it was taken.
    bool Take(CUdpSocket::Receipt receipt, std::size_t length, std::int64_t nowMs)
    {
        XpPacketResult result = receipt == CUdpSocket::Receipt::Oversize
                                    ? XpPacketResult::Oversize
                                    : ParseXPlaneDatagram(m_buffer, length, m_datagram);
        if (result != XpPacketResult::Ok) {
            ++m_counters.droppedDatagrams;
            m_lastFault = result;
            return false;
        }
        if (m_datagram.kind == XpDatagram::Kind::Rpos) {
            result = ApplyXPlaneRpos(m_datagram.rpos, m_state);
            if (result != XpPacketResult::Ok) {
                ++m_counters.droppedDatagrams;
                m_lastFault = result;
                return false;
            }
            m_lastRposMs = nowMs;
            ++m_counters.validDatagrams;
            return true;
        }
        int taken = 0;
        for (const XpRrefPair& pair : m_datagram.pairs) {
            result = ApplyXPlanePair(pair, m_state);
            if (result == XpPacketResult::Ok) {
                ++taken;
            } else {
                ++m_counters.droppedValues;
                m_lastFault = result;
            }
        }
        if (taken == 0 && !m_datagram.pairs.empty()) {
            ++m_counters.droppedDatagrams;
            return false;
        }
        ++m_counters.validDatagrams;
        return taken > 0;
    }

    // Sends one request to X-Plane; false when it could not be sent.
    bool Send(const std::string& request)
    {
        return !request.empty() && m_socket.SendTo(m_strAddress, m_nPort, request.data(), request.size());
    }

    bool SendAll(const std::vector<XPlaneSubscription>& list, bool bCancel)
    {
        bool ok = true;
        for (const XPlaneSubscription& s : list)
            ok = Send(MakeXPlaneRrefRequest(bCancel ? 0 : s.frequencyHz, s.index, s.dataref)) && ok;
        return ok;
    }

    // Sends every subscription: the own values, RPOS, and the traffic targets the last count
    // told of; targets no longer counted are cancelled. False when the first could not be sent.
    bool Subscribe(std::int64_t nowMs)
    {
        m_lastRenewMs = nowMs;
        ++m_counters.subscriptionRounds;
        const bool ok = SendAll(XPlaneOwnSubscriptions(), false);
        (void)Send(MakeXPlaneRposRequest(kRposFrequencyHz));
        int targets = 0;
        if ((m_state.ownKnown & (1u << kXpTrafficCount)) != 0)
            targets = std::min(static_cast<int>(m_state.rref[kXpTrafficCount]) - 1, kXPlaneTrafficTargets);
        for (int t = 1; t <= std::max(targets, m_nTrafficSubscribed); ++t)
            (void)SendAll(XPlaneTrafficSubscriptions(t), t > targets);
        m_nTrafficSubscribed = std::max(targets, 0);
        return ok;
    }

    void Cancel()
    {
        (void)SendAll(XPlaneOwnSubscriptions(), true);
        (void)Send(MakeXPlaneRposRequest(0));
        for (int t = 1; t <= m_nTrafficSubscribed; ++t)
            (void)SendAll(XPlaneTrafficSubscriptions(t), true);
        m_nTrafficSubscribed = 0;
    }

    void ReportSilence(std::int64_t nowMs)
    {
        const std::int64_t sinceMs = m_bHaveValues ? m_lastValidMs : m_openMs;
        if (m_bToldSilent || nowMs - sinceMs <= kXPlaneSilenceMs)
            return;
        if (m_bHaveValues)
            SimDiagnostic("xplane: no answer for " + Seconds(kXPlaneSilenceMs)
                          + " s (X-Plane paused its output, loading a flight or stopped); asking again every "
                          + Seconds(kXPlaneRenewMs) + " s");
        else
            SimDiagnostic("xplane: no answer from X-Plane at UDP " + m_strAddress + ":" + std::to_string(m_nPort)
                          + " for " + Seconds(kXPlaneSilenceMs)
                          + " s; is X-Plane running there, and does a firewall let UDP through?");
        m_bToldSilent = true;
        m_silentSinceMs = sinceMs;
    }

    void ReportBad(std::int64_t nowMs)
    {
        const long long bad = m_counters.droppedDatagrams + m_counters.droppedValues + m_counters.foreignDatagrams;
        if (bad == m_nReportedBad)
            return;
        // The first is told at once; later ones at most every kXPlaneDropReportMs.
        if (m_nReportedBad != 0 && nowMs - m_lastReportMs < kXPlaneDropReportMs)
            return;
        std::string message = "xplane: so far " + std::to_string(m_counters.droppedDatagrams) + " bad datagrams and "
                              + std::to_string(m_counters.droppedValues) + " bad values dropped";
        if (m_lastFault != XpPacketResult::Ok)
            message += std::string(" (last: ") + XpPacketResultText(m_lastFault) + ")";
        message += ", " + std::to_string(m_counters.foreignDatagrams) + " datagrams from other addresses ignored";
        SimDiagnostic(message);
        m_nReportedBad = bad;
        m_lastReportMs = nowMs;
    }

    std::string m_strAddress;
    int m_nPort;
    CUdpSocket m_socket;
    // One byte more than a datagram may hold, so that the socket's truncation flag is not the
    // only guard against an oversize one.
    char m_buffer[kXPlaneDatagramMaxBytes + 1] = {};
    XpDatagram m_datagram;
    XPlaneState m_state;
    XPlaneCounters m_counters;
    XPlaneExtras m_extras;
    TrafficReport m_traffic;      // the newest answer's other aircraft
    bool m_bTrafficFresh = false; // m_traffic not handed over yet
    SimValues m_latest;
    std::int64_t m_latestMs = 0;  // when m_latest arrived
    bool m_bHaveValues = false;  // a complete set came since the open
    bool m_bFlightOn = false;    // and another since the last silence
    std::int64_t m_lastValidMs = 0;
    std::int64_t m_lastRposMs = 0;
    std::int64_t m_lastAdvanceMs = 0;
    std::int64_t m_lastRenewMs = 0;
    std::int64_t m_openMs = 0;
    std::int64_t m_silentSinceMs = 0;
    bool m_bToldSilent = false;
    long long m_nReportedBad = 0;
    std::int64_t m_lastReportMs = 0;
    XpPacketResult m_lastFault = XpPacketResult::Ok;
    int m_nTrafficSubscribed = 0;
    bool m_bOpen = false;
};

}  // namespace

bool ParseXPlaneChoice(const std::string& choice, std::string& address, int& port, std::string& error)
{
    static const std::string kName = "xplane";
    const std::string usage = " (expected xplane, xplane:HOST or xplane:HOST:PORT)";
    if (choice.compare(0, kName.size(), kName) != 0 || (choice.size() > kName.size() && choice[kName.size()] != ':')) {
        error = "\"" + choice + "\" is not an X-Plane endpoint" + usage;
        return false;
    }
    std::string addr = kXPlaneDefaultAddress;
    int value = kXPlaneDefaultPort;
    if (choice.size() > kName.size()) {
        const std::string rest = choice.substr(kName.size() + 1);
        const std::size_t colon = rest.find(':');
        addr = rest.substr(0, colon);
        if (!IsDottedIpv4(addr)) {
            error = "\"" + addr + "\" in \"" + choice + "\" is not an IPv4 address such as 192.168.1.20" + usage;
            return false;
        }
        if (colon != std::string::npos) {
            const std::string portText = rest.substr(colon + 1);
            if (!ReadWholeNumber(portText, 1, 65535, value)) {
                error = "\"" + portText + "\" in \"" + choice + "\" is not a UDP port (1 to 65535)";
                return false;
            }
        }
    }
    address = addr;
    port = value;
    return true;
}

std::unique_ptr<SimEndpoint> MakeXPlaneEndpoint(const std::string& address, int port)
{
    return std::make_unique<CXPlaneEndpoint>(address, port);
}

bool GetXPlaneCounters(const SimEndpoint& endpoint, XPlaneCounters& counters, XPlaneExtras* pExtras)
{
    const auto* xp = dynamic_cast<const CXPlaneEndpoint*>(&endpoint);
    if (xp == nullptr)
        return false;
    xp->Get(counters, pExtras);
    return true;
}
