// --serve on the live server: one feed installed as the panel's tap, one server reading it.
#include "app/Serve.h"

#include "app/Desktop.h"

#include "liveserver/LiveFeed.h"
#include "liveserver/LiveServer.h"
#include "panel/PanelTap.h"
#include "platform/system/HostAddresses.h"
#include "platform/system/OpenBrowser.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <vector>

namespace {

struct ServeState {
    CLiveFeed feed;
    CLiveServer server{feed};
};

std::unique_ptr<ServeState>& Serving()
{
    static std::unique_ptr<ServeState> s_pState;
    return s_pState;
}

}  // namespace

CLI::Option* AddServeOption(CLI::App& cli, std::string& spec)
{
    return cli.add_option("--serve", spec,
                   "Serve the aircraft over HTTP on [ADDR:]PORT: address 127.0.0.1 unless given, port " +
                       std::to_string(kDefaultServePort) +
                       " when --serve\n"
                       "has no value (e.g. --serve, --serve 8200, --serve 0.0.0.0:8127). Routes: / (live map page),\n"
                       "/earth.kml (globe loader), /live.kml, /path.kml, /position.json, /events")
        ->type_name("[ADDR:]PORT")
        ->expected(0, 1)
        ->default_str(std::to_string(kDefaultServePort));
}

void AddOpenOption(CLI::App& cli, bool& bOpen)
{
    cli.add_flag("--open", bOpen,
                 "With --serve: open the live map page (http://ADDR:PORT/) in the system's browser once the\n"
                 "server listens");
}

namespace {

// The address --open opens for a server listening on host:port: http://HOST:PORT/, with an
// address that listens everywhere (0.0.0.0, ::) replaced by this computer's loopback, which a
// browser can reach.
std::string ServedPageUrl(const std::string& host, int port)
{
    std::string reachable = host;
    if (host == "0.0.0.0")
        reachable = "127.0.0.1";
    else if (host == "::" || host == "::0")
        reachable = "::1";
    const bool bV6 = reachable.find(':') != std::string::npos;
    return "http://" + (bV6 ? "[" + reachable + "]" : reachable) + ":" + std::to_string(port) + "/";
}

// Where the server can be reached, for its start line: the address as the user wrote it, or for
// an address that listens everywhere, this computer's own addresses (which another computer can
// use) and its loopback, or how to find them when the interfaces list none.
std::string ServingLine(const std::string& host, int port)
{
    const std::string portText = std::to_string(port);
    auto url = [&](const std::string& address) {
        return "http://" + (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + portText + "/";
    };
    const bool bAnyV4 = host == "0.0.0.0";
    const bool bAnyV6 = host == "::" || host == "::0";
    if (!bAnyV4 && !bAnyV6)
        return "serving on " + url(host) + " (globe viewer: " + url(host) + "earth.kml)";
    const std::string local = ServedPageUrl(host, port);
    const std::vector<std::string> addresses = HostNetworkAddresses(bAnyV6);
    if (addresses.empty())
        return "serving on " + local + " (globe viewer: " + local + "earth.kml) and on port " + portText +
               " of this computer's network addresses, none of which is up now (ip addr, or ipconfig on "
               "Windows, lists them)";
    std::string line = "serving on " + url(addresses[0]) + " (globe viewer: " + url(addresses[0]) + "earth.kml)";
    for (std::size_t i = 1; i < addresses.size(); ++i)
        line += ", " + url(addresses[i]);
    return line + "; on this computer " + local;
}

}  // namespace

bool StartServing(const std::string& spec, bool bOpen, std::string& error)
{
    std::string host;
    int port = 0;
    if (spec.empty()) {
        error = "--serve: give [ADDR:]PORT (e.g. 8127), or no value for port " + std::to_string(kDefaultServePort);
        return false;
    }
    if (!ParseServeAddress(spec, host, port, error)) {
        error = "--serve: " + error;
        return false;
    }
    auto state = std::make_unique<ServeState>();
    if (!state->server.Bind(host, port, error)) {
        error = "--serve: " + error;
        return false;
    }
    state->server.Start();
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    // Windows' vantrel.exe started from the desktop shows what it printed in a message box as it
    // ends: the address would only pop up after the window closed, so it goes without; a warning
    // still shows.
    if (ConsoleStreamsAvailable())
        std::cerr << "vantrel: " << ServingLine(host, state->server.Port()) << "\n";
    if (!state->server.IsLoopback())
        std::cerr << "vantrel: warning: listening on " << shownHost
                  << ", not only this computer: anyone on that network can see the aircraft\n";
    SetPanelTap(&state->feed);
    CLiveFeed* pFeed = &state->feed;
    SetSimTrafficTap([pFeed](const TrafficReport& report) { pFeed->OnTraffic(report); });
    if (bOpen) {
        const std::string url = ServedPageUrl(host, state->server.Port());
        OpenInBrowser(url, [url](const std::string& why) {
            std::cerr << "vantrel: warning: --open: " << why << "; open " << url << " by hand\n";
        });
    }
    Serving() = std::move(state);
    return true;
}

SimBlockTap ServeBlockTap()
{
    if (!Serving())
        return nullptr;
    CLiveFeed* pFeed = &Serving()->feed;
    return [pFeed](std::int64_t msSinceRequest, const SimValues& /*values*/) { pFeed->OnBlock(msSinceRequest); };
}

void StopServing()
{
    if (!Serving())
        return;
    SetPanelTap(nullptr);
    SetSimTrafficTap(nullptr);
    Serving()->server.Stop();
    Serving().reset();
}
