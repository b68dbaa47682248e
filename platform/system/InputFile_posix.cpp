// InputFile.h on POSIX systems: open with O_NONBLOCK (so a FIFO without a writer does not block
// the open), fstat for the file's kind and identity, poll for a pipe's data.
#include "platform/system/InputFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The header keeps a handle as intptr_t so that one class serves both platforms; here it holds a
// descriptor, which always fits an int.
int Fd(std::intptr_t handle)
{
    return static_cast<int>(handle);
}

// Waits up to waitMs for fd to be readable; true when it is (data, or its writers gone).
bool PollReadable(int fd, int waitMs, bool& bHungUp)
{
    bHungUp = false;
    // The deadline is fixed once, so a poll restarted after a signal gets only what remains: with
    // waitMs 1000 and a signal after 300 ms, the next poll waits about 700.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (true) {
        const auto leftMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        // A signal ends the wait early; the loop waits out the rest, never more.
        const int n = ::poll(&p, 1, leftMs > 0 ? static_cast<int>(leftMs) : 0);
        // Data still in the pipe sets POLLIN even when the writers have left, so bHungUp means
        // that nothing remains to be read.
        if (n > 0) {
            bHungUp = (p.revents & POLLIN) == 0;
            return true;
        }
        if ((n == 0 || errno != EINTR) || leftMs <= 0)
            return false;
    }
}

}  // namespace

bool CInputFile::Open(const std::string& path, int pipeWaitMs, std::string& why)
{
    // Closing first means that a failed Open leaves the object closed, not still on its earlier
    // file.
    Close();
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) {
        why = std::string("cannot open the file (") + std::strerror(errno) + ")";
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = std::string("cannot examine the file (") + std::strerror(errno) + ")";
        ::close(fd);
        return false;
    }
    // The kind is taken from the open descriptor, not from the path, so it describes the very file
    // that will be read. A FIFO keeps O_NONBLOCK, on which Read's Later result depends.
    if (S_ISFIFO(st.st_mode)) {
        bool bHungUp = false;
        const bool bReadable = PollReadable(fd, pipeWaitMs, bHungUp);
        // A writer that came and left without leaving data is refused like one that never came.
        if (!bReadable || bHungUp) {
            why = "is a FIFO that delivered no data within " + std::to_string(pipeWaitMs) +
                  " ms; only a regular file, or a pipe that delivers data, can be read";
            ::close(fd);
            return false;
        }
        m_bPipe = true;
    } else if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "is a folder, not a regular file"
              : (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) ? "is a device, not a regular file"
                                                             : "is not a regular file";
        ::close(fd);
        return false;
    } else {
        // A regular file never blocks; reading it as usual from here on.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        m_bPipe = false;
    }
    // Set only once every check has passed; each refusal above closes fd itself.
    m_handle = fd;
    return true;
}

CInputFile::Result CInputFile::Read(char* buffer, std::size_t capacity, std::size_t& got, std::string& why)
{
    got = 0;
    while (true) {
        // A capacity of 0 would make read return 0, which is taken for the end below, so callers
        // pass at least 1.
        const ssize_t n = ::read(Fd(m_handle), buffer, capacity);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return Result::Data;
        }
        if (n == 0)
            return Result::End;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Result::Later;
        why = std::string("cannot read the file (") + std::strerror(errno) + ")";
        return Result::Failed;
    }
}

void CInputFile::WaitReadable(int waitMs)
{
    if (!m_bPipe || m_handle == -1)
        return;
    bool bHungUp = false;
    // The outcome is dropped on purpose: the next Read finds out for itself whether there is data,
    // nothing yet or the end.
    PollReadable(Fd(m_handle), waitMs, bHungUp);
}

bool CInputFile::Rewind()
{
    return !m_bPipe && m_handle != -1 && ::lseek(Fd(m_handle), 0, SEEK_SET) == 0;
}

void CInputFile::Close()
{
    if (m_handle == -1)
        return;
    ::close(Fd(m_handle));
    m_handle = -1;
    m_bPipe = false;
}

bool IsSameFile(const std::string& pathA, const std::string& pathB)
{
    struct stat a {}, b {};
    return ::stat(pathA.c_str(), &a) == 0 && ::stat(pathB.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool TruncateStream(std::FILE* pFile, std::int64_t sizeBytes)
{
    int rc;
    do {
        rc = ::ftruncate(::fileno(pFile), static_cast<off_t>(sizeBytes));
    } while (rc != 0 && errno == EINTR);
    // ftruncate leaves the file position alone. After cutting 1000 bytes to 600, a write at the
    // old position 1000 would leave a gap of 400 zero bytes, so the stream moves to the new end.
    return rc == 0 && std::fseek(pFile, 0, SEEK_END) == 0;
}
