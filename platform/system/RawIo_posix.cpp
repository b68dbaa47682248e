#include "platform/system/RawIo.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<sys/sysmacros.h>)
#include <sys/sysmacros.h>  // makedev, for statx's device numbers
#endif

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

#if defined(STATX_INO) && defined(STATX_NLINK) && defined(STATX_SIZE) && defined(AT_EMPTY_PATH) && defined(makedev)
#define VANTREL_HAVE_STATX 1

// What the checks use and nothing more. Asking for the times as stat does would mark them as
// seen, and a file system with fine-grained timestamps then takes a fresh one, through its
// journal, on the next write: the live file's check would slow down every patch after it. The
// device comes with every answer.
constexpr unsigned kIdentityMask = STATX_INO | STATX_NLINK | STATX_SIZE;

// Cleared when statx is refused: ENOSYS from a kernel without it (glibc answers that case itself
// from fstatat, other C libraries may not), or EPERM from a sandbox that filters it (statx itself
// never reports EPERM for these calls). From then on stat and fstat answer.
std::atomic<bool> s_bStatxWorks{true};

// Asks statx about dirFd/path; 1 with id filled, 0 when there is no such file or it cannot be
// told, -1 when statx itself is not there to ask.
int IdentifyByStatx(int dirFd, const char* path, int flags, RawFileId& id)
{
    if (!s_bStatxWorks.load(std::memory_order_relaxed))
        return -1;
    struct statx stx {};
    if (::statx(dirFd, path, flags, kIdentityMask, &stx) != 0) {
        if (errno != ENOSYS && errno != EPERM)
            return 0;
        s_bStatxWorks.store(false, std::memory_order_relaxed);
        return -1;
    }
    // A file system that cannot tell one of these leaves its bit clear; the answer is then no
    // answer, as a failed stat is.
    if ((stx.stx_mask & kIdentityMask) != kIdentityMask)
        return 0;
    // The device number stat would report, so identities from either call compare equal.
    id.device = static_cast<std::uint64_t>(makedev(stx.stx_dev_major, stx.stx_dev_minor));
    id.inode = stx.stx_ino;
    id.sizeBytes = static_cast<std::int64_t>(stx.stx_size);
    id.links = stx.stx_nlink;
    return 1;
}
#endif

}  // namespace

bool RawIdentify(int fd, RawFileId& id)
{
#ifdef VANTREL_HAVE_STATX
    const int answer = IdentifyByStatx(fd, "", AT_EMPTY_PATH, id);
    if (answer >= 0)
        return answer == 1;
#endif
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    FromStat(st, id);
    return true;
}

bool RawIdentifyPath(const char* path, RawFileId& id)
{
    if (path == nullptr)
        return false;
#ifdef VANTREL_HAVE_STATX
    const int answer = IdentifyByStatx(AT_FDCWD, path, 0, id);
    if (answer >= 0)
        return answer == 1;
#endif
    struct stat st {};
    if (::stat(path, &st) != 0)
        return false;
    FromStat(st, id);
    return true;
}
