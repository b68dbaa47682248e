// CTrackFile: the raw file kind used for the live-track file, with the document's image and the
// fields' write states.
#include "kml/TrackFile.h"

#include <cstring>
#include <new>
#include <string>

CTrackFile::CTrackFile(const char* path, bool bOpenNow)
    : CRawFile(path, bOpenNow)
    , m_image{}
    , m_bHasTemplate(false)
    , m_nStatesOpen(m_nOpens)
{
    for (FieldState& state : m_states)
        state = FieldState::Unwritten;
    // The bytes between the fields are the same for every fix; the fields themselves are only
    // known once written.
    std::string text;
    try {
        text = TrackDocumentText(PositionFix{});
    } catch (const std::bad_alloc&) {
        text.clear();
    }
    if (text.size() == sizeof m_image) {
        std::memcpy(m_image, text.data(), sizeof m_image);
        m_bHasTemplate = true;
    }
}

CTrackFile::~CTrackFile() = default;

CTrackFile* CTrackFile::Clone() const
{
    return new (std::nothrow) CTrackFile(m_szPath);
}

void CTrackFile::FollowOpens()
{
    if (m_nStatesOpen == m_nOpens)
        return;
    m_nStatesOpen = m_nOpens;
    for (FieldState& state : m_states)
        state = FieldState::Unwritten;
}

bool CTrackFile::Stage(TrackField field, const char* text)
{
    FollowOpens();
    const TrackFieldPlace& place = PlaceOf(field);
    if (text == nullptr || std::strlen(text) != static_cast<std::size_t>(place.width))
        return false;
    std::memcpy(m_image + place.at, text, static_cast<std::size_t>(place.width));
    m_states[static_cast<int>(field)] = FieldState::Staged;
    return true;
}

bool CTrackFile::WritePending()
{
    FollowOpens();
    if (!IsOpen()) {
        bool bStaged = false;
        for (const FieldState& state : m_states)
            bStaged = bStaged || state == FieldState::Staged;
        return !bStaged;
    }
    bool bOk = true;
    int first = -1;
    int last = -1;
    for (int i = 0; i < kTrackFieldCount; ++i) {
        if (m_states[i] == FieldState::Staged) {
            if (first < 0)
                first = i;
            last = i;
        }
        // A field whose bytes in the file are not known ends the range before it; so does every
        // gap when the bytes between the fields are not known either.
        const bool bEndsRange = m_states[i] == FieldState::Unwritten || !m_bHasTemplate;
        if (first >= 0 && (bEndsRange || i + 1 == kTrackFieldCount)) {
            bOk = WriteFields(first, last) && bOk;
            first = -1;
        }
    }
    return bOk;
}

bool CTrackFile::WriteFields(int first, int last)
{
    const std::int32_t begin = kTrackFieldPlaces[first].at;
    const std::int32_t end = kTrackFieldPlaces[last].at + kTrackFieldPlaces[last].width;
    const bool bWritten = WriteBytes(m_image + begin, static_cast<std::size_t>(end - begin), begin);
    // Written fields in the range were rewritten with their own bytes, so they hold either way; a
    // staged one that failed may be there in part.
    for (int i = first; i <= last; ++i) {
        if (m_states[i] == FieldState::Staged)
            m_states[i] = bWritten ? FieldState::Written : FieldState::Unwritten;
    }
    return bWritten;
}

bool CTrackFile::Holds(TrackField field) const
{
    return m_nStatesOpen == m_nOpens && m_states[static_cast<int>(field)] == FieldState::Written;
}
