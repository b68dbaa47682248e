// Rendering the live server's documents and JSON texts from a snapshot.
#include "liveserver/LiveDocuments.h"

#include "kml/NetworkLink.h"
#include "kml/PathDocument.h"
#include "kml/TrackDocument.h"
#include "kml/TrafficDocument.h"

#include "platform/simconnect/ReplayFile.h"
#include "platform/system/Format.h"
#include "simlink/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// The fixed-width camera fields of the live-track document, at their byte positions.
constexpr std::size_t kTiltAt = 583;
// Both offsets repeat the Tilt and Range entries of kTrackFieldPlaces in kml/TrackDocument.h; a
// change to the template's lines that moves those fields must be made here as well.
constexpr std::size_t kRangeAt = 607;

// Overwrites text at `at` with a field of exactly `width` formatted characters; a field of any
// other width is left out, as the live file's patcher does.
void PutField(std::string& doc, const char* field, int formattedLength, std::size_t width, std::size_t at)
{
    // The reported length and the text itself must both match. A tilt of 100 formats as "100.00",
    // six characters for a field of five, so the template's value stays rather than the markup
    // after it being overwritten.
    if (formattedLength < 0 || static_cast<std::size_t>(formattedLength) != width || std::strlen(field) != width)
        return;
    // An empty document, the result of running out of memory, ends here and stays empty.
    if (at + width > doc.size())
        return;
    // Equal lengths in and out keep the document's size, so patching the tilt doesn't move the
    // range field behind it.
    doc.replace(at, width, field, width);
}

void AppendNumber(std::string& out, double value)
{
    // JSON has no spelling for NaN or infinity. Callers rely on this and pass NaN for a value that
    // is not known.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    // Without a format argument to_chars gives the shortest text that reads back to the same
    // double, independent of the locale. It writes no terminator, hence the append up to
    // result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendInteger(std::string& out, long long value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion can't run
    // out of room.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// ,"valid":B,"age_ms":MS,"stale":B,"paused":B,"flight":N of the snapshot; age_ms and flight
// null before the first block.
void AppendState(std::string& out, const LiveSnapshot& s)
{
    out += ",\"valid\":";
    // The conditional binds last, so both conditions must hold for "true": a block has been
    // counted and the panel's last tick had data.
    out += s.seq > 0 && s.bValid ? "true" : "false";
    out += ",\"age_ms\":";
    if (s.seq > 0 && s.ageMs >= 0)
        AppendInteger(out, s.ageMs);
    else
        out += "null";
    out += ",\"stale\":";
    out += s.bStale ? "true" : "false";
    out += ",\"paused\":";
    out += s.bPaused ? "true" : "false";
    out += ",\"flight\":";
    if (s.seq > 0 && s.flight > 0)
        AppendInteger(out, s.flight);
    else
        out += "null";
}

}  // namespace

std::string LiveTrackText(const LiveSnapshot& snapshot)
{
    // The template starts with tilt 00.00 and range 01524.01; a slider that was not released
    // leaves its value at that.
    std::string doc = TrackDocumentText(BuildPositionFix(snapshot.sample));
    if (snapshot.bTiltReleased) {
        char tilt[6];
        // Zero padding keeps the width at five: 7.5 becomes "07.50". The sixth byte is for the
        // terminator.
        const int length = FormatC(tilt, sizeof tilt, "%05.2f", static_cast<double>(snapshot.tiltDeg));
        PutField(doc, tilt, length, 5, kTiltAt);
    }
    if (snapshot.bRangeReleased) {
        char range[9];
        // Eight characters again by zero padding: 1524.01 becomes "01524.01", and 99999.99 is the
        // largest value that fits.
        const int length = FormatC(range, sizeof range, "%08.2f", static_cast<double>(snapshot.rangeM));
        PutField(doc, range, length, 8, kRangeAt);
    }
    return doc;
}

bool LivePathText(const LiveSnapshot& snapshot, std::string& text)
{
    if (snapshot.pathState == LiveSnapshot::PathState::None || !snapshot.path)
        return false;
    text = PathDocumentText(*snapshot.path);
    // An empty document counts as failure, but text has been replaced by then; only the earlier
    // return leaves it as it was.
    return !text.empty();
}

bool LiveLoaderText(const std::string& host, std::string& text)
{
    if (host.empty() || host.size() > 255)
        return false;
    for (char c : host) {
        // The host is pasted into URLs inside XML. Leaving out '<', '&', quotes and '/' keeps it
        // from ending the element or changing the path. Explicit ranges rather than isalnum keep
        // the set the same in every locale.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok)
            return false;
    }
    text = NetworkLinkDocumentForUrl("http://" + host + "/live.kml", "http://" + host + "/traffic.kml");
    return true;
}

std::string JsonString(std::string_view raw)
{
    static const char kHex[] = "0123456789abcdef";
    // Outside text (the simulator's status) may hold any bytes: JSON takes valid UTF-8 only.
    const std::string text = ValidUtf8(raw);
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        // Unsigned matters: where char is signed, UTF-8 bytes from 0x80 up would be negative, pass
        // the test for control characters below and be escaped wrongly.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string LivePositionJson(const LiveSnapshot& s)
{
    // Before the first block there is no position: nulls, not the zeros the panel shows.
    const bool bAny = s.seq > 0;
    // AppendNumber turns this NaN into null, so the fields below need no branch of their own.
    const double none = std::numeric_limits<double>::quiet_NaN();
    std::string out;
    out.reserve(512);
    out += "{\"seq\":";
    AppendInteger(out, static_cast<long long>(s.seq));
    out += ",\"time_ms\":";
    AppendInteger(out, s.blockMs);
    out += ",\"utc\":";
    out += bAny ? JsonString(FormatUtcMs(s.blockUtcMs)) : std::string("null");
    AppendState(out, s);
    out += ",\"latitude_deg\":";
    AppendNumber(out, bAny ? s.block.latitude : none);
    out += ",\"longitude_deg\":";
    AppendNumber(out, bAny ? s.block.longitude : none);
    out += ",\"altitude_ft\":";
    AppendNumber(out, bAny ? s.block.altitude : none);
    out += ",\"heading_deg\":";
    AppendNumber(out, bAny ? s.block.heading : none);
    out += ",\"track_deg\":";
    // Passed on without the bAny test, as is the vertical speed: the feed itself sets them to NaN
    // while it has no course or climb.
    AppendNumber(out, s.trackDeg);
    out += ",\"vertical_speed_fpm\":";
    AppendNumber(out, s.verticalSpeedFpm);
    out += ",\"ground_altitude_m\":";
    AppendNumber(out, bAny ? s.block.groundAltitude : none);
    out += ",\"ground_velocity_kt\":";
    AppendNumber(out, bAny ? s.block.groundVelocity : none);
    out += ",\"status\":";
    out += JsonString(s.status);
    out += ",\"position\":";
    out += JsonString(s.position);
    out += '}';
    return out;
}

std::string LiveStatusJson(const LiveSnapshot& s)
{
    std::string out = "{\"seq\":";
    AppendInteger(out, static_cast<long long>(s.seq));
    AppendState(out, s);
    out += '}';
    return out;
}

bool LiveTrackAvailable(const LiveSnapshot& snapshot)
{
    // The same condition as "valid" in AppendState; keep the two alike, or the status would
    // contradict whether /live.kml is served.
    return snapshot.seq > 0 && snapshot.bValid;
}

bool LiveStatusEventDue(const LiveSnapshot& snapshot, std::uint64_t& told)
{
    // Changes between two looks merge into one event with the latest state: told 3 against a count
    // of 5 gives one event and told 5.
    if (snapshot.statusChanges == told)
        return false;
    told = snapshot.statusChanges;
    return true;
}

std::string LiveStatusEventText(const LiveSnapshot& snapshot)
{
    // The blank line ends the event. One data line is enough because JsonString escapes line
    // breaks, so the JSON has none of its own.
    return "event: status\ndata: " + LiveStatusJson(snapshot) + "\n\n";
}

std::string LiveTrafficJson(const LiveSnapshot& s)
{
    // The traffic picture must be set even when there are no aircraft; CLiveFeed fills it in its
    // first snapshot and at each publish.
    const TrafficPicture& picture = *s.traffic;
    std::string out;
    out.reserve(64 + picture.aircraft.size() * 192);
    out += "{\"utc\":";
    out += JsonString(FormatUtcMs(s.tickUtcMs));
    out += ",\"aircraft\":[";
    bool bFirst = true;
    for (const TrafficAircraft& a : picture.aircraft) {
        if (!bFirst)
            out += ',';
        bFirst = false;
        out += "{\"id\":";
        AppendInteger(out, a.id);
        out += ",\"callsign\":";
        out += JsonString(a.callsign);
        out += ",\"latitude_deg\":";
        AppendNumber(out, a.latDeg);
        out += ",\"longitude_deg\":";
        AppendNumber(out, a.lonDeg);
        out += ",\"altitude_ft\":";
        AppendNumber(out, a.altFt);
        out += ",\"heading_deg\":";
        AppendNumber(out, a.headingDeg);
        out += ",\"ground_velocity_kt\":";
        AppendNumber(out, a.groundSpeedKt);
        out += ",\"age_ms\":";
        // An aircraft placed after the snapshot's tick would get a negative age; with tick 5000
        // and update 5200 it is reported as 0.
        AppendInteger(out, std::max<std::int64_t>(0, s.tickMs - a.updatedMs));
        out += '}';
    }
    out += "]}";
    return out;
}

std::string LiveTrafficEventText(const LiveSnapshot& snapshot)
{
    return "event: traffic\ndata: " + LiveTrafficJson(snapshot) + "\n\n";
}

std::string LiveTrafficKml(const LiveSnapshot& snapshot)
{
    return TrafficDocumentText(*snapshot.traffic);
}

std::string LiveTrailJson(const LiveTrail& trail)
{
    std::string out = "{\"points\":[";
    bool bFirst = true;
    // Both loops below share this lambda and its bFirst, so the comma is also right where the
    // sealed chunks meet the open one.
    auto add = [&](const LiveTrailPoint& p) {
        if (!bFirst)
            out += ',';
        bFirst = false;
        // A break takes a place in the list like a point: [[1,2],null,[3,4]]. Without it a reader
        // would join the end of one flight to the start of the next.
        if (IsLiveFlightBreak(p)) {
            out += "null";
            return;
        }
        out += '[';
        AppendNumber(out, p.latDeg);
        out += ',';
        AppendNumber(out, p.lonDeg);
        out += ']';
    };
    // Sealed chunks hold the older points, so they go first to keep the trail in flying order; a
    // null part is skipped.
    if (trail.sealed)
        for (const auto& chunk : *trail.sealed)
            for (const LiveTrailPoint& p : *chunk)
                add(p);
    if (trail.open)
        for (const LiveTrailPoint& p : *trail.open)
            add(p);
    out += "]}";
    return out;
}
