// FolderLock.h on POSIX systems: flock(LOCK_EX | LOCK_NB) on a descriptor of the folder, and on a
// stand-in file named by the folder's device and inode in a folder every user may lock in
// (/run/lock, or /tmp where there is none). A folder one may write to and enter but not read
// (mode 333) cannot be opened to lock it: the stand-in alone then says whether a panel runs
// there. The locks belong to their open file descriptions, so the system drops them when the
// process ends; descriptors opened close-on-exec are not handed to programs started from here.
#include "platform/system/FolderLock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder the stand-in locks are made in: one that every user may create files in.
const char* StandInFolder()
{
    struct stat st {};
    if (::stat("/run/lock", &st) != 0 || !S_ISDIR(st.st_mode))
        return "/tmp";
    // Writable by every user, and sticky: nobody removes another's lock file.
    return (st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) != 0 ? "/run/lock" : "/tmp";
}

// Opens (making it if need be) the stand-in file of a folder; -1 with errno set when it cannot.
// It is opened for reading only, so that one made by another user serves as well (flock needs
// no more), and a link or anything but a plain file planted under its name is refused.
int OpenStandIn(const struct stat& folder)
{
    const std::string path = std::string(StandInFolder()) + "/vantrel-folder-" + std::to_string(folder.st_dev) +
                             "-" + std::to_string(folder.st_ino) + ".lock";
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::fchmod(fd, 0644);  // readable by every user whatever the umask
            else if (errno == EEXIST)
                continue;  // another panel made it a moment ago
        }
        if (fd < 0)
            return -1;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// Locks fd without waiting: Taken, Held (another process holds it) or Failed (why set). fd is
// closed unless Taken.
CFolderLock::Result LockOrClose(int fd, std::string& why)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return CFolderLock::Result::Taken;
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return CFolderLock::Result::Held;
    why = std::strerror(error);
    return CFolderLock::Result::Failed;
}

}  // namespace

CFolderLock::Result CFolderLock::Take(const std::string& folder, std::string& folderShown, std::string& why)
{
    Release();
    folderShown = folder;
    if (char* pResolved = ::realpath(folder.c_str(), nullptr)) {
        folderShown = pResolved;
        std::free(pResolved);
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return Result::Failed;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = std::strerror(ENOTDIR);
        return Result::Failed;
    }
    // The folder itself, where it can be opened: a panel of an older release locks only that.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int folderError = errno;
    if (folderFd >= 0) {
        const Result result = LockOrClose(folderFd, why);
        if (result != Result::Taken)
            return result;
        m_handle = folderFd;
    }
    // The stand-in, always: a panel that cannot open the folder sees this one by it alone.
    const int standInFd = OpenStandIn(st);
    if (standInFd < 0) {
        if (m_handle >= 0)
            return Result::Taken;  // the folder's own lock stands
        why = std::strerror(folderError) + std::string(" (and no stand-in lock: ") + std::strerror(errno) + ")";
        return Result::Failed;
    }
    std::string standInWhy;
    const Result standIn = LockOrClose(standInFd, standInWhy);
    if (standIn == Result::Taken) {
        m_standIn = standInFd;
        return Result::Taken;
    }
    if (standIn == Result::Held) {
        Release();
        return Result::Held;
    }
    if (m_handle >= 0)
        return Result::Taken;
    why = std::strerror(folderError) + std::string(" (and no stand-in lock: ") + standInWhy + ")";
    return Result::Failed;
}

void CFolderLock::Release()
{
    // Closing the only descriptor of each drops its lock.
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
    if (m_standIn >= 0)
        ::close(static_cast<int>(m_standIn));
    m_handle = -1;
    m_standIn = -1;
}
