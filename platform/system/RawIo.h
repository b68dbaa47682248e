// Raw write-only file descriptors with positioned writes, and nothing else: the one place where
// the live-track file touches the operating system. One header, one source per platform.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens an existing file for writing only: never creates, truncates or appends.
// Returns a descriptor, or -1 when the file cannot be opened.
int RawOpenWriteOnly(const char* path);

// Releases a descriptor; false only when it is still held, so a later call may try again.
bool RawClose(int fd);

// Writes all len bytes at the absolute offset, retrying short writes; the file position is
// left unspecified. Returns false when a write fails or makes no progress.
bool RawWriteAllAt(int fd, const void* data, std::size_t len, std::int64_t offset);
