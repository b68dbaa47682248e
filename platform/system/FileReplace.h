// Whole-file replacement for the documents the program writes: the new content goes to a fresh
// temporary file in the same folder and is renamed over the old file only once every byte and
// the close have succeeded, so a failed write leaves the old file as it was. One header, one
// source per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// How long a FIFO written in place may go without a reader before it is refused, as a replay
// refuses a FIFO that delivers nothing.
inline constexpr int kFifoReaderWaitMs = 1000;

// One run of bytes of a file's new content.
struct ByteRun {
    const void* data;
    std::size_t len;
};

// Makes the count runs, in order, the whole content of the file at path. A link at path is
// followed: the file it leads to is replaced and the link kept. Something at path that is not a
// regular file (a FIFO, a folder, a device) is refused without being opened, and so is a file we
// may not write. False with the reason in error when anything failed; the file at path is then
// as it was and no temporary file is left behind. Never blocks on anything but the disk.
bool ReplaceFileWhole(const char* path, const ByteRun* runs, std::size_t count, std::string& error);

// One file's replacement written as a stream, for content too long to hold (ReplaceFileWhole is
// this in one call). Begin checks the target and makes the temporary file, the caller writes to
// File(), Finish closes it, Commit puts it in place. Several replacements can be committed as a
// group: each Commit keeps the old content aside until Keep (or the destructor) drops it, and
// Undo puts it back, so a group either replaces every file or none. The temporary file's name
// never replaces a file that is already there and stays within the system's name limit,
// whatever the target's name.
class CFileReplacement {
public:
    CFileReplacement() = default;
    ~CFileReplacement();
    CFileReplacement(const CFileReplacement&) = delete;
    CFileReplacement& operator=(const CFileReplacement&) = delete;

    // Follows the links at path and checks what they lead to: nothing yet or a regular file we
    // may write is replaced; with bInPlaceStreams, a FIFO or a character device (a terminal,
    // /dev/null; on Windows NUL, CON, a pipe) is opened and written in place (a FIFO's open waits
    // up to kFifoReaderWaitMs for its reader, then is refused); anything else is refused. Before
    // a temporary file is made, those for the same name that processes no longer running left
    // behind (after a kill) are removed. False with the reason in error; nothing is created then.
    bool Begin(const std::string& path, bool bInPlaceStreams, std::string& error);
    // Where the content goes, from Begin to Finish (buffered).
    std::FILE* File() const { return m_pFile; }
    // Whether Begin opened a FIFO or a device in place (Commit and Undo then do nothing).
    bool IsInPlace() const { return m_bInPlace; }
    // Flushes and closes the new content and gives it the old file's mode and, where we may,
    // owner. False with the reason (the old file is as it was).
    bool Finish(std::string& error);
    // Renames the finished file over the target. False with the reason; the target is then as
    // it was.
    bool Commit(std::string& error);
    // After Commit, puts the old content back (or removes the new file when there was none);
    // false when the system refused, the new file then stays.
    bool Undo();
    // Drops the old content kept by Commit; before Commit, removes the temporary file.
    void Keep();
    // The file that is being replaced, links followed.
    const std::string& Target() const { return m_strTarget; }

private:
    void Abandon();

    std::string m_strTarget;
    std::string m_strTemp;       // the new content before Commit, the old content after it
    std::FILE* m_pFile = nullptr;
    std::intptr_t m_nameSlot = -1;  // the temporary name's place in the signal cleanup list
    std::uint64_t m_tempId[2] = {0, 0};  // the temporary file's identity, checked before Commit
    bool m_bExisted = false;
    bool m_bInPlace = false;
    bool m_bFinished = false;
    bool m_bCommitted = false;
    bool m_bOldKept = false;     // Commit left the old content at m_strTemp
    unsigned m_oldMode = 0;
    unsigned m_oldOwner = 0;
    unsigned m_oldGroup = 0;
};

// From this call on, the temporary files of unfinished replacements are removed when SIGINT,
// SIGTERM or SIGHUP (on Windows Ctrl+C, Ctrl+Break or the console closing) ends the program;
// the signal then ends it as it would have. For a program that has no orderly stop of its own.
void RemoveTemporaryFilesOnSignals();

// Holds those signals back while it lives, so that a group of commits and undos is never cut
// in half; a signal that came meanwhile takes effect when it ends.
class CSignalsHeld {
public:
    CSignalsHeld();
    ~CSignalsHeld();
    CSignalsHeld(const CSignalsHeld&) = delete;
    CSignalsHeld& operator=(const CSignalsHeld&) = delete;

private:
    unsigned char m_saved[256];
};

// Whether two names lead to one file: the same device and inode (on Windows volume and file
// index) once links are followed, or, for a file not made yet, the same folder and name.
bool IsSameTarget(const std::string& pathA, const std::string& pathB);

// Whether path names the program's standard output (/dev/stdout, /dev/fd/1, /proc/self/fd/1,
// or a link leading to one of them), which is written as "-" is.
bool NamesStandardOutput(const std::string& path);
