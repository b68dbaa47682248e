// Whole-file replacement on Windows: a temporary file made with CREATE_NEW beside the target,
// written, closed, then put in place with ReplaceFile (which keeps the old file's attributes and
// security, and its content in a backup until the caller keeps the new) or, for a new file,
// MoveFileEx.
#include "platform/system/FileReplace.h"

#include "platform/system/InputFile.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// Carries new file content through a fixed order of calls: Begin opens a stream, the caller writes
// to it, Finish closes it and Commit swaps it in, after which Undo or Keep settles the result.
// Consoles and pipes take a shorter path, written directly with nothing to swap. The names of
// files to clean up sit in a table shared with the console control handler's thread, and one
// recursive lock guards it. Destroying the object settles what is left: uncommitted content is
// deleted, a committed replacement is kept. ReplaceFileWhole runs the whole sequence for content
// already in memory.
std::string SystemMessage(DWORD code)
{
    char text[512] = {};
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                               sizeof text, nullptr);
    // System texts usually end in a full stop and a line break; both are trimmed so that the
    // message can stand inside a longer one. A code with no text, where n is 0, becomes "error "
    // and its number.
    std::string message(text, n);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

// True for a folder as well as a file. A failed query counts as absent, whatever the reason for
// the failure.
bool Exists(const std::string& path)
{
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A link (a reparse point) is followed to the file it leads to; any other name stays as given.
std::string FollowLinks(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return path;
    // Access 0 asks for no right to the content, only a handle to query, and
    // FILE_FLAG_BACKUP_SEMANTICS lets the link lead to a folder.
    HANDLE h = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return path;
    char final[MAX_PATH * 4] = {};
    const DWORD n = ::GetFinalPathNameByHandleA(h, final, sizeof final, FILE_NAME_NORMALIZED);
    ::CloseHandle(h);
    // A result as large as the buffer is the size needed, not a length written, so the path is
    // then left unresolved.
    if (n == 0 || n >= sizeof final)
        return path;
    std::string followed(final, n);
    // "\\?\C:\..." is a plain drive path; a network path keeps its long form.
    if (followed.rfind("\\\\?\\", 0) == 0 && followed.size() > 6 && followed[5] == ':')
        followed.erase(0, 4);
    return followed;
}

// The temporary names a console control handler removes, by slot.
std::recursive_mutex g_namesLock;
// Holds a new file's temporary name before its commit, and the old content's backup name after a
// commit that kept one.
std::map<std::intptr_t, std::string> g_names;
// Only ever counts up, so a slot number is not given out twice and a stale one cannot erase
// another file's entry.
std::intptr_t g_nextSlot = 0;

std::intptr_t TakeSlot(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(g_namesLock);
    g_names[g_nextSlot] = name;
    return g_nextSlot++;
}

// Takes the slot by reference and sets it to -1, the value for none, so freeing it a second time
// does nothing.
void FreeSlot(std::intptr_t& slot)
{
    if (slot >= 0) {
        std::lock_guard<std::recursive_mutex> lock(g_namesLock);
        g_names.erase(slot);
    }
    slot = -1;
}

// Before a commit the listed name is the unfinished file, so the target keeps its old content;
// after one it is the backup, so the new content stays. The lock is still held on return, which
// makes other threads that want the table wait while the program ends.
BOOL WINAPI RemoveTemporaryFiles(DWORD)
{
    // Runs on a thread of its own: the lock waits out a group of commits in progress.
    g_namesLock.lock();
    for (const auto& entry : g_names)
        ::DeleteFileA(entry.second.c_str());
    g_names.clear();
    return FALSE;  // the next handler (the default one) ends the program
}

// The temporary file's name on this attempt: hidden by its dot, beside the target, naming it
// where it fits within 255 characters, and unique to this process.
std::string TemporaryName(const std::string& folder, const std::string& base, int attempt, const char* kind)
{
    // For process 1234, attempt 0 and kind ".tmp" this gives ".vantrel-1234-0.tmp", 19 characters.
    const std::string suffix = ".vantrel-" + std::to_string(::GetCurrentProcessId()) + "-" +
                               std::to_string(attempt) + kind;
    std::string kept = base;
    // The 1 is the leading dot. With a 19-character suffix, a base of 240 bytes is cut to 235, and
    // 1 + 235 + 19 is exactly 255.
    if (1 + kept.size() + suffix.size() > 255) {
        kept.resize(255 - suffix.size() - 1);
        // A cut may fall inside a UTF-8 sequence: trailing continuation bytes (10xxxxxx) go first,
        // then the lead byte they belonged to. A complete multibyte character at the end is
        // dropped too, which costs only a little of the name.
        while (!kept.empty() && (static_cast<unsigned char>(kept.back()) & 0xC0) == 0x80)
            kept.pop_back();
        if (!kept.empty() && static_cast<unsigned char>(kept.back()) >= 0xC0)
            kept.pop_back();
    }
    return folder + "." + kept + suffix;
}

// Whether the process with this id still runs (or may: one we may not look at counts as running).
bool ProcessRuns(DWORD pid)
{
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (h == nullptr)
        return ::GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
    DWORD code = 0;
    const bool bRuns = !::GetExitCodeProcess(h, &code) || code == STILL_ACTIVE;
    ::CloseHandle(h);
    return bRuns;
}

// Removes the temporary files for base in folder (TemporaryName's form for any process and
// attempt, base shortened where the name reached 255) that processes no longer running left
// behind: a process ended from outside had no chance to remove its own. A file of a process that
// still runs, or one that is not a plain file, stays.
void RemoveLeftoverTemporaryFiles(const std::string& folder, const std::string& base, const char* kind)
{
    const std::string tag = ".vantrel-";
    const std::string ending = kind;
    WIN32_FIND_DATAA found;
    HANDLE hFind = ::FindFirstFileA((folder + ".*" + tag + "*" + ending).c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = found.cFileName;
        const std::size_t at = name.rfind(tag);
        if (at == std::string::npos || at < 2 || name.size() < at + tag.size() + 3 + ending.size() ||
            name.compare(name.size() - ending.size(), ending.size(), ending) != 0)
            continue;
        const std::string kept = name.substr(1, at - 1);
        if (kept != base && (base.compare(0, kept.size(), kept) != 0 || name.size() + 4 <= 255))
            continue;
        const std::string numbers = name.substr(at + tag.size(), name.size() - ending.size() - at - tag.size());
        const std::size_t dash = numbers.find('-');
        if (dash == std::string::npos || dash == 0 || dash > 10 || dash + 1 >= numbers.size() ||
            numbers.find_first_not_of("0123456789-") != std::string::npos || numbers.find('-', dash + 1) != std::string::npos)
            continue;
        const unsigned long long pid = std::stoull(numbers.substr(0, dash));
        if (pid == 0 || pid > 0xFFFFFFFFull || pid == ::GetCurrentProcessId() || ProcessRuns(static_cast<DWORD>(pid)))
            continue;
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
            ::DeleteFileA((folder + name).c_str());
    } while (::FindNextFileA(hFind, &found));
    ::FindClose(hFind);
}

// Makes a new file at a free temporary name; INVALID_HANDLE_VALUE with lastError otherwise.
HANDLE CreateTemporary(const std::string& target, const char* kind, std::string& name, DWORD& lastError)
{
    const std::size_t slash = target.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    RemoveLeftoverTemporaryFiles(folder, base, kind);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        name = TemporaryName(folder, base, attempt, kind);
        HANDLE h = ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return h;
        lastError = ::GetLastError();
        if (lastError != ERROR_FILE_EXISTS && lastError != ERROR_ALREADY_EXISTS)
            break;
    }
    name.clear();
    return INVALID_HANDLE_VALUE;
}

std::FILE* StreamOf(HANDLE h)
{
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd == -1) {
        const int savedErrno = errno;
        ::CloseHandle(h);
        errno = savedErrno;
        return nullptr;
    }
    std::FILE* pFile = ::_fdopen(fd, "wb");
    if (pFile == nullptr) {
        const int savedErrno = errno;  // the caller's message gives the reason _fdopen had
        ::_close(fd);
        errno = savedErrno;
    }
    return pFile;
}

std::string Lower(std::string text)
{
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // bytes above 127 can be in a plain char.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void RemoveTemporaryFilesOnSignals()
{
    static std::once_flag s_once;
    // Registered once however often this is called, since Windows would otherwise add the handler
    // to its list again.
    std::call_once(s_once, [] { ::SetConsoleCtrlHandler(RemoveTemporaryFiles, TRUE); });
}

CSignalsHeld::CSignalsHeld()
{
    // Holding this object across several commits makes the handler wait for the whole group. The
    // lock is recursive, so TakeSlot and FreeSlot can still run on the same thread, and that
    // thread must also destroy the object.
    g_namesLock.lock();
}

CSignalsHeld::~CSignalsHeld()
{
    g_namesLock.unlock();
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
    if (bInPlaceStreams) {
        // NUL, CON and pipes have no attributes to ask for: opening tells what they are.
        HANDLE h = ::CreateFileA(m_strTarget.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            const DWORD type = ::GetFileType(h);
            if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
                m_pFile = StreamOf(h);
                if (m_pFile == nullptr) {
                    error = std::string("cannot open it for writing: ") + std::strerror(errno);
                    return false;
                }
                m_bExisted = m_bInPlace = true;
                return true;
            }
            ::CloseHandle(h);
        }
    }
    const DWORD attributes = ::GetFileAttributesA(m_strTarget.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        m_bExisted = true;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            error = "it is a folder, not a regular file";
            return false;
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            error = "the file is read-only";
            return false;
        }
    }
    DWORD lastError = 0;
    HANDLE h;
    {
        CSignalsHeld held;
        h = CreateTemporary(m_strTarget, ".tmp", m_strTemp, lastError);
        if (h != INVALID_HANDLE_VALUE)
            m_nameSlot = TakeSlot(m_strTemp);
    }
    if (h == INVALID_HANDLE_VALUE) {
        error = SystemMessage(lastError);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(h, &info)) {
        m_tempId[0] = info.dwVolumeSerialNumber;
        m_tempId[1] = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    m_pFile = StreamOf(h);
    if (m_pFile == nullptr) {
        error = std::string("cannot write the temporary file: ") + std::strerror(errno);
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
    // ferror also catches a write that failed earlier, so callers may stop writing at an error and
    // leave the report to Finish.
    bool ok = std::fflush(m_pFile) == 0 && std::ferror(m_pFile) == 0;
    // Read before fclose, which may change the thread's last error. A failure seen only at closing
    // has no saved code and is reported as ERROR_WRITE_FAULT.
    const DWORD writeError = ok ? 0 : ::GetLastError();
    if (std::fclose(m_pFile) != 0)
        ok = false;
    m_pFile = nullptr;
    if (!ok) {
        error = SystemMessage(writeError != 0 ? writeError : ERROR_WRITE_FAULT);
        Abandon();
        return false;
    }
    m_bFinished = true;
    return true;
}

bool CFileReplacement::Commit(std::string& error)
{
    // A device received its content as it was written, so there is nothing to move and the result
    // is simply whether Finish succeeded.
    if (m_bInPlace)
        return m_bFinished;
    if (!m_bFinished || m_bCommitted) {
        error = "the new content is not finished";
        return false;
    }
    if (m_tempId[0] != 0 || m_tempId[1] != 0) {
        HANDLE h = ::CreateFileA(m_strTemp.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        BY_HANDLE_FILE_INFORMATION info{};
        const bool same = h != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(h, &info) &&
                          info.dwVolumeSerialNumber == m_tempId[0] &&
                          ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) == m_tempId[1];
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
        if (!same) {
            error = "the temporary file " + m_strTemp + " was replaced by another file";
            return false;
        }
    }
    if (Exists(m_strTarget)) {
        // The backup's name is made first, so ReplaceFile overwrites only a file of ours.
        std::string backup;
        DWORD lastError = 0;
        HANDLE h = CreateTemporary(m_strTarget, ".old", backup, lastError);
        if (h != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h);
            if (::ReplaceFileA(m_strTarget.c_str(), m_strTemp.c_str(), backup.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                               nullptr, nullptr)) {
                // Held over both calls so that the handler never sees the table between them, with
                // neither name listed. From here m_strTemp names the backup, not the new content.
                std::lock_guard<std::recursive_mutex> lock(g_namesLock);
                FreeSlot(m_nameSlot);
                m_strTemp = backup;
                m_nameSlot = TakeSlot(backup);
                m_bOldKept = true;
                m_bCommitted = true;
                return true;
            }
            ::DeleteFileA(backup.c_str());
        }
    }
    // Reached when there is no target, or when the swap with a backup did not succeed. No backup
    // is kept on this path, so m_bOldKept stays false.
    if (!::MoveFileExA(m_strTemp.c_str(), m_strTarget.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = SystemMessage(::GetLastError());
        return false;
    }
    FreeSlot(m_nameSlot);
    m_strTemp.clear();
    m_bCommitted = true;
    return true;
}

// Returns true only when the change was taken back: the backup is moved over the new content, or a
// file that was not there at Begin is deleted.
bool CFileReplacement::Undo()
{
    if (m_bInPlace || !m_bCommitted)
        return false;
    if (m_bOldKept) {
        if (!::MoveFileExA(m_strTemp.c_str(), m_strTarget.c_str(), MOVEFILE_REPLACE_EXISTING))
            return false;
        m_bOldKept = false;
        m_bCommitted = false;
        m_strTemp.clear();
        FreeSlot(m_nameSlot);
        return true;
    }
    // A target that existed but has no backup cannot be restored, so it is left with its new
    // content.
    if (m_bExisted || !::DeleteFileA(m_strTarget.c_str()))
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
    // Deleting the backup is what makes a replacement final: Undo then has no old content to put
    // back.
    if (m_bOldKept && !m_strTemp.empty())
        ::DeleteFileA(m_strTemp.c_str());
    m_bOldKept = false;
    m_strTemp.clear();
    FreeSlot(m_nameSlot);
}

void CFileReplacement::Abandon()
{
    if (m_pFile != nullptr) {
        // Closing comes before deleting, because the handle was opened without sharing and Windows
        // refuses to delete the file while it is open.
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    // After a commit m_strTemp may name the backup, so it is not deleted here; that is left to
    // Keep.
    if (!m_bCommitted) {
        if (!m_strTemp.empty())
            ::DeleteFileA(m_strTemp.c_str());
        m_strTemp.clear();
    }
    FreeSlot(m_nameSlot);
}

bool ReplaceFileWhole(const char* path, const ByteRun* runs, std::size_t count, std::string& error)
{
    CFileReplacement replacement;
    if (!replacement.Begin(path == nullptr ? std::string() : std::string(path), false, error))
        return false;
    // Empty runs are skipped, so their data pointer is not used. A short write only ends the loop,
    // and Finish then finds the stream's error and fails.
    for (std::size_t i = 0; i < count; ++i)
        if (runs[i].len > 0 && std::fwrite(runs[i].data, 1, runs[i].len, replacement.File()) != runs[i].len)
            break;
    // On success the destructor calls Keep and removes the backup; on failure it calls Abandon.
    return replacement.Finish(error) && replacement.Commit(error);
}

bool IsSameTarget(const std::string& pathA, const std::string& pathB)
{
    const std::string a = FollowLinks(pathA);
    const std::string b = FollowLinks(pathB);
    const bool bA = Exists(a);
    const bool bB = Exists(b);
    // If only one of the two exists they cannot be the same file; if both do, IsSameFile decides.
    if (bA || bB)
        return bA && bB && IsSameFile(a, b);
    // Neither is there yet: one file when they would be made with one name in one folder (names
    // compared as Windows does, without regard to case).
    const auto split = [](const std::string& path, std::string& folder, std::string& base) {
        const std::size_t slash = path.find_last_of("/\\");
        // The folder keeps its trailing slash, so "C:\a.txt" gives "C:\" and not "C:", which would
        // mean the drive's current folder. A bare name belongs to the current folder, ".".
        folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        base = slash == std::string::npos ? path : path.substr(slash + 1);
    };
    std::string folderA, baseA, folderB, baseB;
    split(a, folderA, baseA);
    split(b, folderB, baseB);
    return Lower(baseA) == Lower(baseB) && IsSameFile(folderA, folderB);
}

bool NamesStandardOutput(const std::string&)
{
    // Windows has no name for a process's own standard output; CON and CONOUT$ are the console,
    // written in place as devices.
    return false;
}
