// Files the program reads as a stream or records into, behind one header with one source per
// platform: an input that is never waited on for good, the same-file check, cutting a file back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// An input file read piece by piece. A regular file reads as usual; a pipe (a FIFO, or on
// Windows a named pipe) is opened without waiting for a writer and reads without blocking; a
// device, a folder or a socket is refused.
class CInputFile {
public:
    CInputFile() = default;
    ~CInputFile() { Close(); }
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;

    // Opens path for reading. A pipe is accepted only when it has data to read within pipeWaitMs
    // (so an open never waits longer than that). False with why ("is a FIFO that delivered no
    // data within 1 s", "is a device, not a regular file", the system's reason) otherwise.
    bool Open(const std::string& path, int pipeWaitMs, std::string& why);

    enum class Result {
        Data,    // got holds how many bytes were read (at least one)
        End,     // the end of the file, or a pipe whose writers have all gone
        Later,   // a pipe with no data at the moment
        Failed,  // why says what the system reported
    };
    // Reads at most capacity bytes into buffer without blocking on a pipe.
    Result Read(char* buffer, std::size_t capacity, std::size_t& got, std::string& why);

    // Waits at most waitMs for a pipe to have data (returns at once for a regular file).
    void WaitReadable(int waitMs);

    // Goes back to the first byte; false for a pipe, which cannot go back.
    bool Rewind();

    bool IsOpen() const { return m_handle != -1; }
    bool IsPipe() const { return m_bPipe; }
    void Close();

private:
    std::intptr_t m_handle = -1;  // a descriptor, or a Windows handle
    bool m_bPipe = false;
};

// Whether the two paths name one existing file (same device and inode; on Windows the same
// volume serial number and file index), whatever links or spellings lead to it. False when
// either path names no file or cannot be examined.
bool IsSameFile(const std::string& pathA, const std::string& pathB);

// Cuts the file open in the stream back to sizeBytes (the stream must be unbuffered, so that no
// later flush writes beyond it). False with errno set when the system refused.
bool TruncateStream(std::FILE* pFile, std::int64_t sizeBytes);
