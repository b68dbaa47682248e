// --serve, as the program starts it: the live server beside whichever panel runs. One header;
// the source is ServeHttp.cpp when the live server is built, else ServeNone.cpp (no --serve).
#pragma once

#include "platform/simconnect/SimEndpoint.h"

#include <string>

namespace CLI {
class App;
class Option;
}

// The port --serve listens on when the option names none.
inline constexpr int kDefaultServePort = 8127;

// Adds --serve [ADDR:]PORT to the command line, filling spec, and returns the option (given when
// its count() is not 0, an empty value too); adds nothing and returns null in a build without
// the live server.
CLI::Option* AddServeOption(CLI::App& cli, std::string& spec);

// Adds --open (with --serve: the page in the system's browser) to the command line, filling
// bOpen; adds nothing in a build without the live server.
void AddOpenOption(CLI::App& cli, bool& bOpen);

// Binds the server for spec and starts it, prints where it listens, with the address as spec
// wrote it (and, when the bound address is not a loopback one, that anyone on that network can
// see the aircraft), and installs the panel's tap and the session's traffic tap; with bOpen it then asks the system's browser
// for the page, and a browser that cannot be opened is one warning line on standard error, not a
// failure. False with a message when spec is empty or not understood, or the address cannot be
// bound.
bool StartServing(const std::string& spec, bool bOpen, std::string& error);

// The block tap that keeps the served position's block time; null when not serving.
SimBlockTap ServeBlockTap();

// Removes the panel's and the traffic tap and stops the server; does nothing when not serving.
void StopServing();
