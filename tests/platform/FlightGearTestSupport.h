// Test helpers for the FlightGear endpoint: a loopback packet sender, the real capture's
// datagrams, and a bounded wait for datagrams to reach the endpoint. The socket is real, so a
// datagram may take a moment; virtual time does not move while a test waits for it.
#pragma once

#include "platform/simconnect/FlightGearEndpoint.h"
#include "platform/system/Udp.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fgtest {

// Sends datagrams from an ephemeral loopback port.
class CPacketSender {
public:
    bool Open()
    {
        std::string error;
        return m_socket.Bind("127.0.0.1", 0, error);
    }
    bool Send(int port, const std::string& datagram)
    {
        return m_socket.SendTo("127.0.0.1", port, datagram.data(), datagram.size());
    }

private:
    CUdpSocket m_socket;
};

// Calls poll until the endpoint has taken at least wantTaken datagrams (valid, dropped, stale),
// for at most 30 s of real time (a wait that holds ends at once); false when they did not all
// arrive.
inline bool PollUntilTaken(const SimEndpoint& endpoint, long long wantTaken, const std::function<void()>& poll)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        poll();
        FlightGearCounters c;
        GetFlightGearCounters(endpoint, c);
        if (c.validPackets + c.droppedPackets + c.stalePackets >= wantTaken)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

inline long long Taken(const SimEndpoint& endpoint)
{
    FlightGearCounters c;
    GetFlightGearCounters(endpoint, c);
    return c.validPackets + c.droppedPackets + c.stalePackets;
}

// One datagram of the capture and when it came, in ms since the first.
struct CapturedPacket {
    long long atMs;
    std::string datagram;  // with its final newline, as FlightGear sent it
};

inline std::string CapturePath()
{
    return std::string(VANTREL_TEST_DATA_DIR) + "/flightgear-c172p-ksfo.packets";
}

// Reads the capture: comment lines, then "SECONDS<TAB>DATAGRAM" lines. Empty when it cannot be read.
inline std::vector<CapturedPacket> LoadCapture()
{
    std::vector<CapturedPacket> packets;
    std::ifstream in(CapturePath(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        double seconds = 0.0;
        std::from_chars(line.data(), line.data() + tab, seconds);
        packets.push_back({static_cast<long long>(seconds * 1000.0 + 0.5), line.substr(tab + 1) + "\n"});
    }
    return packets;
}

} // namespace fgtest
