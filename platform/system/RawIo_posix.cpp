#include "platform/system/RawIo.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int RawOpenWriteOnly(const char* path)
{
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_CLOEXEC);
    } while (fd == -1 && errno == EINTR);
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
