// Whole-file replacement on POSIX systems: a temporary file made with O_EXCL beside the target,
// written, closed, given the target's mode and owner, then renamed over it (exchanged with it
// where the system can, so that the old content stays at hand until the caller keeps the new).
#include "platform/system/FileReplace.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The descriptor names of /proc and /dev/fd are links that lead to no path (a pipe's is
// "pipe:[1234]"); stat follows them, readlink must not.
bool IsDescriptorName(const std::string& path)
{
    return path.rfind("/proc/", 0) == 0 || path.rfind("/dev/fd/", 0) == 0;
}

// The next hop of the link at path, relative to the link's folder; false when path is no link.
bool NextHop(std::string& path)
{
    struct stat st {};
    if (IsDescriptorName(path) || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    const std::size_t slash = path.rfind('/');
    if (target[0] == '/' || slash == std::string::npos)
        path = target;
    else
        path = path.substr(0, slash + 1) + target;
    return true;
}

// Follows the links at path to what they lead to; path itself when it is no link. Gives up
// after 40 links, as the system does.
std::string FollowLinks(std::string path)
{
    for (int hops = 0; hops < 40 && NextHop(path); ++hops) {
    }
    return path;
}

const char* KindName(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a plain file";
}

bool WriteAll(int fd, const void* data, std::size_t len)
{
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        const ssize_t n = ::write(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

// ---- The temporary names a signal handler removes ----

// A slot is free (0), being filled (1) or names a temporary file of ours (2). The handler reads
// only full slots, with nothing but async-signal-safe calls.
struct NameSlot {
    std::atomic<int> state{0};
    char name[PATH_MAX];
};
constexpr int kNameSlots = 16;
NameSlot g_nameSlots[kNameSlots];
std::atomic<bool> g_bCleanupInstalled{false};

std::intptr_t TakeSlot(const std::string& name)
{
    if (name.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kNameSlots; ++i) {
        int expected = 0;
        if (g_nameSlots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(g_nameSlots[i].name, name.c_str(), name.size() + 1);
            g_nameSlots[i].state.store(2);
            return i;
        }
    }
    return -1;
}

void FreeSlot(std::intptr_t& slot)
{
    if (slot >= 0)
        g_nameSlots[slot].state.store(0);
    slot = -1;
}

extern "C" void RemoveTemporaryFilesAndDie(int signalNumber)
{
    for (NameSlot& slot : g_nameSlots)
        if (slot.state.load() == 2)
            ::unlink(slot.name);
    // Installed with SA_RESETHAND | SA_NODEFER: the signal now does what it would have done.
    ::raise(signalNumber);
}

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The longest name a file may have in folder.
std::size_t NameLimit(const std::string& folder)
{
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// The name of the temporary file for target on this attempt: hidden, beside it, naming it where
// it fits, and unique to this process.
std::string TemporaryName(const std::string& folder, const std::string& base, int attempt)
{
    const std::string suffix = ".vantrel-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
    const std::size_t limit = NameLimit(folder);
    std::string kept = base;
    if (1 + kept.size() + suffix.size() > limit) {
        kept.resize(limit > suffix.size() + 1 ? limit - suffix.size() - 1 : 0);
        // Not half a UTF-8 character: the name stays readable in a listing.
        while (!kept.empty() && (static_cast<unsigned char>(kept.back()) & 0xC0) == 0x80)
            kept.pop_back();
        if (!kept.empty() && static_cast<unsigned char>(kept.back()) >= 0xC0)
            kept.pop_back();
    }
    return folder + "." + kept + suffix;
}

// Whether name is a temporary file of ours for base (TemporaryName's form, for any process and
// attempt: ".BASE.vantrel-PID-N.tmp", BASE shortened where the name reached limit); pid is then
// the process that made it.
bool IsTemporaryNameOf(const std::string& name, const std::string& base, std::size_t limit, long& pid)
{
    const std::string tag = ".vantrel-";
    const std::size_t at = name.rfind(tag);
    if (at == std::string::npos || at < 1 || name[0] != '.' || name.size() < at + tag.size() + 4 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
        return false;
    const std::string kept = name.substr(1, at - 1);
    // Shortened only to fit: then the whole name is within a UTF-8 character of the limit.
    if (kept != base && (kept.empty() || base.compare(0, kept.size(), kept) != 0 || name.size() + 4 <= limit))
        return false;
    const std::string numbers = name.substr(at + tag.size(), name.size() - 4 - at - tag.size());
    const std::size_t dash = numbers.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 >= numbers.size() || dash > 9)
        return false;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (i != dash && !std::isdigit(static_cast<unsigned char>(numbers[i])))
            return false;
    pid = std::stol(numbers.substr(0, dash));
    return pid > 0;
}

// Removes the temporary files for base in folder that processes no longer running left behind
// (a kill that gave no chance to clean up). Only our own regular files: another user's, or one
// of a process that still runs, may still be written. Does nothing when the folder cannot be read.
void RemoveLeftoverTemporaryFiles(const std::string& folder, const std::string& base)
{
    DIR* pDir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (pDir == nullptr)
        return;
    const std::size_t limit = NameLimit(folder);
    while (const dirent* pEntry = ::readdir(pDir)) {
        const std::string name = pEntry->d_name;
        long pid = 0;
        if (!IsTemporaryNameOf(name, base, limit, pid) || pid == static_cast<long>(::getpid()))
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;  // running (EPERM: another user's)
        const std::string path = folder + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(path.c_str());
    }
    ::closedir(pDir);
}

// Opens the FIFO at path for writing, waiting up to kFifoReaderWaitMs for a program to open it
// for reading; -1 with errno set (ENXIO: no reader came).
int OpenFifoForWriting(const std::string& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFifoReaderWaitMs);
    while (true) {
        // Non-blocking: an open that would wait for a reader fails with ENXIO instead.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = ENXIO;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

void RemoveTemporaryFilesOnSignals()
{
    if (g_bCleanupInstalled.exchange(true))
        return;
    for (const int signalNumber : kCleanupSignals) {
        struct sigaction action {};
        action.sa_handler = RemoveTemporaryFilesAndDie;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

CSignalsHeld::CSignalsHeld()
{
    static_assert(sizeof(sigset_t) <= sizeof m_saved, "a signal set fits");
    sigset_t held;
    sigemptyset(&held);
    for (const int signalNumber : kCleanupSignals)
        sigaddset(&held, signalNumber);
    ::pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(m_saved));
}

CSignalsHeld::~CSignalsHeld()
{
    ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(m_saved), nullptr);
}

CFileReplacement::~CFileReplacement()
{
    if (m_bCommitted)
        Keep();
    else
        Abandon();
}

bool CFileReplacement::Begin(const std::string& path, bool bInPlaceStreams, std::string& error)
{
    Abandon();
    m_tempId[0] = m_tempId[1] = 0;
    m_bExisted = m_bInPlace = m_bFinished = m_bCommitted = m_bOldKept = false;
    if (path.empty()) {
        error = "no file name";
        return false;
    }
    m_strTarget = FollowLinks(path);
    struct stat old {};
    if (::stat(m_strTarget.c_str(), &old) == 0) {
        m_bExisted = true;
        if ((S_ISFIFO(old.st_mode) || S_ISCHR(old.st_mode)) && bInPlaceStreams) {
            // Neither O_CREAT nor O_TRUNC: if the FIFO or device was swapped for a file since the
            // stat, that file is not cut short, and fstat below refuses it.
            int fd;
            if (S_ISFIFO(old.st_mode)) {
                fd = OpenFifoForWriting(m_strTarget);
            } else {
                do {
                    fd = ::open(m_strTarget.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
                } while (fd < 0 && errno == EINTR);
            }
            struct stat opened {};
            if (fd < 0 || ::fstat(fd, &opened) != 0 || !(S_ISFIFO(opened.st_mode) || S_ISCHR(opened.st_mode))) {
                error = fd < 0 && errno == ENXIO && S_ISFIFO(old.st_mode)
                            ? "it is a FIFO that no program opened for reading within " +
                                  std::to_string(kFifoReaderWaitMs) + " ms"
                        : fd < 0 ? std::strerror(errno)
                                 : "it is no longer a FIFO or a device";
                if (fd >= 0)
                    ::close(fd);
                return false;
            }
            m_pFile = ::fdopen(fd, "wb");
            if (m_pFile == nullptr) {
                error = std::strerror(errno);
                ::close(fd);
                return false;
            }
            m_bInPlace = true;
            return true;
        }
        if (!S_ISREG(old.st_mode)) {
            error = std::string("it is ") + KindName(old.st_mode) + ", not a regular file";
            return false;
        }
        // access() asks with the real user's rights, as the rename below will be judged.
        if (::access(m_strTarget.c_str(), W_OK) != 0) {
            error = std::strerror(errno);
            return false;
        }
        m_oldMode = old.st_mode & 07777;
        m_oldOwner = old.st_uid;
        m_oldGroup = old.st_gid;
    } else if (errno != ENOENT) {
        error = std::strerror(errno);
        return false;
    }

    const std::size_t slash = m_strTarget.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_strTarget.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? m_strTarget : m_strTarget.substr(slash + 1);
    RemoveLeftoverTemporaryFiles(folder, base);
    int fd = -1;
    for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
        const std::string temp = TemporaryName(folder, base, attempt);
        // The file and its slot appear together, so a signal never leaves a file unnamed in the
        // list, nor removes a file of someone else's that was at the name first.
        CSignalsHeld held;
        // Private until Finish gives it the old file's mode: a 0600 file's content is never
        // readable by others on the way.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, m_bExisted ? 0600 : 0666);
        if (fd >= 0) {
            m_strTemp = temp;
            m_nameSlot = TakeSlot(temp);
        } else if (errno != EEXIST && errno != EINTR) {
            break;
        }
    }
    struct stat made {};
    if (fd < 0 || ::fstat(fd, &made) != 0) {
        error = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        Abandon();
        return false;
    }
    m_tempId[0] = static_cast<std::uint64_t>(made.st_dev);
    m_tempId[1] = static_cast<std::uint64_t>(made.st_ino);
    m_pFile = ::fdopen(fd, "wb");
    if (m_pFile == nullptr) {
        error = std::strerror(errno);
        ::close(fd);
        Abandon();
        return false;
    }
    std::setvbuf(m_pFile, nullptr, _IOFBF, 1 << 16);
    return true;
}

bool CFileReplacement::Finish(std::string& error)
{
    if (m_pFile == nullptr) {
        error = "nothing was opened";
        return false;
    }
    // errno is still the failed write's when an earlier fwrite failed.
    bool ok = std::fflush(m_pFile) == 0 && std::ferror(m_pFile) == 0;
    int savedErrno = errno;
    if (ok && !m_bInPlace && m_bExisted) {
        // The new file takes the old one's permissions and, where we may, its owner.
        ok = ::fchmod(::fileno(m_pFile), static_cast<mode_t>(m_oldMode)) == 0;
        savedErrno = errno;
        if (ok && ::fchown(::fileno(m_pFile), m_oldOwner, m_oldGroup) != 0)
            errno = 0;
    }
    // A close that reports an error (a network file system's late ENOSPC) fails the write too.
    errno = 0;
    if (std::fclose(m_pFile) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    m_pFile = nullptr;
    if (!ok) {
        error = std::strerror(savedErrno != 0 ? savedErrno : EIO);
        Abandon();
        return false;
    }
    m_bFinished = true;
    return true;
}

bool CFileReplacement::Commit(std::string& error)
{
    if (m_bInPlace)
        return m_bFinished;
    if (!m_bFinished || m_bCommitted) {
        error = "the new content is not finished";
        return false;
    }
    // Something renamed over our temporary file (another program, or a name given to this one)
    // is not what we wrote: it must not become the target.
    struct stat temp {};
    if (::lstat(m_strTemp.c_str(), &temp) != 0 || static_cast<std::uint64_t>(temp.st_dev) != m_tempId[0] ||
        static_cast<std::uint64_t>(temp.st_ino) != m_tempId[1]) {
        error = "the temporary file " + m_strTemp + " was replaced by another file";
        return false;
    }
    struct stat now {};
    const bool bThere = ::lstat(m_strTarget.c_str(), &now) == 0;
    if (bThere && !S_ISREG(now.st_mode)) {
        error = std::string("it is now ") + KindName(now.st_mode) + ", not a regular file";
        return false;
    }
    if (bThere && ::renameat2(AT_FDCWD, m_strTemp.c_str(), AT_FDCWD, m_strTarget.c_str(), RENAME_EXCHANGE) == 0) {
        m_bOldKept = true;
        m_bCommitted = true;
        return true;
    }
    // No exchange on this file system (or nothing to exchange with): a plain rename, which
    // cannot be undone once it replaced a file.
    if (bThere && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        error = std::strerror(errno);
        return false;
    }
    if (::rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    FreeSlot(m_nameSlot);
    m_strTemp.clear();
    m_bCommitted = true;
    return true;
}

bool CFileReplacement::Undo()
{
    if (m_bInPlace || !m_bCommitted)
        return false;
    if (m_bOldKept) {
        if (::renameat2(AT_FDCWD, m_strTemp.c_str(), AT_FDCWD, m_strTarget.c_str(), RENAME_EXCHANGE) != 0)
            return false;
        m_bOldKept = false;
        m_bCommitted = false;
        m_bFinished = false;
        Abandon();  // the new content, now at the temporary name
        return true;
    }
    if (m_bExisted)
        return false;
    if (::unlink(m_strTarget.c_str()) != 0)
        return false;
    m_bCommitted = false;
    return true;
}

void CFileReplacement::Keep()
{
    if (!m_bCommitted) {
        Abandon();
        return;
    }
    if (m_bOldKept && !m_strTemp.empty())
        ::unlink(m_strTemp.c_str());
    m_bOldKept = false;
    m_strTemp.clear();
    FreeSlot(m_nameSlot);
}

void CFileReplacement::Abandon()
{
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    if (!m_strTemp.empty() && !m_bCommitted)
        ::unlink(m_strTemp.c_str());
    if (!m_bCommitted)
        m_strTemp.clear();
    FreeSlot(m_nameSlot);
}

bool ReplaceFileWhole(const char* path, const ByteRun* runs, std::size_t count, std::string& error)
{
    CFileReplacement replacement;
    if (!replacement.Begin(path == nullptr ? std::string() : std::string(path), false, error))
        return false;
    // Straight to the descriptor: nothing is buffered yet, and errno stays the write's own.
    for (std::size_t i = 0; i < count; ++i) {
        if (!WriteAll(::fileno(replacement.File()), runs[i].data, runs[i].len)) {
            error = std::strerror(errno);
            return false;
        }
    }
    return replacement.Finish(error) && replacement.Commit(error);
}

bool IsSameTarget(const std::string& pathA, const std::string& pathB)
{
    const std::string a = FollowLinks(pathA);
    const std::string b = FollowLinks(pathB);
    struct stat sa {}, sb {};
    const bool bA = ::stat(a.c_str(), &sa) == 0;
    const bool bB = ::stat(b.c_str(), &sb) == 0;
    if (bA || bB)
        return bA && bB && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Neither is there yet: one file when they would be made with one name in one folder.
    const auto split = [](const std::string& path, std::string& folder, std::string& base) {
        const std::size_t slash = path.rfind('/');
        folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        base = slash == std::string::npos ? path : path.substr(slash + 1);
    };
    std::string folderA, baseA, folderB, baseB;
    split(a, folderA, baseA);
    split(b, folderB, baseB);
    return baseA == baseB && ::stat(folderA.c_str(), &sa) == 0 && ::stat(folderB.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool NamesStandardOutput(const std::string& path)
{
    std::string hop = path;
    for (int hops = 0; hops <= 40; ++hops) {
        if (hop == "/dev/stdout" || hop == "/dev/fd/1" || hop == "/proc/self/fd/1" ||
            hop == "/proc/" + std::to_string(::getpid()) + "/fd/1")
            return true;
        if (!NextHop(hop))
            return false;
    }
    return false;
}
