// Tests of whole-file replacement as the panel's files and the export use it: what a link, a
// mode, an owner and a user without rights get, a file already at the temporary name, a long
// name, and a group of replacements put back.
#include "platform/system/FileReplace.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#else
#include <process.h>
#endif

namespace {

namespace fs = std::filesystem;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

// The names in folder, sorted.
std::vector<std::string> Listing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool Replace(const std::string& path, const std::string& content, std::string& error)
{
    const ByteRun run{content.data(), content.size()};
    return ReplaceFileWhole(path.c_str(), &run, 1, error);
}

class FileReplaceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_dir.Path().empty()); }
    testfiles::CTempWorkingDir m_dir{"vantrel_file_replace"};
};

// The longest name most file systems take: the temporary name beside it must not be longer.
TEST_F(FileReplaceTest, ANameOfTheLongestLengthIsReplacedAndNothingIsLeftBeside)
{
    const std::string name(254, 'n');
    std::string error;
    for (const char* content : {"first", "second"})
        ASSERT_TRUE(Replace(name, content, error)) << error;
    EXPECT_EQ(ReadBytes(name), "second");
    EXPECT_EQ(Listing("."), std::vector<std::string>{name});
}

// Someone's file at the name the replacement would take for its temporary file stays as it is.
TEST_F(FileReplaceTest, AFileAtTheTemporaryNameIsLeftAlone)
{
    std::string error;
    std::string tempName;
    {
        CFileReplacement probe;
        ASSERT_TRUE(probe.Begin("out.kml", false, error)) << error;
        const std::vector<std::string> names = Listing(".");
        ASSERT_EQ(names.size(), 1u);
        tempName = names[0];
    }
    ASSERT_TRUE(Listing(".").empty()) << "an abandoned replacement leaves nothing";
    WriteBytes(tempName, "someone else's");
    ASSERT_TRUE(Replace("out.kml", "new", error)) << error;
    EXPECT_EQ(ReadBytes("out.kml"), "new");
    EXPECT_EQ(ReadBytes(tempName), "someone else's");
    EXPECT_EQ(Listing(".").size(), 2u);
}

// Two files replaced as a group, then put back: the old one has its content again, the new one
// is gone, and no temporary or kept file is left.
TEST_F(FileReplaceTest, UndoPutsAGroupBackAsItWas)
{
    WriteBytes("old.gpx", "old content");
    CFileReplacement first, second;
    std::string error;
    ASSERT_TRUE(first.Begin("old.gpx", false, error)) << error;
    ASSERT_TRUE(second.Begin("new.kml", false, error)) << error;
    std::fputs("new gpx", first.File());
    std::fputs("new kml", second.File());
    ASSERT_TRUE(first.Finish(error) && second.Finish(error)) << error;
    ASSERT_TRUE(first.Commit(error) && second.Commit(error)) << error;
    EXPECT_EQ(ReadBytes("old.gpx"), "new gpx");
    EXPECT_EQ(ReadBytes("new.kml"), "new kml");
    EXPECT_TRUE(first.Undo());
    EXPECT_TRUE(second.Undo());
    EXPECT_EQ(ReadBytes("old.gpx"), "old content");
    EXPECT_EQ(Listing("."), std::vector<std::string>{"old.gpx"});
}

// A file another program renamed over the temporary one is not what was written: it is not put
// in place, and the old file stays.
TEST_F(FileReplaceTest, AFileRenamedOverTheTemporaryOneIsNotPutInPlace)
{
    WriteBytes("out.kml", "old");
    CFileReplacement replacement;
    std::string error;
    ASSERT_TRUE(replacement.Begin("out.kml", false, error)) << error;
    std::fputs("new", replacement.File());
    ASSERT_TRUE(replacement.Finish(error)) << error;
    std::string tempName;
    for (const std::string& name : Listing("."))
        if (name != "out.kml")
            tempName = name;
    ASSERT_FALSE(tempName.empty());
    WriteBytes("other", "someone else's");
    fs::rename("other", tempName);
    EXPECT_FALSE(replacement.Commit(error));
    EXPECT_NE(error.find("was replaced by another file"), std::string::npos) << error;
    EXPECT_EQ(ReadBytes("out.kml"), "old");
}

#if !defined(_WIN32)
// A link is followed where it leads, relative to its own folder, and nothing else is written.
TEST_F(FileReplaceTest, ALinkInASubfolderReplacesItsTargetThereAndStaysALink)
{
    fs::create_directory("sub");
    WriteBytes("sub/real.kml", "old");
    fs::create_symlink("real.kml", "sub/x.kml");
    std::string error;
    ASSERT_TRUE(Replace("sub/x.kml", "new", error)) << error;
    EXPECT_EQ(ReadBytes("sub/real.kml"), "new");
    EXPECT_TRUE(fs::is_symlink("sub/x.kml"));
    EXPECT_EQ(Listing("sub"), (std::vector<std::string>{"real.kml", "x.kml"}));
    EXPECT_EQ(Listing("."), std::vector<std::string>{"sub"});
}

// The replaced file keeps its permissions (a private one stays private, a shared one shared) and,
// as root, who may give files away, its owner.
TEST_F(FileReplaceTest, AReplacedFileKeepsItsModeAndOwner)
{
    const bool bRoot = ::geteuid() == 0;
    for (const mode_t mode : {mode_t{0600}, mode_t{0664}}) {
        WriteBytes("kept.kml", "old");
        ASSERT_EQ(::chmod("kept.kml", mode), 0);
        if (bRoot) {
            ASSERT_EQ(::chown("kept.kml", 65534, 65534), 0);
        }
        std::string error;
        ASSERT_TRUE(Replace("kept.kml", "new", error)) << error;
        struct stat st {};
        ASSERT_EQ(::stat("kept.kml", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        if (bRoot) {
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_gid, 65534u);
        }
        EXPECT_EQ(ReadBytes("kept.kml"), "new");
    }
}

// Root may write any file, so the refusal of a read-only one is seen only by another user: the
// check runs in a child that has given up root for nobody, in a folder nobody may write to (so
// that only the file's own mode stands in the way).
TEST_F(FileReplaceTest, AsAnotherUserAReadOnlyFileIsRefusedAndKept)
{
    WriteBytes("ro.kml", "kept");
    ASSERT_EQ(::chmod("ro.kml", 0444), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown("ro.kml", 65534, 65534), 0);
        ASSERT_EQ(::chmod(".", 0777), 0);
    }
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        std::string error;
        const bool ok = Replace("ro.kml", "replaced", error);
        (void)!::write(pipeFds[1], error.data(), error.size());
        ::_exit(ok ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string error;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        error.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "3: the child could not become nobody";
    EXPECT_EQ(error, "Permission denied");
    EXPECT_EQ(ReadBytes("ro.kml"), "kept");
    EXPECT_EQ(Listing("."), std::vector<std::string>{"ro.kml"});
}
#endif

#if defined(_WIN32)
// The Windows twin of the read-only refusal: a file with the read-only attribute is refused before
// anything is written beside it, with that reason, and is kept.
TEST_F(FileReplaceTest, AReadOnlyFileIsRefusedAndKept)
{
    WriteBytes("ro.kml", "kept");
    const fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions("ro.kml", writable, fs::perm_options::remove);
    std::string error;
    EXPECT_FALSE(Replace("ro.kml", "replaced", error));
    EXPECT_EQ(error, "the file is read-only");
    EXPECT_EQ(ReadBytes("ro.kml"), "kept");
    EXPECT_EQ(Listing("."), std::vector<std::string>{"ro.kml"});
    fs::permissions("ro.kml", writable, fs::perm_options::add);  // so that the folder can go
}

// A temporary file that an export ended from outside left is removed by the next replacement of
// that name; one of a process that still runs (this test's), or of another name, is not.
TEST_F(FileReplaceTest, LeftoverTemporaryFilesOfEndedProcessesAreRemoved)
{
    const std::string ended = std::to_string(2147483644u);  // no process has this id
    const std::string running = std::to_string(::_getpid());
    WriteBytes(".out.gpx.vantrel-" + ended + "-0.tmp", "half a GPX");
    WriteBytes(".out.gpx.vantrel-" + running + "-3.tmp", "still being written");
    WriteBytes(".other.gpx.vantrel-" + ended + "-0.tmp", "another name's");
    std::string error;
    ASSERT_TRUE(Replace("out.gpx", "whole", error)) << error;
    EXPECT_EQ(ReadBytes("out.gpx"), "whole");
    EXPECT_EQ(Listing("."), (std::vector<std::string>{".other.gpx.vantrel-" + ended + "-0.tmp",
                                                      ".out.gpx.vantrel-" + running + "-3.tmp", "out.gpx"}));
}
#endif

}  // namespace
