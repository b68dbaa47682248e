// One panel per folder on POSIX systems: the lock is taken once and refused to a second taker,
// in a folder that can be read and in one that can only be written to and entered (mode 333),
// where the folder itself cannot be opened to lock it.
#include "platform/system/FolderLock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// What two lockers of folder get, one after the other, while the first holds its lock; run in a
// child that has given up root for nobody where the test runs as root (root may open any
// folder). The exit code is first * 3 + second, or 9 when the child could not become nobody.
int TwoLockers(const fs::path& folder)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(9);
        CFolderLock first, second;
        std::string shown, why;
        const int a = static_cast<int>(first.Take(folder.string(), shown, why));
        const int b = static_cast<int>(second.Take(folder.string(), shown, why));
        ::_exit(a * 3 + b);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST(FolderLock, ASecondLockerIsRefusedWhateverTheFoldersMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the lockers as an unprivileged user (nobody) for whom mode 333 counts";
    char pattern[] = "/tmp/vantrel_lock_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path base = pattern;
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    constexpr int kTakenThenHeld = static_cast<int>(CFolderLock::Result::Taken) * 3 + static_cast<int>(CFolderLock::Result::Held);
    struct ModeCase {
        const char* name;
        mode_t mode;
    };
    for (const ModeCase& c : {ModeCase{"readable", 0777}, ModeCase{"write-and-enter only", 0333}}) {
        const fs::path folder = base / c.name;
        ASSERT_TRUE(fs::create_directory(folder));
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        EXPECT_EQ(TwoLockers(folder), kTakenThenHeld) << c.name << " (9: the child could not become nobody)";
    }
    fs::remove_all(base);
}
