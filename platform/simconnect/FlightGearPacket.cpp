// Parsing FlightGear's packet: split on commas, read each field with std::from_chars (locale
// independent, no allocation), check the ranges.
#include "platform/simconnect/FlightGearPacket.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace {

struct Range {
    double lo;
    double hi;
};

// The six values, then the live state's three fields.
constexpr int kFgLiveFields = kSimVarCount + 3;
static_assert(kFgLiveFields == kFlightGearStateFields);

// In data-block order, as the replay format bounds each column.
constexpr Range kRanges[kSimVarCount] = {
    {-2000.0, 100000.0},  // altitude, ft
    {-90.0, 90.0},        // latitude, deg
    {-180.0, 180.0},      // longitude, deg
    {0.0, 360.0},         // compass heading, deg
    {-500.0, 10000.0},    // ground altitude, m
    {0.0, 2000.0},        // ground velocity, kt
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Reads the field [begin, end) as one decimal number.
FgPacketResult ReadField(const char* begin, const char* end, double& value)
{
    while (begin < end && IsBlank(*begin))
        ++begin;
    while (end > begin && IsBlank(end[-1]))
        --end;
    if (begin == end)
        return FgPacketResult::NotNumber;
    // from_chars also reads "inf" and "nan" (any case, with an optional sign); those are
    // numbers of a kind, so they get their own fault. Hex needs chars_format::hex, so "0x10"
    // stops after the 0 and is refused below.
    std::from_chars_result r = std::from_chars(begin, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: outside every range we accept, or so close to
        // zero that no instrument sends it.
        return r.ptr == end ? FgPacketResult::OutOfRange : FgPacketResult::NotNumber;
    }
    if (r.ec != std::errc() || r.ptr != end)
        return FgPacketResult::NotNumber;
    if (!std::isfinite(value))
        return FgPacketResult::NotFinite;
    return FgPacketResult::Ok;
}

// A slot's number: as ReadField, finite. Bool chunks print 0 or 1.
bool ReadSlotNumber(std::string_view field, double& value)
{
    return ReadField(field.data(), field.data() + field.size(), value) == FgPacketResult::Ok;
}

} // namespace

const char* FgPacketResultText(FgPacketResult result)
{
    switch (result) {
    case FgPacketResult::Ok: return "valid";
    case FgPacketResult::Oversize: return "oversize datagram";
    case FgPacketResult::FieldCount: return "wrong field count";
    case FgPacketResult::NotNumber: return "not a number";
    case FgPacketResult::NotFinite: return "not finite";
    case FgPacketResult::OutOfRange: return "value out of range";
    }
    return "unknown";
}

FgPacketResult ParseFlightGearPacket(const char* data, std::size_t length, SimValues& out, FgLiveState* pLive)
{
    if (length > kFlightGearPacketMaxBytes)
        return FgPacketResult::Oversize;
    if (length == 0 || data == nullptr)
        return FgPacketResult::FieldCount;

    const char* end = data + length;
    if (end > data && end[-1] == '\n')
        --end;
    if (end > data && end[-1] == '\r')
        --end;

    int commas = 0;
    for (const char* p = data; p < end && commas < kFlightGearStateFields; ++p)
        commas += (*p == ',') ? 1 : 0;
    const int fields = commas + 1;
    const bool bLive = fields >= kFgLiveFields;
    if (fields != kSimVarCount && !bLive)
        return FgPacketResult::FieldCount;

    const char* field = data;
    double live[kFgLiveFields - kSimVarCount] = {};
    const int read = bLive ? kFgLiveFields : kSimVarCount;
    for (int i = 0; i < read; ++i) {
        const char* stop = field;
        while (stop < end && *stop != ',')
            ++stop;
        double value = 0.0;
        FgPacketResult r = ReadField(field, stop, value);
        if (r != FgPacketResult::Ok)
            return r;
        if (i < kSimVarCount) {
            if (!(value >= kRanges[i].lo && value <= kRanges[i].hi))
                return FgPacketResult::OutOfRange;
            out.v[i] = value;
        } else {
            // The freeze flags are 0 or 1; the elapsed time never goes below 0.
            const bool bFlag = i < kFgLiveFields - 1;
            if (bFlag ? (value != 0.0 && value != 1.0) : value < 0.0)
                return FgPacketResult::OutOfRange;
            live[i - kSimVarCount] = value;
        }
        if (stop < end)
            field = stop + 1;  // past the comma
    }
    if (pLive != nullptr) {
        pLive->bPresent = bLive;
        pLive->bFreezeMaster = bLive && live[0] == 1.0;
        pLive->bFreezeClock = bLive && live[1] == 1.0;
        pLive->elapsedSec = bLive ? live[2] : 0.0;
    }
    return FgPacketResult::Ok;
}

bool ParseFlightGearTraffic(const char* data, std::size_t length, std::vector<TrafficRecord>& out)
{
    out.clear();
    if (data == nullptr || length > kFlightGearPacketMaxBytes)
        return false;
    const char* end = data + length;
    if (end > data && end[-1] == '\n')
        --end;
    if (end > data && end[-1] == '\r')
        --end;

    std::vector<std::string_view> fields;
    for (const char* field = data;;) {
        const char* stop = field;
        while (stop < end && *stop != ',')
            ++stop;
        fields.emplace_back(field, static_cast<std::size_t>(stop - field));
        if (stop == end)
            break;
        field = stop + 1;
    }
    if (fields.size() <= static_cast<std::size_t>(kFlightGearStateFields))
        return false;
    const std::size_t slotFields = fields.size() - kFlightGearStateFields;
    if (slotFields % kFlightGearSlotFields != 0)
        return false;

    out.reserve(slotFields / kFlightGearSlotFields);
    for (std::size_t at = kFlightGearStateFields; at < fields.size(); at += kFlightGearSlotFields) {
        const std::string_view* slot = &fields[at];
        TrafficRecord record;
        double id = 0, inUse = 0;
        const bool bRead = ReadSlotNumber(slot[0], id) && ReadSlotNumber(slot[2], record.latDeg) &&
                           ReadSlotNumber(slot[3], record.lonDeg) && ReadSlotNumber(slot[4], record.altFt) &&
                           ReadSlotNumber(slot[5], record.headingDeg) && ReadSlotNumber(slot[6], record.airspeedKt) &&
                           ReadSlotNumber(slot[7], inUse);
        // FlightGear's ids are whole numbers; -1 marks a slot whose aircraft left.
        record.bValid = bRead && inUse == 1.0 && id >= 0.0 && id <= 9.0e15 && id == std::floor(id);
        record.id = record.bValid ? static_cast<std::int64_t>(id) : -1;
        record.callsign.assign(slot[1].data(), slot[1].size());
        out.push_back(std::move(record));
    }
    return true;
}
