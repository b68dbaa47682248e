// The FlightGear endpoint: a UDP socket drained on every Advance, the latest valid packet kept
// with the time it was taken, bad packets counted and reported now and then.
//
// How FlightGear's behaviour maps onto the session:
// - open: succeeds when the socket binds; FlightGear need not be running yet.
// - flight start: the first valid packet, the first after more than kFlightGearSilenceMs
//   without one (FlightGear reloads, or was stopped and started again), and a packet whose
//   elapsed simulation time went back (a reset, which may send on without a pause).
// - paused: the latest packet's /sim/freeze/master (a line without the live state: never).
// - transmission: the latest valid packet's values, whatever FlightGear's send rate; Silent
//   before the first valid packet and while none came for more than kFlightGearSilenceMs, so a
//   stopped FlightGear sends no stale position.
// A packet's time is its arrival: the Advance that took it off the socket, less how long the
// system says it waited there (on a real clock; on a virtual one, and where the system keeps no
// arrival stamps, the Advance's time). Blocks carry it (ValuesTakenMs). After a pause in polling
// longer than kFlightGearSilenceMs, whatever waits on the socket is discarded as stale.
// Traffic: a packet whose line carries traffic slots hands its aircraft over as one report of
// the packet's arrival (TakeTraffic); a line whose slots do not fit keeps its six values and
// loses its traffic (counted). FlightGear gives no ground speed: the list works it out.
// What the user is told (SimDiagnostic, standard error): once when no packet came for more than
// kFlightGearSilenceMs (from the open, or since the last one), once when packets come back, bad
// packets now and then, and at close how many came and how many were dropped.
#include "platform/simconnect/FlightGearEndpoint.h"

#include "platform/simconnect/EndpointAddress.h"
#include "platform/simconnect/FlightGearPacket.h"
#include "platform/system/Clock.h"
#include "platform/system/Udp.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace {

class CFlightGearEndpoint final : public SimEndpoint {
public:
    CFlightGearEndpoint(const std::string& address, int port) : m_strAddress(address), m_nPort(port) {}

    bool Open(std::int64_t nowMs, std::string& why) override
    {
        // The session puts Describe() in front of the reason.
        if (!m_socket.Bind(m_strAddress, m_nPort, why))
            return false;
        m_bHaveValues = false;
        m_bLatestLive = false;
        m_bLatestPaused = false;
        m_lastValidMs = nowMs;
        m_lastAdvanceMs = nowMs;
        m_nValid = 0;
        m_nStale = 0;
        m_nDropped = 0;
        m_nReportedDrops = 0;
        m_nTrafficDropped = 0;
        m_bTrafficFresh = false;
        m_lastReportMs = nowMs;
        m_lastFault = FgPacketResult::Ok;
        m_openMs = nowMs;
        m_bToldSilent = false;
        m_bOpen = true;
        return true;
    }

    void Close() override
    {
        if (m_bOpen) {
            SimDiagnostic("flightgear: " + std::to_string(m_nValid) + " packet" + (m_nValid == 1 ? "" : "s")
                          + " received, " + std::to_string(m_nDropped) + " dropped as bad"
                          + (m_nTrafficDropped == 0 ? std::string()
                                                    : ", " + std::to_string(m_nTrafficDropped)
                                                          + " without their traffic (slots that do not fit)"));
        }
        m_bOpen = false;
        m_socket.Close();
    }

    int Advance(std::int64_t nowMs) override
    {
        // After a long pause in polling (the panel's polling was off), what waits on the socket
        // is of unknown age, and the newest packets may be the ones the full socket refused:
        // none of it is taken as the current position. The flight counts as silent, and the
        // next packet starts it again.
        const bool stale = nowMs - m_lastAdvanceMs > kFlightGearSilenceMs;
        const std::int64_t previousAdvanceMs = m_lastAdvanceMs;
        m_lastAdvanceMs = nowMs;
        // Ages are of real time: on a virtual clock a packet arrives when the test advances.
        const bool bRealTime = !ActiveClock().IsVirtual();
        int starts = 0;
        // Bounded, so that a flood cannot hold up the poll; what is left waits for the next one.
        const int limit = stale ? kMaxStaleDatagrams : kMaxDatagramsPerAdvance;
        for (int i = 0; i < limit; ++i) {
            std::size_t length = 0;
            std::int64_t ageUs = -1;
            FgLiveState live;
            CUdpSocket::Receipt receipt = m_socket.Receive(m_buffer, sizeof m_buffer, length, &ageUs);
            if (receipt == CUdpSocket::Receipt::Empty || receipt == CUdpSocket::Receipt::Failed)
                break;
            if (stale) {
                ++m_nStale;
                continue;
            }
            FgPacketResult result = receipt == CUdpSocket::Receipt::Oversize
                                        ? FgPacketResult::Oversize
                                        : ParseFlightGearPacket(m_buffer, length, m_scratch, &live);
            if (result != FgPacketResult::Ok) {
                ++m_nDropped;
                m_lastFault = result;
                continue;
            }
            if (!m_bHaveValues || nowMs - m_lastValidMs > kFlightGearSilenceMs)
                ++starts;
            else if (live.bPresent && m_bLatestLive && live.elapsedSec < m_latestElapsedSec - kResetBackSec)
                ++starts;
            if (m_bToldSilent) {
                const std::int64_t silentMs = nowMs - (m_bHaveValues ? m_lastValidMs : m_openMs);
                SimDiagnostic("flightgear: packets again after " + Seconds(silentMs)
                              + " s of silence; the flight starts again");
                m_bToldSilent = false;
            }
            // Not before the last poll (that one emptied the socket) nor the packet before.
            std::int64_t arrivalMs = nowMs;
            if (bRealTime && ageUs >= 0)
                arrivalMs = std::max(nowMs - ageUs / 1000, previousAdvanceMs);
            if (m_bHaveValues)
                arrivalMs = std::max(arrivalMs, m_latestMs);
            ++m_nValid;
            TakeSlots(length, arrivalMs);
            m_bHaveValues = true;
            m_latest = m_scratch;
            m_latestMs = arrivalMs;
            m_bLatestLive = live.bPresent;
            m_bLatestPaused = live.bFreezeMaster;
            m_latestElapsedSec = live.elapsedSec;
            m_lastValidMs = nowMs;
        }
        ReportDrops(nowMs);
        if (!stale)
            ReportSilence(nowMs);
        return starts;
    }

    Frame Transmit(std::int64_t nowMs, std::int64_t, SimValues& out) override
    {
        if (!m_bHaveValues || nowMs - m_lastValidMs > kFlightGearSilenceMs)
            return Frame::Silent;
        out = m_latest;
        return Frame::Values;
    }

    bool TakeTraffic(TrafficReport& report) override
    {
        if (!m_bTrafficFresh)
            return false;
        m_bTrafficFresh = false;
        report = m_traffic;
        return true;
    }

    std::int64_t ValuesTakenMs(std::int64_t dueMs) const override { return m_bHaveValues ? m_latestMs : dueMs; }

    bool ValuesPaused() const override { return m_bHaveValues && m_bLatestPaused; }

    std::string Describe() const override
    {
        return "FlightGear on UDP " + m_strAddress + ":" + std::to_string(m_nPort);
    }

    void GetCounters(FlightGearCounters& counters) const
    {
        counters.port = m_socket.LocalPort();
        counters.validPackets = m_nValid;
        counters.droppedPackets = m_nDropped;
        counters.stalePackets = m_nStale;
        counters.trafficDropped = m_nTrafficDropped;
    }

private:
    static constexpr int kMaxDatagramsPerAdvance = 1024;
    // More than a socket's receive buffer holds of our small datagrams.
    static constexpr int kMaxStaleDatagrams = 1 << 16;
    // How far the elapsed simulation time must go back to count as a reset: more than the
    // rounding of the protocol's three decimals, less than any reset takes it back.
    static constexpr double kResetBackSec = 0.5;

    // The slots of the packet in m_buffer, when its line has any; the newest packet's wins.
    void TakeSlots(std::size_t length, std::int64_t arrivalMs)
    {
        if (ParseFlightGearTraffic(m_buffer, length, m_slots)) {
            m_traffic.takenMs = arrivalMs;
            m_traffic.aircraft.swap(m_slots);
            m_bTrafficFresh = true;
            return;
        }
        // Six or nine fields: an older protocol file, no traffic. More that make no whole
        // slots: a callsign carried the separator.
        int commas = 0;
        for (std::size_t i = 0; i < length; ++i)
            commas += m_buffer[i] == ',' ? 1 : 0;
        if (commas >= kFlightGearStateFields)
            ++m_nTrafficDropped;
    }

    // Whole seconds, for the user.
    static std::string Seconds(std::int64_t ms) { return std::to_string(ms / 1000); }

    void ReportSilence(std::int64_t nowMs)
    {
        const std::int64_t sinceMs = m_bHaveValues ? m_lastValidMs : m_openMs;
        if (m_bToldSilent || nowMs - sinceMs <= kFlightGearSilenceMs)
            return;
        if (m_bHaveValues)
            SimDiagnostic("flightgear: no packet for " + Seconds(kFlightGearSilenceMs)
                          + " s (FlightGear reloading or stopped); waiting for it");
        else
            SimDiagnostic("flightgear: no packet on UDP " + m_strAddress + ":" + std::to_string(m_socket.LocalPort())
                          + " for " + Seconds(kFlightGearSilenceMs)
                          + " s; is FlightGear running with --generic=socket,out,...,udp,vantrel?");
        m_bToldSilent = true;
    }

    void ReportDrops(std::int64_t nowMs)
    {
        if (m_nDropped == m_nReportedDrops)
            return;
        // The first drop is told at once; later ones at most every kFlightGearDropReportMs.
        if (m_nReportedDrops != 0 && nowMs - m_lastReportMs < kFlightGearDropReportMs)
            return;
        SimDiagnostic("flightgear: dropped " + std::to_string(m_nDropped) + " bad packet"
                      + (m_nDropped == 1 ? "" : "s") + " so far (last: "
                      + FgPacketResultText(m_lastFault) + ")");
        m_nReportedDrops = m_nDropped;
        m_lastReportMs = nowMs;
    }

    std::string m_strAddress;
    int m_nPort;
    CUdpSocket m_socket;
    // One byte more than a packet may hold, so that the socket's truncation flag is not the
    // only guard against an oversize datagram.
    char m_buffer[kFlightGearPacketMaxBytes + 1] = {};
    SimValues m_scratch;
    SimValues m_latest;
    std::int64_t m_latestMs = 0;  // when m_latest arrived
    bool m_bHaveValues = false;
    bool m_bLatestLive = false;    // m_latest came with the live state fields
    bool m_bLatestPaused = false;  // ... and FlightGear was paused
    double m_latestElapsedSec = 0.0;
    std::int64_t m_lastValidMs = 0;
    std::int64_t m_lastAdvanceMs = 0;
    long long m_nValid = 0;
    long long m_nDropped = 0;
    long long m_nStale = 0;
    long long m_nReportedDrops = 0;
    std::int64_t m_lastReportMs = 0;
    FgPacketResult m_lastFault = FgPacketResult::Ok;
    std::int64_t m_openMs = 0;
    bool m_bToldSilent = false;
    TrafficReport m_traffic;            // the newest packet's slots
    std::vector<TrafficRecord> m_slots;  // scratch
    bool m_bTrafficFresh = false;       // m_traffic not handed over yet
    long long m_nTrafficDropped = 0;
    bool m_bOpen = false;
};

} // namespace

bool ParseFlightGearSpec(const std::string& spec, std::string& address, int& port,
                         std::string& error)
{
    static const std::string kName = "flightgear";
    const std::string usage = " (expected flightgear, flightgear:PORT or flightgear:ADDRESS:PORT)";
    if (spec.compare(0, kName.size(), kName) != 0
        || (spec.size() > kName.size() && spec[kName.size()] != ':')) {
        error = "\"" + spec + "\" is not a FlightGear endpoint" + usage;
        return false;
    }
    if (spec.size() == kName.size()) {
        address = kFlightGearDefaultAddress;
        port = kFlightGearDefaultPort;
        return true;
    }
    std::string rest = spec.substr(kName.size() + 1);
    std::string addr = kFlightGearDefaultAddress;
    std::string portText = rest;
    std::size_t colon = rest.rfind(':');
    if (colon != std::string::npos) {
        addr = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
        if (!IsDottedIpv4(addr)) {
            error = "\"" + addr + "\" in \"" + spec + "\" is not an IPv4 address such as 127.0.0.1";
            return false;
        }
    }
    int value = 0;
    if (!ReadWholeNumber(portText, 1, 65535, value)) {
        error = "\"" + portText + "\" in \"" + spec + "\" is not a UDP port (1 to 65535)";
        return false;
    }
    address = addr;
    port = value;
    return true;
}

std::unique_ptr<SimEndpoint> MakeFlightGearEndpoint(const std::string& address, int port)
{
    return std::make_unique<CFlightGearEndpoint>(address, port);
}

bool GetFlightGearCounters(const SimEndpoint& endpoint, FlightGearCounters& counters)
{
    const auto* fg = dynamic_cast<const CFlightGearEndpoint*>(&endpoint);
    if (fg == nullptr)
        return false;
    fg->GetCounters(counters);
    return true;
}
