// vantrel export: one pass over the recording with the replay reader, each row handed to the
// writers asked for; outputs go to temporary files beside their names and are renamed at the end.
#include "flightlog/FlightLog.h"

#include "flightlog/FlightLogWriters.h"
#include "platform/simconnect/ReplayFile.h"
#include "platform/system/FileReplace.h"
#include "platform/system/InputFile.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

constexpr double kMetresPerFoot = 0.3048;
constexpr double kMetresPerSecondPerKnot = 1852.0 / 3600.0;

// One output: standard output, a FIFO or device written in place, or a file replaced whole
// through the mechanism the panel's files use.
class COutput {
public:
    // Opens path (or takes pStdout for "-" and standard output's names); false with error.
    bool Open(const std::string& path, std::FILE* pStdout, std::string& error)
    {
        m_strPath = path;
        if (path == "-" || NamesStandardOutput(path)) {
            m_pFile = pStdout;
            m_bStdout = true;
            return true;
        }
        std::string why;
        if (!m_replacement.Begin(path, true, why)) {
            error = EscapedForMessage(path) + ": cannot replace it (" + why + ")";
            return false;
        }
        m_pFile = m_replacement.File();
        return true;
    }

    std::FILE* File() const { return m_pFile; }

    // Writes out what is buffered and closes the new content; false with error (the old file
    // stays).
    bool Finish(std::string& error)
    {
        std::string why;
        if (m_bStdout) {
            if (std::fflush(m_pFile) != 0 || std::ferror(m_pFile)) {
                error = "standard output: cannot write (" + std::string(std::strerror(errno)) + ")";
                return false;
            }
            return true;
        }
        m_pFile = nullptr;
        if (!m_replacement.Finish(why)) {
            error = EscapedForMessage(m_strPath) + ": cannot write (" + why + ")" + Unchanged();
            return false;
        }
        return true;
    }

    // Puts the new file in place, the old one kept aside until Keep; false with error.
    bool Commit(std::string& error)
    {
        std::string why;
        if (!m_bStdout && !m_replacement.Commit(why)) {
            error = EscapedForMessage(m_strPath) + ": cannot replace it (" + why + ")";
            return false;
        }
        return true;
    }

    bool Undo() { return m_bStdout || m_replacement.IsInPlace() || m_replacement.Undo(); }
    void Keep() { m_replacement.Keep(); }
    bool IsReplaced() const { return !m_bStdout && !m_replacement.IsInPlace(); }
    // The end of a message about a file that was not replaced.
    std::string Unchanged() const { return IsReplaced() ? "; the old file is unchanged" : ""; }

private:
    std::string m_strPath;
    std::FILE* m_pFile = nullptr;
    bool m_bStdout = false;
    CFileReplacement m_replacement;
};

// Whether two outputs would be one file: by identity, or both standard output.
bool SameOutput(const std::string& a, const std::string& b)
{
    const bool bStdoutA = a == "-" || NamesStandardOutput(a);
    const bool bStdoutB = b == "-" || NamesStandardOutput(b);
    if (bStdoutA || bStdoutB)
        return bStdoutA && bStdoutB;
    return IsSameTarget(a, b);
}

std::string BaseName(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

}  // namespace

bool ExportFlightLog(const FlightLogRequest& request, std::FILE* pStdout, std::string& error)
{
    if (request.gpxPath.empty() && request.kmlPath.empty()) {
        error = "nothing to write: give --gpx OUT.gpx, --kml OUT.kml or both";
        return false;
    }
    if (!request.gpxPath.empty() && !request.kmlPath.empty() && SameOutput(request.gpxPath, request.kmlPath)) {
        error = request.gpxPath == "-" && request.kmlPath == "-"
                    ? "--gpx and --kml cannot both write to standard output"
                    : EscapedForMessage(request.kmlPath) + ": --gpx and --kml name the same file";
        return false;
    }
    for (const std::string* pOut : {&request.gpxPath, &request.kmlPath}) {
        if (!pOut->empty() && *pOut != "-" && IsSameTarget(*pOut, request.inputPath)) {
            error = EscapedForMessage(*pOut) + ": is the recording being read";
            return false;
        }
    }

    CReplayReader reader;
    // --start wins: the file's own start comment is then an ordinary comment, even a bad one.
    if (request.bHaveStart)
        reader.IgnoreStartComments();
    if (!reader.Open(request.inputPath, error))
        return false;
    std::int64_t startUtcMs = request.startUtcMs;
    if (!request.bHaveStart) {
        if (!reader.HasStartUtc()) {
            error = EscapedForMessage(request.inputPath) + ":" + std::to_string(reader.LineNumber()) +
                    ": no start time before the first row (no '" + kStartUtcPrefix +
                    "...' line); give one with --start YYYY-MM-DDTHH:MM:SSZ";
            return false;
        }
        startUtcMs = reader.StartUtcMs();
    }

    const std::string name = BaseName(request.inputPath);
    // Both outputs are checked and opened before a byte is written to either.
    COutput gpxOut, kmlOut;
    CGpxWriter gpx;
    CKmlTrackWriter kml;
    const bool bGpx = !request.gpxPath.empty();
    const bool bKml = !request.kmlPath.empty();
    if (bGpx && !gpxOut.Open(request.gpxPath, pStdout, error))
        return false;
    if (bKml && !kmlOut.Open(request.kmlPath, pStdout, error))
        return false;
    if (bGpx)
        gpx.Begin(gpxOut.File(), name, startUtcMs);
    if (bKml) {
        std::string why;
        if (!kml.Begin(kmlOut.File(), name, why)) {
            error = EscapedForMessage(request.kmlPath) + ": " + why;
            return false;
        }
    }

    ReplayRow row;
    bool bFirst = true;
    double lastTimeS = 0;
    while (true) {
        const CReplayReader::Next next = reader.ReadRow(row, error);
        if (next == CReplayReader::Next::End)
            break;
        if (next == CReplayReader::Next::Error)
            return false;
        if (next == CReplayReader::Next::Later) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a pipe not ready yet
            continue;
        }
        if (bFirst || row.timeS - lastTimeS > kFlightGapS) {
            if (bGpx)
                gpx.StartFlight();
            if (bKml)
                kml.StartFlight();
        }
        // ISO 8601's four-digit years end with 9999.
        constexpr double kLastUtcMs = 253402300799999.0;
        if (static_cast<double>(startUtcMs) + row.timeS * 1000.0 > kLastUtcMs) {
            error = EscapedForMessage(request.inputPath) + ":" + std::to_string(reader.LineNumber()) +
                    ": time_s is too large: the date would be after the year 9999";
            return false;
        }
        bFirst = false;
        lastTimeS = row.timeS;
        FlightLogPoint point;
        point.utcMs = startUtcMs + std::llround(row.timeS * 1000.0);
        point.latDeg = row.values[SimVar::Latitude];
        point.lonDeg = row.values[SimVar::Longitude];
        point.altitudeM = row.values[SimVar::Altitude] * kMetresPerFoot;
        point.headingDeg = row.values[SimVar::CompassHeading];
        point.speedMps = row.values[SimVar::GroundVelocity] * kMetresPerSecondPerKnot;
        if (bGpx)
            gpx.Point(point);
        if (bKml)
            kml.Point(point);
    }
    if (bGpx)
        gpx.End();
    if (bKml) {
        std::string why;
        if (!kml.End(why)) {
            error = EscapedForMessage(request.kmlPath) + ": " + why;
            return false;
        }
    }
    // Both are written in full before either replaces its old file, and both are replaced or
    // neither: a second that fails puts the first one's old file back.
    if ((bGpx && !gpxOut.Finish(error)) || (bKml && !kmlOut.Finish(error)))
        return false;
    CSignalsHeld held;
    if (bGpx && !gpxOut.Commit(error)) {
        error += gpxOut.Unchanged();
        return false;
    }
    if (bKml && !kmlOut.Commit(error)) {
        if (bGpx && !gpxOut.Undo()) {
            error += "; " + EscapedForMessage(request.gpxPath) + " was already replaced and could not be put back";
        } else {
            error += kmlOut.Unchanged();
            if (bGpx && gpxOut.IsReplaced())
                error += ", and so is " + EscapedForMessage(request.gpxPath);
        }
        return false;
    }
    gpxOut.Keep();
    kmlOut.Keep();
    return true;
}
