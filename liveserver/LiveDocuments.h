// What the live server sends, rendered from one snapshot: the live-track and path documents
// (through kml/, in memory), the loader for a globe on another computer, and the JSON texts of
// the position and the trail. Pure functions of their arguments; any thread.
#pragma once

#include "liveserver/LiveFeed.h"

#include <cstdint>
#include <string>

// The live-track document of the snapshot's sample: the bytes a freshly written live-track file
// holds, with the tilt and range of the panel's sliders patched into their fixed-width fields
// once a slider has been released (as the live file carries them). Empty without memory.
std::string LiveTrackText(const LiveSnapshot& snapshot);

// The bytes "Get File Path" writes for the snapshot's recording (the one under way, else the
// last finished one); false while nothing is or was recorded.
bool LivePathText(const LiveSnapshot& snapshot, std::string& text);

// The network-link loader that refreshes http://HOST/live.kml every second and flies to its
// view, and http://HOST/traffic.kml every second beside it. False when host is not a plain host name or address with an optional port (letters,
// digits, '.', '-', ':', '[', ']'; 1 to 255 characters), so nothing a client sends reaches the
// document unchecked.
bool LiveLoaderText(const std::string& host, std::string& text);

// The position as one JSON object:
// {"seq":N,"time_ms":MS,"utc":"YYYY-MM-DDTHH:MM:SS.mmmZ","valid":B,"age_ms":MS,"stale":B,
//  "paused":B,"flight":N,"latitude_deg":..,"longitude_deg":..,"altitude_ft":..,"heading_deg":..,
//  "track_deg":..,"vertical_speed_fpm":..,"ground_altitude_m":..,"ground_velocity_kt":..,
//  "status":"...","position":"..."}
// utc is the UTC moment of time_ms (when the block's values were taken); age_ms how long before
// the snapshot's tick they were taken; stale whether that is CLiveFeed::kStaleMs or more; paused
// whether the simulator says it is paused (never together with stale); flight which flight of
// the session the block belongs to. Before the first block valid is false and utc, age_ms,
// flight, track_deg, vertical_speed_fpm and the position's values are null. Numbers in the
// shortest form that reads back exactly, with a point whatever the locale; a value that is not
// finite becomes null.
std::string LivePositionJson(const LiveSnapshot& snapshot);

// The data's state alone: {"seq":N,"valid":B,"age_ms":MS,"stale":B,"paused":B,"flight":N},
// spelled as in the position.
std::string LiveStatusJson(const LiveSnapshot& snapshot);

// Whether there is a position to send as /live.kml: a block came, and the panel's last tick used
// one. Without one the server answers 503 with Retry-After, and a globe keeps its view.
bool LiveTrackAvailable(const LiveSnapshot& snapshot);

// Whether an event stream that told its client the data's state as of told (a statusChanges
// count; at connect, that of the snapshot it started from) owes it a status event now; told then
// becomes the snapshot's count.
bool LiveStatusEventDue(const LiveSnapshot& snapshot, std::uint64_t& told);
// The status event: "event: status\ndata: <LiveStatusJson>\n\n".
std::string LiveStatusEventText(const LiveSnapshot& snapshot);

// The traffic around the user's aircraft as of the snapshot's tick:
// {"utc":"...","aircraft":[{"id":N,"callsign":"...","latitude_deg":..,"longitude_deg":..,
//  "altitude_ft":..,"heading_deg":..,"ground_velocity_kt":..,"age_ms":MS},...]}
// heading_deg true; ground_velocity_kt null while unknown; age_ms how long before the tick the
// aircraft was last placed. Spelled as the position is.
std::string LiveTrafficJson(const LiveSnapshot& snapshot);
// The traffic event: "event: traffic\ndata: <LiveTrafficJson>\n\n".
std::string LiveTrafficEventText(const LiveSnapshot& snapshot);
// The traffic as a KML document (kml/TrafficDocument.h).
std::string LiveTrafficKml(const LiveSnapshot& snapshot);

// The trail as {"points":[[lat,lon],...]}, with null between the points of two flights.
std::string LiveTrailJson(const LiveTrail& trail);

// A JSON string literal of text, quotes included; bytes below 0x20, '"' and '\' are escaped,
// and whatever is not valid UTF-8 (bad bytes, surrogates, non-characters) becomes U+FFFD.
std::string JsonString(std::string_view text);
