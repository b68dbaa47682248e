// Flight logs from a recorded session (vantrel export): the replay-format file read as a stream
// and written as a GPX 1.1 track and/or a KML 2.2 timed track, for logbooks, GPS tools and the
// globe's time slider. Not the panel's KML files: these are documents of their own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A gap between two rows longer than this starts a new flight (GPX segment, KML track).
inline constexpr double kFlightGapS = 5.0;

struct FlightLogRequest {
    std::string inputPath;   // a file in the replay format
    std::string gpxPath;     // empty: no GPX; "-": standard output
    std::string kmlPath;     // empty: no KML; "-": standard output
    bool bHaveStart = false; // startUtcMs given (--start): it wins over the file's start comment
    std::int64_t startUtcMs = 0;
};

// One point of a flight log, in the units the formats use.
struct FlightLogPoint {
    std::int64_t utcMs = 0;
    double latDeg = 0;
    double lonDeg = 0;
    double altitudeM = 0;   // above sea level
    double headingDeg = 0;  // the compass heading the simulator gave
    double speedMps = 0;    // ground speed
};

// Reads the recording row by row and writes the logs asked for. Each output goes whole to a new
// temporary file beside the file its name leads to (ReplaceFileWhole's mechanism: links
// followed, mode and owner kept), renamed over the old one only when both outputs were written
// and closed; "-" and standard output's names write to pStdout, a FIFO or a character device is
// written in place. Two outputs that are one file, or an output that is the recording, are
// refused before anything is written. False with error naming the file (and the line, for a
// fault in the recording) and the reason; then no output file was replaced or left behind
// (standard output, a FIFO or a device may have got part of a log).
bool ExportFlightLog(const FlightLogRequest& request, std::FILE* pStdout, std::string& error);
