// One panel per working folder: a lock that names the folder and that the system drops when the
// process ends, however it ends (a crash or a kill never blocks the next start). On POSIX
// systems an flock on the folder itself (nothing is written into it) and on a stand-in file
// named by the folder's device and inode in /run/lock or /tmp, so that a folder that cannot be
// opened (mode 333) is locked all the same; on Windows a named mutex built from the folder's
// full path, which needs no access to the folder. One header, one source per platform.
#pragma once

#include <string>

class CFolderLock {
public:
    enum class Result {
        Taken,   // this process holds the folder's lock until it ends or Release
        Held,    // another process holds it: a panel already runs in that folder
        Failed,  // the lock could not be tried (why says what the system reported)
    };

    CFolderLock() = default;
    ~CFolderLock() { Release(); }
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

    // Tries the lock of folder without waiting. On Held and Failed this object holds nothing;
    // folderShown is the folder as the message should name it (its full path where known).
    Result Take(const std::string& folder, std::string& folderShown, std::string& why);
    void Release();

private:
    long long m_handle = -1;   // a descriptor (POSIX) or a HANDLE (Windows); -1 for none
    long long m_standIn = -1;  // POSIX: the stand-in file's descriptor; -1 for none
};
