// A stand-in X-Plane for the tests: a loopback UDP socket that records the RREF and RPOS
// requests it gets and answers them from a small flight, the way X-Plane's UDP interface is
// documented (little-endian; "RREF" or "RPOS", one byte, then the values). It reads and writes
// the bytes itself, so a fault in the endpoint's packet code does not hide in both.
#pragma once

#include "platform/system/Udp.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xptest {

// The flight the stand-in flies: where it is at a moment, in X-Plane's units.
struct Flight {
    double latitudeDeg = 47.5123456789;
    double longitudeDeg = -122.2567891234;
    double elevationM = 1000.25;
    double heightAboveGroundM = 900.25;  // ground at 100 m
    double groundSpeedMps = 61.7333;     // 120 kt
    double compassHeadingDeg = 273.4;
    bool bPaused = false;
    // Other aircraft, elements 1..; tcas_num_acf is their number plus the user's own.
    struct Target {
        double latDeg, lonDeg, eleM, psiDeg, speedMps;
        std::uint32_t modeS;
        const char* flightId;
    };
    std::vector<Target> traffic;
};

class CStandin {
public:
    // Binds 127.0.0.1 on a free port; false when it cannot.
    bool Open()
    {
        std::string error;
        return m_socket.Bind("127.0.0.1", 0, error);
    }
    int Port() const { return m_socket.LocalPort(); }

    // Takes every waiting request: RREF ones are kept by index (frequency 0 removes one, as
    // X-Plane does), RPOS sets the position rate. Returns how many requests came.
    int TakeRequests()
    {
        int n = 0;
        char buffer[2048];
        std::size_t length = 0;
        CUdpSocket::Sender from;
        while (m_socket.Receive(buffer, sizeof buffer, length, nullptr, &from) == CUdpSocket::Receipt::Datagram) {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++n;
            m_client = from;
            if (length == 413 && std::memcmp(buffer, "RREF\0", 5) == 0) {
                const std::int32_t frequency = Int32At(buffer + 5);
                const std::int32_t index = Int32At(buffer + 9);
                const std::string name(buffer + 13, strnlen(buffer + 13, 400));
                m_log.push_back(name + "@" + std::to_string(frequency));
                if (frequency == 0)
                    m_subscribed.erase(index);
                else
                    m_subscribed[index] = name;
            } else if (length >= 6 && std::memcmp(buffer, "RPOS\0", 5) == 0) {
                m_rposHz = std::atoi(std::string(buffer + 5, strnlen(buffer + 5, length - 5)).c_str());
                m_log.push_back("RPOS@" + std::to_string(m_rposHz));
            }
        }
        return n;
    }

    // Answers what is subscribed from flight: the RREF values in datagrams of at most 16 pairs
    // (a name X-Plane does not know gets no answer), then RPOS when asked for and bRpos.
    // Returns how many datagrams went out.
    int Answer(const Flight& flight, bool bRpos = true)
    {
        int sent = 0;
        std::map<std::int32_t, std::string> subscribed;
        CUdpSocket::Sender client;
        int rposHz = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            subscribed = m_subscribed;
            client = m_client;
            rposHz = m_rposHz;
        }
        if (client.address.empty())
            return 0;
        std::string datagram;
        for (const auto& [index, name] : subscribed) {
            double value = 0.0;
            if (!ValueOf(flight, name, value))
                continue;
            if (datagram.empty())
                datagram = std::string("RREF", 4) + '\x7f';  // that byte is not always zero
            PutLittle(datagram, static_cast<std::uint32_t>(index), 4);
            const float f = static_cast<float>(value);
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            PutLittle(datagram, bits, 4);
            if (datagram.size() >= 5 + 16 * 8) {
                sent += Send(client, datagram) ? 1 : 0;
                datagram.clear();
            }
        }
        if (!datagram.empty())
            sent += Send(client, datagram) ? 1 : 0;
        if (bRpos && rposHz > 0) {
            std::string rpos = std::string("RPOS", 4) + '4';
            for (double d : {flight.longitudeDeg, flight.latitudeDeg, flight.elevationM})
                PutDouble(rpos, d);
            for (double f : {flight.heightAboveGroundM, 2.5, flight.compassHeadingDeg + 20.0, -1.0, 1.0, 2.0, 3.0, 0.0,
                             0.0, 0.0})
                PutFloat(rpos, static_cast<float>(f));
            sent += Send(client, rpos) ? 1 : 0;
        }
        return sent;
    }

    // Forgets every subscription, as X-Plane does when it restarts.
    void Restart()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_subscribed.clear();
        m_rposHz = 0;
    }

    std::map<std::int32_t, std::string> Subscribed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_subscribed;
    }
    int RposHz()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rposHz;
    }
    // Every request in order, as "NAME@FREQUENCY" or "RPOS@RATE".
    std::vector<std::string> Log()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log;
    }

    // Sends a raw datagram to the client that last asked.
    bool SendRaw(const std::string& datagram)
    {
        CUdpSocket::Sender client;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            client = m_client;
        }
        return !client.address.empty() && Send(client, datagram);
    }

    // Until Stop: takes requests and answers every 50 ms of real time (the process tests).
    void Run(const Flight& flight, bool bRpos)
    {
        m_bRunning = true;
        m_thread = std::thread([this, flight, bRpos] {
            while (m_bRunning) {
                TakeRequests();
                Answer(flight, bRpos);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    void Stop()
    {
        m_bRunning = false;
        if (m_thread.joinable())
            m_thread.join();
        TakeRequests();
    }
    ~CStandin() { Stop(); }

private:
    static std::int32_t Int32At(const char* p)
    {
        std::uint32_t u = 0;
        for (int i = 3; i >= 0; --i)
            u = (u << 8) | static_cast<unsigned char>(p[i]);
        return static_cast<std::int32_t>(u);
    }
    static void PutLittle(std::string& out, std::uint64_t u, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((u >> (8 * i)) & 0xFF);
    }
    static void PutDouble(std::string& out, double d)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        PutLittle(out, bits, 8);
    }
    static void PutFloat(std::string& out, float f)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        PutLittle(out, bits, 4);
    }

    // The dataref's value in the flight; false for a name X-Plane would not know.
    static bool ValueOf(const Flight& flight, const std::string& name, double& value)
    {
        const std::map<std::string, double> own = {
            {"sim/flightmodel/position/latitude", flight.latitudeDeg},
            {"sim/flightmodel/position/longitude", flight.longitudeDeg},
            {"sim/flightmodel/position/elevation", flight.elevationM},
            {"sim/flightmodel/position/y_agl", flight.heightAboveGroundM},
            {"sim/flightmodel/position/groundspeed", flight.groundSpeedMps},
            {"sim/cockpit2/gauges/indicators/compass_heading_deg_mag", flight.compassHeadingDeg},
            {"sim/time/paused", flight.bPaused ? 1.0 : 0.0},
            {"sim/cockpit2/tcas/indicators/tcas_num_acf", static_cast<double>(flight.traffic.size() + 1)},
        };
        if (auto it = own.find(name); it != own.end()) {
            value = it->second;
            return true;
        }
        // An array element: NAME[N].
        const std::size_t open = name.find('[');
        if (open == std::string::npos || name.back() != ']')
            return false;
        const std::string array = name.substr(0, open);
        const int n = std::atoi(name.c_str() + open + 1);
        if (array == "sim/cockpit2/tcas/targets/flight_id") {
            const int slot = n / 8, at = n % 8;
            if (slot < 1 || slot > static_cast<int>(flight.traffic.size()))
                return slot >= 1 && slot < 64 ? (value = 0.0, true) : false;
            const char* id = flight.traffic[static_cast<std::size_t>(slot - 1)].flightId;
            value = at < static_cast<int>(std::strlen(id)) ? static_cast<unsigned char>(id[at]) : 0.0;
            return true;
        }
        if (n < 1 || n >= 64)
            return false;
        Flight::Target t{0, 0, 0, 0, 0, 0, ""};
        if (n <= static_cast<int>(flight.traffic.size()))
            t = flight.traffic[static_cast<std::size_t>(n - 1)];
        const std::map<std::string, double> fields = {
            {"sim/cockpit2/tcas/targets/position/lat", t.latDeg},
            {"sim/cockpit2/tcas/targets/position/lon", t.lonDeg},
            {"sim/cockpit2/tcas/targets/position/ele", t.eleM},
            {"sim/cockpit2/tcas/targets/position/psi", t.psiDeg},
            {"sim/cockpit2/tcas/targets/position/V_msc", t.speedMps},
            {"sim/cockpit2/tcas/targets/modeS_id", static_cast<double>(t.modeS)},
        };
        auto it = fields.find(array);
        if (it == fields.end())
            return false;
        value = it->second;
        return true;
    }

    bool Send(const CUdpSocket::Sender& to, const std::string& datagram)
    {
        return m_socket.SendTo(to.address, to.port, datagram.data(), datagram.size());
    }

    CUdpSocket m_socket;
    std::mutex m_mutex;
    std::map<std::int32_t, std::string> m_subscribed;
    std::vector<std::string> m_log;
    CUdpSocket::Sender m_client;
    int m_rposHz = 0;
    std::atomic<bool> m_bRunning{false};
    std::thread m_thread;
};

}  // namespace xptest
