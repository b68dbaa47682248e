// CTrackDocument: the first image of the live-track file (test_track_path.kml), 31 lines and
// 736 bytes whose moving numbers have fixed widths so the track file can patch them in place.
#pragma once

#include "kml/KmlDocument.h"

#include "simlink/Records.h"

#include <cstdint>
#include <string>

class CTrackDocument : public CKmlDocument {
public:
    // Names baseName + ".kml" and keeps a copy of fix; composes nothing yet, touches no file.
    CTrackDocument(std::string baseName, const PositionFix& fix);
    ~CTrackDocument() override;

    // Composes the 31 lines from the kept fix and writes them whole in place of the file; false
    // with the file as it was when that failed.
    bool Write() override;
    // Composes the 31 lines from the kept fix into the list (Text gives them); touches no file.
    void Compose();

protected:
    PositionFix m_fix;
};

// The bytes a freshly written live-track file holds for fix (736 for every fix on Earth); empty
// when there is no memory for them. Touches no file.
std::string TrackDocumentText(const PositionFix& fix);

// The size of every live-track document, and the seven fields the track file patches in place, in
// file order: where each starts and how many bytes it has. Only the first five move with the
// aircraft; tilt and range change when a slider is released.
inline constexpr std::int32_t kTrackDocumentBytes = 736;
struct TrackFieldPlace {
    std::int32_t at;
    std::int32_t width;
};
enum class TrackField : int { PlacemarkLon, PlacemarkLat, CameraLon, CameraLat, Heading, Tilt, Range };
inline constexpr int kTrackFieldCount = 7;
inline constexpr TrackFieldPlace kTrackFieldPlaces[kTrackFieldCount] = {
    {387, 10}, {398, 10}, {484, 10}, {521, 10}, {556, 3}, {583, 5}, {607, 8},
};
// Where field sits in the document.
constexpr const TrackFieldPlace& PlaceOf(TrackField field)
{
    return kTrackFieldPlaces[static_cast<int>(field)];
}
