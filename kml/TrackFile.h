// CTrackFile: the live-track file (test_track_path.kml) held open while tracking is on, so the
// panel can overwrite its coordinates, heading, tilt and range in place. It keeps an image of the
// document in memory, so that the fields staged for one tick go out in one positioned write of
// the range they fall in, the document's own bytes between them.
#pragma once

#include "kml/RawFile.h"
#include "kml/TrackDocument.h"

class CTrackFile : public CRawFile {
public:
    // Opens the existing file at path write-only, unless bOpenNow is false; see CRawFile for
    // what is refused. Without memory for the document's template every staged field is later
    // written on its own.
    explicit CTrackFile(const char* path, bool bOpenNow = true);
    ~CTrackFile() override;

    // A second CTrackFile on the same path, with its own descriptor; null when memory is
    // exhausted.
    CTrackFile* Clone() const override;

    // Puts text in the image at field's place, to be written by the next WritePending; touches
    // no file. False, with nothing staged, when text does not have exactly the field's width.
    bool Stage(TrackField field, const char* text);
    // Writes the fields staged since the last call from the image: one positioned write from the
    // first of them to the end of the last, unless a field in between holds bytes this object
    // has not written since the file was opened; those are left alone and the range is split
    // around them. Returns whether every write succeeded (true when nothing was staged); a field
    // whose write failed counts as not written. False when not open.
    bool WritePending();
    // Whether the file holds field as last staged: it was written, in full, since the file was
    // last opened.
    bool Holds(TrackField field) const;

private:
    enum class FieldState : unsigned char { Unwritten, Written, Staged };

    // Forgets what was written when the descriptor has been opened again since (another file).
    void FollowOpens();
    // Writes the image from field first to the end of field last, and marks what it wrote.
    bool WriteFields(int first, int last);

    char m_image[kTrackDocumentBytes];
    // Whether m_image holds the document's template between the fields.
    bool m_bHasTemplate;
    FieldState m_states[kTrackFieldCount];
    // The open m_states describe (CRawFile::m_nOpens then).
    std::uint32_t m_nStatesOpen;
};
