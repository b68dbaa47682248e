// Raw write-only file descriptors with positioned writes, and nothing else: the one place where
// the live-track file touches the operating system. One header, one source per platform.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens an existing regular file for writing only: never creates, truncates or appends, and
// never waits (a FIFO or a device at path is refused, not opened for good). Returns a
// descriptor, or -1 when the file cannot be opened.
int RawOpenWriteOnly(const char* path);

// Releases a descriptor; false only when it is still held, so a later call may try again.
bool RawClose(int fd);

// Writes all len bytes at the absolute offset, retrying short writes; the file position is
// left unspecified. Returns false when a write fails or makes no progress.
bool RawWriteAllAt(int fd, const void* data, std::size_t len, std::int64_t offset);

// What tells one file from another, and the two facts about it that the live file is checked by.
struct RawFileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;   // the file's number on its device
    std::int64_t sizeBytes = 0;
    std::uint32_t links = 0;   // names the file has; 0 once it is deleted while open
};

// The identity of the open file; false when the system cannot tell it. The system is asked for
// these facts alone, never for the file's times: on Linux statx with just their mask (fstat where
// statx is missing), on Windows GetFileInformationByHandle.
bool RawIdentify(int fd, RawFileId& id);
// The identity of the file at path, links followed; false when there is none (or it cannot be
// told). Asked as RawIdentify asks (stat where statx is missing; on Windows a handle opened with
// no access).
bool RawIdentifyPath(const char* path, RawFileId& id);
