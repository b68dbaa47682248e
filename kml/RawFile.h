// CRawFile: an existing file held open write-only, patched in place by positioned writes.
// It never creates, truncates or extends a file by itself; CTrackFile is its one kind.
#pragma once

#include <cstddef>
#include <cstdint>

class CRawFile {
public:
    // Keeps a copy of path and opens the file unless bOpenNow is false. A path of 256 characters
    // or more does not fit the path buffer with its terminator and is refused: the object then
    // stays not open.
    explicit CRawFile(const char* path, bool bOpenNow = true);
    // Closes the file if it is still open; the outcome is not examined.
    virtual ~CRawFile();

    CRawFile(const CRawFile&) = delete;
    CRawFile& operator=(const CRawFile&) = delete;

    // A new object of the same kind on the same path, with its own descriptor, owned by the
    // caller; null when memory is exhausted.
    virtual CRawFile* Clone() const = 0;

    // Opens m_szPath for writing only (never created, truncated or appended to) when not yet
    // open; returns whether the file is open. Called by the constructor.
    bool Open();
    // Closes the file; false when it was not open or when closing failed (it then stays open).
    bool Close();
    // Whether the file is open.
    bool IsOpen() const;

    // Whether the open file is still the one at m_szPath and holds at least minSizeBytes: false
    // when it was deleted or renamed away (it has no name left) or cut short, and, when
    // bCheckName is set, when the name now leads to another file or to none. One question to the
    // system about the descriptor, or with bCheckName about the name instead, asking only for
    // identity, link count and size (see RawIdentify). False when not open.
    bool IsStillAt(std::int64_t minSizeBytes, bool bCheckName) const;
    // Removes the file at m_szPath if it is the file this object last opened (same device and
    // number), so that a file someone else has put there is left alone. Call it after Close.
    // Returns whether a file was removed.
    bool RemoveIfOurs();

    // Writes text (without its terminator) at offset bytes from the start of the file; false
    // when not open or when the write fails.
    bool WriteAt(const char* text, const std::int32_t& offset);
    // Writes text offset bytes after the end of the previous WriteAt or WriteAfter, counted as
    // if that write had succeeded in full; false when not open or when the write fails.
    bool WriteAfter(const char* text, const std::int32_t& offset);

protected:
    // Writes text at target and moves the logical position to its end, success or not.
    bool WriteText(const char* text, std::int64_t target);
    // Writes the len bytes at data at target, and moves the logical position to their end,
    // success or not; false when not open or when the write fails.
    bool WriteBytes(const char* data, std::size_t len, std::int64_t target);

    std::int32_t m_nFd;
    char m_szPath[256];
    bool m_bOpen;
    // Where the previous write meant to end: its offset plus its length, whether or not it
    // succeeded. WriteAfter counts from here instead of from the descriptor's file position,
    // so a failed or short write cannot shift the fields written after it.
    std::int64_t m_nPos;
    // The device and number of the file last opened; m_bHasIdentity says whether they were told.
    std::uint64_t m_nDevice;
    std::uint64_t m_nInode;
    bool m_bHasIdentity;
    // Counts the successful opens, so that a kind keeping facts about the open file can tell
    // that the descriptor now leads to a file written afresh.
    std::uint32_t m_nOpens;
};
