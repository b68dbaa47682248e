// What the live server sends, rendered from one snapshot: the live-track and path documents
// (through kml/, in memory), the loader for a globe on another computer, and the JSON texts of
// the position and the trail. Pure functions of their arguments; any thread.
#pragma once

#include "liveserver/LiveFeed.h"

#include <string>

// The live-track document of the snapshot's sample: the bytes a freshly written live-track file
// holds, with the tilt and range of the panel's sliders patched into their fixed-width fields
// once a slider has been released (as the live file carries them). Empty without memory.
std::string LiveTrackText(const LiveSnapshot& snapshot);

// The bytes "Get File Path" writes for the snapshot's recording (the one under way, else the
// last finished one); false while nothing is or was recorded.
bool LivePathText(const LiveSnapshot& snapshot, std::string& text);

// The network-link loader that refreshes http://HOST/live.kml every second and flies to its
// view. False when host is not a plain host name or address with an optional port (letters,
// digits, '.', '-', ':', '[', ']'; 1 to 255 characters), so nothing a client sends reaches the
// document unchecked.
bool LiveLoaderText(const std::string& host, std::string& text);

// The position as one JSON object:
// {"seq":N,"time_ms":MS,"utc":"YYYY-MM-DDTHH:MM:SS.mmmZ","valid":B,"latitude_deg":..,
//  "longitude_deg":..,"altitude_ft":..,"heading_deg":..,"ground_altitude_m":..,
//  "ground_velocity_kt":..,"status":"...","position":"..."}
// Numbers in the shortest form that reads back exactly, with a point whatever the locale;
// a value that is not finite becomes null.
std::string LivePositionJson(const LiveSnapshot& snapshot);

// The trail as {"points":[[lat,lon],...]}.
std::string LiveTrailJson(const LiveTrail& trail);

// A JSON string literal of text, quotes included; bytes below 0x20, '"' and '\' are escaped,
// and bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);
