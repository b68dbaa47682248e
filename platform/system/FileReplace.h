// Whole-file replacement for the documents the program writes: the new content goes to a fresh
// temporary file in the same folder and is renamed over the old file only once every byte and
// the close have succeeded, so a failed write leaves the old file as it was. One header, one
// source per platform.
#pragma once

#include <cstddef>
#include <string>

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
