// vantrel export: one pass over the recording with the replay reader, each row handed to the
// writers asked for; outputs go to temporary files beside their names and are renamed at the end.
#include "flightlog/FlightLog.h"

#include "flightlog/FlightLogWriters.h"
#include "platform/simconnect/ReplayFile.h"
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

// One output: standard output, or a temporary file renamed over the name at the end.
class COutput {
public:
    ~COutput() { Abandon(); }

    // Opens the temporary file beside path (or takes pStdout for "-"); false with error.
    bool Open(const std::string& path, std::FILE* pStdout, std::string& error)
    {
        m_strPath = path;
        if (path == "-") {
            m_pFile = pStdout;
            m_bStdout = true;
            return true;
        }
        // A name of our own beside the output, so the rename stays in one file system.
        for (int attempt = 1; attempt <= 100; ++attempt) {
            const std::string temp = path + ".vantrel-" + std::to_string(attempt) + ".tmp";
            m_pFile = CreateNewFile(temp);
            if (m_pFile != nullptr) {
                m_strTemp = temp;
                std::setvbuf(m_pFile, nullptr, _IOFBF, 1 << 16);
                return true;
            }
            if (errno != EEXIST)
                break;
        }
        error = EscapedForMessage(path) + ": cannot create a temporary file beside it (" + std::strerror(errno) + ")";
        return false;
    }

    std::FILE* File() const { return m_pFile; }

    // Flushes and closes, then renames over the name; false with error (the old file stays).
    bool Commit(std::string& error)
    {
        if (m_bStdout) {
            if (std::fflush(m_pFile) != 0 || std::ferror(m_pFile)) {
                error = "standard output: cannot write (" + std::string(std::strerror(errno)) + ")";
                return false;
            }
            return true;
        }
        const bool bWriteFailed = std::ferror(m_pFile) != 0;
        errno = 0;
        const bool bCloseFailed = std::fclose(m_pFile) != 0;
        const int closeErrno = errno;
        m_pFile = nullptr;
        if (bWriteFailed || bCloseFailed) {
            error = EscapedForMessage(m_strPath) + ": cannot write (" +
                    (closeErrno != 0 ? std::strerror(closeErrno) : "write error") + "); the old file is unchanged";
            return false;
        }
        std::error_code ec;
        std::filesystem::rename(m_strTemp, m_strPath, ec);
        if (ec) {
            error = EscapedForMessage(m_strPath) + ": cannot replace it (" + ec.message() + "); the old file is unchanged";
            return false;
        }
        m_strTemp.clear();
        return true;
    }

    // Removes the temporary file, if one is left.
    void Abandon()
    {
        if (!m_bStdout && m_pFile != nullptr) {
            std::fclose(m_pFile);
            m_pFile = nullptr;
        }
        if (!m_strTemp.empty()) {
            std::error_code ec;
            std::filesystem::remove(m_strTemp, ec);
            m_strTemp.clear();
        }
    }

private:
    std::string m_strPath;
    std::string m_strTemp;
    std::FILE* m_pFile = nullptr;
    bool m_bStdout = false;
};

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
    if (request.gpxPath == "-" && request.kmlPath == "-") {
        error = "--gpx and --kml cannot both write to standard output";
        return false;
    }
    if (!request.gpxPath.empty() && request.gpxPath == request.kmlPath) {
        error = EscapedForMessage(request.gpxPath) + ": --gpx and --kml name the same file";
        return false;
    }
    for (const std::string* pOut : {&request.gpxPath, &request.kmlPath}) {
        if (!pOut->empty() && *pOut != "-" && IsSameFile(*pOut, request.inputPath)) {
            error = EscapedForMessage(*pOut) + ": is the recording being read";
            return false;
        }
    }

    CReplayReader reader;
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
    COutput gpxOut, kmlOut;
    CGpxWriter gpx;
    CKmlTrackWriter kml;
    const bool bGpx = !request.gpxPath.empty();
    const bool bKml = !request.kmlPath.empty();
    if (bGpx) {
        if (!gpxOut.Open(request.gpxPath, pStdout, error))
            return false;
        gpx.Begin(gpxOut.File(), name, startUtcMs);
    }
    if (bKml) {
        std::string why;
        if (!kmlOut.Open(request.kmlPath, pStdout, error))
            return false;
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
    // Both are written in full before either replaces its old file.
    if (bGpx && !gpxOut.Commit(error))
        return false;
    if (bKml && !kmlOut.Commit(error))
        return false;
    return true;
}
