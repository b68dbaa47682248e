// The traffic document: one placemark per aircraft around the user's (its icon turned by its
// heading, its callsign and altitude as label) and a short trail line for each, as the live
// server sends it at /traffic.kml. Not a file of its own: the globe reloads it over a link.
#pragma once

#include "traffic/TrafficList.h"

#include <string>

// The document of picture's aircraft (none: an empty Document); CR LF line ends. Pure; any thread.
std::string TrafficDocumentText(const TrafficPicture& picture);
