#include "platform/system/RawIo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int RawOpenWriteOnly(const char* path)
{
    // O_NONBLOCK: a FIFO without a reader then fails at once instead of waiting for one; a
    // regular file's writes are not affected by it.
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool RawClose(int fd)
{
    // POSIX systems release the descriptor even when close reports an error (EINTR, EIO), so
    // the descriptor is never still held afterwards; retrying could close a number that another
    // open has reused meanwhile.
    ::close(fd);
    return true;
}

bool RawWriteAllAt(int fd, const void* data, std::size_t len, std::int64_t offset)
{
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        ssize_t n = ::pwrite(fd, p, len, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

namespace {

void FromStat(const struct stat& st, RawFileId& id)
{
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.sizeBytes = static_cast<std::int64_t>(st.st_size);
    id.links = static_cast<std::uint32_t>(st.st_nlink);
}

}  // namespace

bool RawIdentify(int fd, RawFileId& id)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    FromStat(st, id);
    return true;
}

bool RawIdentifyPath(const char* path, RawFileId& id)
{
    struct stat st {};
    if (path == nullptr || ::stat(path, &st) != 0)
        return false;
    FromStat(st, id);
    return true;
}
