// FolderLock.h on POSIX systems: flock(LOCK_EX | LOCK_NB) on a descriptor of the folder. The lock
// belongs to the open file description, so the system drops it when the process ends; a
// descriptor opened close-on-exec is not handed to programs started from here.
#include "platform/system/FolderLock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

CFolderLock::Result CFolderLock::Take(const std::string& folder, std::string& folderShown, std::string& why)
{
    Release();
    folderShown = folder;
    if (char* pResolved = ::realpath(folder.c_str(), nullptr)) {
        folderShown = pResolved;
        std::free(pResolved);
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Result::Held;
        why = std::strerror(error);
        return Result::Failed;
    }
    m_handle = fd;
    return Result::Taken;
}

void CFolderLock::Release()
{
    if (m_handle < 0)
        return;
    ::close(static_cast<int>(m_handle));  // closing the only descriptor drops the lock
    m_handle = -1;
}
