// Fuzz target: the by-type answers of the simulator's own library read into traffic reports.
// The input is a run of records, each a 16-bit length (little-endian) and that many bytes, handed
// over in a buffer of exactly its size, as a dispatch would.
#include "FuzzTarget.h"

#include "platform/simconnect/TrafficAnswer.h"

#include <cstring>
#include <memory>

namespace {

constexpr DWORD kRequest = 0x56540001;
constexpr DWORD kDefine = 0x56540001;
constexpr DWORD kUserObject = 5;

}  // namespace

VANTREL_FUZZ_TARGET(traffic_answer)
{
    CTrafficAnswer answer(kRequest, kDefine);
    answer.SetUserObject(kUserObject);
    std::size_t at = 0;
    std::size_t takenSinceReport = 0;
    while (at + 2 <= size) {
        const std::size_t length = std::min<std::size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
        at += 2;
        std::unique_ptr<std::byte[]> record(new std::byte[length == 0 ? 1 : length]);
        if (length > 0)
            std::memcpy(record.get(), data + at, length);
        at += length;
        const auto* pData = reinterpret_cast<const SIMCONNECT_RECV*>(record.get());
        const DWORD cbData = static_cast<DWORD>(length);

        TrafficReport report;
        report.takenMs = -7;
        const bool bMine = answer.IsMine(pData, cbData);
        const bool bDone = answer.Take(pData, cbData, 1000, report);
        if (!bMine) {
            VANTREL_FUZZ_CHECK(!bDone && report.takenMs == -7, "another record leaves the answer alone");
            continue;
        }
        // An answer restarts at its first record, so it never holds more than were taken.
        ++takenSinceReport;
        if (!bDone) {
            VANTREL_FUZZ_CHECK(report.takenMs == -7 && report.aircraft.empty(), "no report before the last record");
            continue;
        }
        VANTREL_FUZZ_CHECK(report.takenMs == 1000, "a report carries the moment it was made");
        VANTREL_FUZZ_CHECK(report.aircraft.size() <= takenSinceReport, "one aircraft at most per record");
        for (const TrafficRecord& aircraft : report.aircraft) {
            VANTREL_FUZZ_CHECK(aircraft.id != SIMCONNECT_OBJECT_ID_USER && aircraft.id != kUserObject,
                               "the user's aircraft is never traffic");
            VANTREL_FUZZ_CHECK(aircraft.callsign.size() <= kTrafficCallsignBytes, "a callsign stays in its field");
            VANTREL_FUZZ_CHECK(aircraft.bValid, "an aircraft the simulator found is in use");
        }
        takenSinceReport = 0;
    }
    return 0;
}
