// CRawFile: an existing file held open write-only, patched in place by positioned writes.
// It never creates, truncates or extends a file by itself; CTrackFile is its one kind.
#pragma once

#include <cstdint>

class CRawFile {
public:
    // Keeps a copy of path and opens the file. A path of 256 characters or more does not fit
    // the path buffer with its terminator and is refused: the object then stays not open.
    explicit CRawFile(const char* path);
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

    // Writes text (without its terminator) at offset bytes from the start of the file; false
    // when not open or when the write fails.
    bool WriteAt(const char* text, const std::int32_t& offset);
    // Writes text offset bytes after the end of the previous WriteAt or WriteAfter, counted as
    // if that write had succeeded in full; false when not open or when the write fails.
    bool WriteAfter(const char* text, const std::int32_t& offset);

protected:
    // Writes text at target and moves the logical position to its end, success or not.
    bool WriteText(const char* text, std::int64_t target);

    std::int32_t m_nFd;
    char m_szPath[256];
    bool m_bOpen;
    // Where the previous write meant to end: its offset plus its length, whether or not it
    // succeeded. WriteAfter counts from here instead of from the descriptor's file position,
    // so a failed or short write cannot shift the fields written after it.
    std::int64_t m_nPos;
};
