// Faults from outside the program, one row each: what the user sees and what is on disk afterwards.
// The rule for every row: no crash, no write outside the file a write belongs to, nothing lost
// that the design keeps, no open that can wait for good, and a document that cannot be written
// is told (a message box naming the file and the reason, and a line on standard error) with the
// old file left as it was.
// Rows that need a file system of their own mount a tmpfs in a private mount namespace (root with
// CAP_SYS_ADMIN); where that cannot be done they fall back, or skip saying why.
#include "tests/panel/PanelTestSupport.h"

#include "kml/PathDocument.h"
#include "kml/TrackFile.h"

#include "platform/simconnect/FlightGearEndpoint.h"
#include "platform/system/Udp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// ---- Mounting, in a mount namespace of this process alone ----

// The folder nearest above path (path itself included) that is the root of a mount; empty when
// there is none below "/" and "/" is not one either (the root of a chroot is a folder of another
// file system's).
fs::path MountRootAbove(const fs::path& path)
{
    std::error_code ec;
    for (fs::path at = fs::weakly_canonical(path, ec);; at = at.parent_path()) {
        struct statx st {};
        if (::statx(AT_FDCWD, at.c_str(), 0, STATX_BASIC_STATS, &st) == 0 &&
            (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
            return at;
        if (at == at.root_path() || at.empty())
            return {};
    }
}

// Whether this process has a private mount namespace in which what is mounted at where reaches
// no other namespace, so that what the rows mount disappears with the process whatever happens
// to it; why not when it has none. The namespace is made on first use with every mount private.
// In a chroot "/" is no mount of its own and cannot be made private: then the mount that holds
// where is, when it lies below "/" (a tmpfs /tmp, or TMPDIR on one). Binding the root onto itself
// from inside instead would show the bind to every namespace the chroot's file system is shared
// with, which is what the private mount is there to prevent.
bool PrivateMounts(const fs::path& where, std::string& why)
{
    struct Namespace {
        std::string why;      // empty when the namespace was made
        bool bAllPrivate;     // every mount in it made private at once
    };
    static const Namespace s_namespace = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return Namespace{std::string("no private mount namespace: unshare: ") + std::strerror(errno) +
                                 " (needs root with CAP_SYS_ADMIN)",
                             false};
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
            return Namespace{"", true};
        if (errno == EINVAL)
            return Namespace{"", false};
        return Namespace{std::string("cannot make the mounts private: ") + std::strerror(errno), false};
    }();
    why = s_namespace.why;
    if (!why.empty() || s_namespace.bAllPrivate)
        return why.empty();
    const fs::path holder = MountRootAbove(where.parent_path());
    if (holder.empty()) {
        why = "the root is not a mount point (a chroot) and " + where.parent_path().string() +
              " is on it, so its mounts cannot be made private: bind the root onto itself before entering it "
              "(mount --bind ROOT ROOT), or set TMPDIR to a folder on a mount of its own";
        return false;
    }
    if (::mount("none", holder.c_str(), nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = "cannot make the mounts at " + holder.string() + " private: " + std::strerror(errno);
        return false;
    }
    return true;
}

// A tmpfs mounted at a folder for the lifetime of the object.
class CTmpfs {
public:
    // Creates the folder and mounts a tmpfs there with the options ("size=64k,ro"); false with
    // why when that cannot be done.
    bool Mount(const fs::path& where, const std::string& options, unsigned long flags, std::string& why)
    {
        if (!PrivateMounts(where, why))
            return false;
        fs::create_directories(where);
        if (::mount("tmpfs", where.c_str(), "tmpfs", flags, options.c_str()) != 0) {
            why = std::string("mount -t tmpfs: ") + std::strerror(errno);
            return false;
        }
        m_where = where;
        return true;
    }
    ~CTmpfs()
    {
        if (!m_where.empty())
            ::umount2(m_where.c_str(), MNT_DETACH);
    }

private:
    fs::path m_where;
};

// ---- Files ----

std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception. The deleted working folder in WorkingFolderNotWritable is listed this way.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order; sorting lets the rows compare the result with
    // a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Sets or clears the immutable attribute (chattr +i), which holds for root too; false when the
// file system does not have it.
bool SetImmutable(const char* path, bool bOn)
{
    // Read-only access is enough for both ioctls, and it is needed for clearing: a file that is
    // already immutable cannot be opened for writing.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // The flags are read, changed in one bit and written back, so the file's other attributes
        // stay as they were.
        flags = bOn ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Fills the file system holding dir until no byte more fits.
void FillUp(const fs::path& dir)
{
    // The rows that free the space again do so by removing this file by its name. A failed ASSERT
    // here returns from FillUp alone; the calling row goes on.
    const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'F');
    // Whole blocks take up most of the space quickly, and the single bytes after them use what is
    // left of the last page. Each loop ends when write returns -1, which on a full disk is ENOSPC.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

// The bytes the path document writes for these fixes, composed in a folder of its own.
std::string PathDocumentBytes(const fs::path& scratch, const std::vector<PositionFix>& fixes)
{
    // The document is given a bare name and ends up in the current folder, so the process moves to
    // the scratch folder and back. Callers pass a folder directly under m_dir, which is outside
    // the small tmpfs of a full-disk row, so the expected bytes can be composed whatever room that
    // disk has.
    const fs::path old = fs::current_path();
    fs::create_directories(scratch);
    fs::current_path(scratch);
    {
        // The inner scope destroys the document before its file is read back, so nothing it might
        // still hold open or buffered is missing from the bytes.
        CPathDocument doc("expected_path");
        for (const PositionFix& fix : fixes)
            doc.AddPoint(fix);
        doc.Write();
    }
    std::string bytes = ReadBytes("expected_path.kml");
    fs::current_path(old);
    fs::remove_all(scratch);
    return bytes;
}

// The replayed flight most rows use: one position held for a day, fast enough that "Save Path"
// records a point every other tick at 1000 ms.
constexpr ReplayLine kSteady{0, 1500, 47.5, -122.25, 90, 100, 2000};

// ---- The table ----

class FaultTest;

// One row of the table: the method to run and, in words, what it stands for. The texts fault,
// userSees and onDisk are only copied into the test report; the checks themselves are in the
// method, apart from stderrLines, which the common test body compares.
struct FaultCase {
    const char* name;
    const char* fault;
    const char* userSees;
    const char* onDisk;
    void (FaultTest::*run)();
    int stderrLines = 0;  // lines the row writes on standard error; -1: not counted
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure message would show the row as raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class FaultTest : public PanelTest, public ::testing::WithParamInterface<FaultCase> {
public:
    void WorkingFolderNotWritable();
    void PositionFileReadOnly();
    void FifosAtTheThreeNames();
    void DiskFullWhileRecording();
    void DiskFullWhenTrackingStarts();
    void DiskFillsUpWhileTracking();
    void TrackFileDeletedWhileTracking();
    void TrackFileDeletedBetweenNameChecks();
    void TrackFileTruncatedWhileTracking();
    void TrackFileReplacedWhileTracking();
    void TrackFileReplacedBySymlinkWhileTracking();
    void RawFilePathTooLong();
    void SimulatorQuitsMidRecording();
    void NoDataAfterAFastTickWhileRecording();
    void FlightGearFloodedWithGarbage();

protected:
    void TearDown() override
    {
        // A row can end inside a folder that is gone by now: WorkingFolderNotWritable never leaves
        // its folder, and a failed ASSERT can cut any row short. The process goes back to m_dir
        // before the base class tears down, and the error code keeps a failure here from throwing.
        std::error_code ec;
        fs::current_path(m_dir, ec);
        PanelTest::TearDown();
    }

    // Counts the message boxes the panel shows.
    void CountBoxes()
    {
        // The texts are kept in the order shown, since ExpectBoxes compares by position. The
        // handler refers to this fixture and has to be set before the row starts, or its first
        // boxes would be missed.
        m_ui.OnMessageBox([this](const std::string& text) { m_boxes.push_back(text); });
    }

    // The commands a user gives in every row that works with files: polling on, a snapshot, a
    // recording of a few points, then the live track on for a few ticks and off again. Checks
    // what the panel shows on the way.
    std::vector<PanelStep> EveryCommand(CPanelDlg& dlg)
    {
        // The steps hold a reference to the caller's dialog, which must therefore outlive them.
        // They touch the files in a fixed order: the position file, the path file when recording
        // starts, the path file again when it is finished, then the track file. The rows that make
        // these writes fail list their expected boxes in that order.
        return {
            [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
            [&](HeadlessBackend& ui) { ui.Wait(2000); },
            [&](HeadlessBackend& ui) {
                // The sample holds whole degrees, so 47.5 reads as 47. A value other than zero
                // shows that data has arrived before the snapshot is taken.
                EXPECT_EQ(dlg.m_sample.latDeg, 47) << "polling goes on";
                EXPECT_TRUE(ui.Click(IDC_PRINT_POSITION));
            },
            [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_SAVE_PATH)); },
            [&](HeadlessBackend& ui) { ui.Wait(10000); },
            [&](HeadlessBackend& ui) {
                EXPECT_TRUE(Enabled(dlg, IDC_GET_FILE_PATH));
                EXPECT_TRUE(ui.Click(IDC_GET_FILE_PATH));
            },
            [&](HeadlessBackend& ui) {
                EXPECT_TRUE(ui.Click(IDC_TRACK_PATH));
                EXPECT_TRUE(dlg.m_bTracking) << "tracking is on, as the design says, file or not";
                EXPECT_TRUE(Enabled(dlg, IDC_TILT_SLIDER));
            },
            [&](HeadlessBackend& ui) { ui.Wait(3000); },
            [&](HeadlessBackend& ui) {
                EXPECT_TRUE(ui.Click(IDC_TRACK_PATH));
                EXPECT_FALSE(dlg.m_bTracking);
                // The panel shows degrees and minutes: 47.5 is 47 degrees and 0.5 * 60 = 30.000
                // minutes. Checked last, it shows that the position is still there after the file
                // commands, whether their writes succeeded or not.
                EXPECT_TRUE(Text(dlg, IDC_POSITION).find("Lat = 47 30.000") != std::string::npos)
                    << Text(dlg, IDC_POSITION);
            },
        };
    }

    // Tracking on over the steady flight, then a few ticks; the live file is then 736 bytes.
    std::vector<PanelStep> TrackingOn(CPanelDlg& dlg)
    {
        return {
            [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
            [&](HeadlessBackend& ui) { ui.Wait(2000); },
            [&](HeadlessBackend& ui) {
                EXPECT_TRUE(ui.Click(IDC_TRACK_PATH));
                // An ASSERT because the next line dereferences the pointer. It returns from this
                // lambda, not from the row's method.
                ASSERT_NE(dlg.m_pTrackFile, nullptr);
                EXPECT_TRUE(dlg.m_pTrackFile->IsOpen());
            },
            [&](HeadlessBackend& ui) { ui.Wait(2000); },
        };
    }

    // Takes the first list by value, so the common steps can be extended in place and handed on.
    // The added steps are copied, as the elements of an initializer list are const.
    static std::vector<PanelStep> Then(std::vector<PanelStep> steps, std::initializer_list<PanelStep> more)
    {
        steps.insert(steps.end(), more);
        return steps;
    }

    // Checks that the boxes shown so far, from the first'th on, name these files and each says
    // why with this text.
    void ExpectBoxes(std::size_t first, std::initializer_list<const char*> files, const std::string& why)
    {
        // The count has to match exactly, so a box too many fails as well as one too few. It is an
        // ASSERT because the loop below indexes m_boxes by the number of files.
        ASSERT_EQ(m_boxes.size(), first + files.size()) << Joined(m_boxes);
        std::size_t i = first;
        for (const char* file : files) {
            // Compares the start of the text only: rfind with position 0 can match nowhere else.
            // The reason may be followed by more words, and a caller that cares about them
            // includes them in why, as in "No space left on device. Tracking stays on".
            EXPECT_EQ(m_boxes[i].rfind(std::string("Cannot write ") + file + ": " + why, 0), 0u) << m_boxes[i];
            ++i;
        }
    }
    static std::string Joined(const std::vector<std::string>& lines)
    {
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        return all;
    }

    // What the row has written on standard error so far; the capture goes on.
    const std::string& StderrSoFar()
    {
        // GoogleTest allows one capture of standard error at a time, and reading it ends it. It is
        // started again at once because the test body reads a capture after the row returns, and
        // the text taken here is added to m_stderr so that the final line count still includes it.
        m_stderr += testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        return m_stderr;
    }

    // The text of each box the row has caused, oldest first.
    std::vector<std::string> m_boxes;
    // Text from the captures already ended. Until the row's method has returned it can lack the
    // latest lines; StderrSoFar brings it up to date.
    std::string m_stderr;
};

TEST_P(FaultTest, BehavesAsTheRowSays)
{
    const FaultCase& c = GetParam();
    // Properties go into the XML or JSON report, where they describe the row beside its result.
    // They take no part in passing or failing.
    RecordProperty("fault", c.fault);
    RecordProperty("user_sees", c.userSees);
    RecordProperty("on_disk", c.onDisk);
    CountBoxes();
    m_bAnswerBoxes = true;
    // The box handler and the capture are both in place before the row runs, because the checks
    // below match the two against each other: a box without its line fails, and so does a wrong
    // number of lines.
    testing::internal::CaptureStderr();
    (this->*c.run)();
    m_stderr += testing::internal::GetCapturedStderr();
    // A row that skipped (a full disk needs root) has done nothing to count.
    if (IsSkipped())
        return;
    for (const std::string& box : m_boxes) {
        // Builds the expected line from the box. "Cannot write test_.kml: it is a folder" is cut
        // at the colon to "Cannot write test_.kml", its first letter is made small, and "vantrel:
        // cannot write test_.kml" is looked for.
        const std::string file = box.substr(0, box.find(':'));
        EXPECT_NE(m_stderr.find("vantrel: c" + file.substr(1)), std::string::npos)
            << "each box has its line on standard error: " << box << "\n" << m_stderr;
    }
    if (c.stderrLines >= 0) {
        // An exact count, so a row with the default 0 also proves that nothing was printed.
        // DiskFullWhenTrackingStarts expects 2: one line for its box and one when the file is
        // written again. The flood row passes -1, as it accepts one or two reports of drops.
        EXPECT_EQ(std::count(m_stderr.begin(), m_stderr.end(), '\n'), c.stderrLines) << m_stderr;
    }
}

// ---- The working folder ----

void FaultTest::WorkingFolderNotWritable()
{
    // Set up before the working folder changes. The replay's flight.csv belongs to m_dir, so the
    // listing of the inner folder shows only what the panel put there.
    UseSteadyReplay(kSteady);
    CTmpfs readOnly;
    std::string why;
    fs::path folder = m_dir / "work";
    if (readOnly.Mount(folder, "size=64k", MS_RDONLY, why)) {
        fs::current_path(folder);
    } else {
        // Without a mount: a working folder deleted under the program, where creating a file
        // fails just the same.
        fs::create_directories(folder);
        // Linux lets a process stay in a folder that has been removed. Creating a file there then
        // fails with ENOENT, hence the other reason expected below.
        fs::current_path(folder);
        fs::remove(folder);
        RecordProperty("variant", "deleted working folder (" + why + ")");
    }
    // Mount clears why when it succeeds and fills it when it fails, so the text alone tells which
    // variant is running.
    const bool bMounted = why.empty();
    CPanelDlg dlg;
    Run(dlg, EveryCommand(dlg));
    // Print Position, Save Path (emptying the path file), Get File Path, Track Path.
    ExpectBoxes(0, {kPositionFile, kPathFile, kPathFile, kTrackFile},
                bMounted ? "Read-only file system" : "No such file or directory");
    // Holds in both variants: the read-only tmpfs is listed as empty, and the deleted folder
    // cannot be listed, which Entries also returns as empty.
    EXPECT_TRUE(Entries(folder).empty()) << "nothing was created";
}

void FaultTest::PositionFileReadOnly()
{
    UseSteadyReplay(kSteady);
    WriteBytes(kPositionFile, "the user's own snapshot");
    // Permission bits would not do here, since root can write to a file whose mode is read-only.
    // The immutable attribute stops root as well.
    bool bImmutable = SetImmutable(kPositionFile, true);
    if (!bImmutable) {
        // Without the attribute (a file system that lacks it): a folder in its place, which no
        // open for writing can take either.
        fs::remove(kPositionFile);
        fs::create_directory(kPositionFile);
        RecordProperty("variant", "a folder named test_.kml");
    }
    CPanelDlg dlg;
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) { ui.Wait(2000); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_PRINT_POSITION)); },
                 [&](HeadlessBackend& ui) { ui.Wait(2000); },
                 [&](HeadlessBackend& ui) {
                     // The second press shows that a failure is told again each time the command
                     // is given and that the first one did not stop the panel. This is why the
                     // same file is expected twice below.
                     EXPECT_TRUE(ui.Click(IDC_PRINT_POSITION));
                     EXPECT_TRUE(Text(dlg, IDC_POSITION).find("Lat = 47 30.000") != std::string::npos);
                 },
             });
    ExpectBoxes(0, {kPositionFile, kPositionFile}, bImmutable ? "Operation not permitted" : "it is a folder");
    if (bImmutable) {
        EXPECT_EQ(ReadBytes(kPositionFile), "the user's own snapshot") << "the read-only file is untouched";
        // Has to be cleared before the row ends: an immutable file cannot be deleted, not even by
        // root, so the test folder could not be removed.
        SetImmutable(kPositionFile, false);
    } else {
        EXPECT_TRUE(fs::is_directory(kPositionFile));
    }
    // The full listing also shows that no temporary file was left beside the target.
    EXPECT_EQ(Entries(m_dir), (std::vector<std::string>{"flight.csv", "test_.kml"}));
}

void FaultTest::FifosAtTheThreeNames()
{
    UseSteadyReplay(kSteady);
    // Opening a FIFO for writing normally waits until somebody opens it for reading, and here
    // nobody does. A command that opened one in the ordinary way would hang the row, so getting to
    // the checks is part of the result.
    for (const char* name : {kPositionFile, kPathFile, kTrackFile})
        ASSERT_EQ(::mkfifo(name, 0644), 0) << name;
    CPanelDlg dlg;
    Run(dlg, EveryCommand(dlg));
    ExpectBoxes(0, {kPositionFile, kPathFile, kPathFile, kTrackFile}, "it is a FIFO, not a regular file");
    for (const char* name : {kPositionFile, kPathFile, kTrackFile}) {
        struct stat st {};
        // lstat looks at the name without opening it, so the check itself cannot block on the
        // FIFO.
        EXPECT_EQ(::lstat(name, &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << name << " is left as it was";
    }
    // Entries sorts by byte value, and '.' comes before 'p' and 'p' before 't'. The three names
    // are therefore already in the expected order.
    EXPECT_EQ(Entries(m_dir), (std::vector<std::string>{"flight.csv", kPositionFile, kPathFile, kTrackFile}));
}

// ---- A full disk ----

void FaultTest::DiskFullWhileRecording()
{
    CTmpfs disk;
    std::string why;
    const fs::path folder = m_dir / "disk";
    if (!disk.Mount(folder, "size=128k", 0, why))
        GTEST_SKIP() << "a full disk needs a tmpfs of its own: " << why;
    UseSteadyReplay(kSteady);
    fs::current_path(folder);
    // Room for 16 KiB more: the path of this recording needs about 60 KiB.
    {
        const int fd = ::open("filler", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'F');
        // 28 blocks of 4096 bytes are 114,688 of the 131,072 bytes, which leaves 16,384. That is
        // enough to start writing the path but not to finish it.
        for (int i = 0; i < 28; ++i)
            ASSERT_EQ(::write(fd, block.data(), block.size()), 4096);
        ::close(fd);
    }
    CPanelDlg dlg;
    std::vector<PositionFix> fixes;
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) { ui.Wait(2000); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_SAVE_PATH)); },
                 [&](HeadlessBackend& ui) {
                     // About 2000 points of the held position; the odometer drops by 6077 ft at each.
                     for (int tick = 0; tick < 4000; ++tick) {
                         // At 2000 kt a tick of one second adds about 3376 ft, less than the 6077
                         // ft taken off for a point. A recorded point therefore always shows as a
                         // net drop of about 2701 ft, and no tick can hold two. With longer ticks
                         // this comparison would miss points.
                         const float before = dlg.m_fPathFeet;
                         ui.Wait(1000);
                         if (dlg.m_fPathFeet < before)
                             fixes.push_back(BuildPositionFix(dlg.m_sample));
                     }
                 },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_GET_FILE_PATH)); },
                 [&](HeadlessBackend& ui) {
                     // Two more ticks after the failed write: polling goes on, and there is still
                     // just one box.
                     ui.Wait(2000);
                     ExpectBoxes(0, {kPathFile}, "No space left on device. The recorded path is kept");
                     EXPECT_EQ(ReadBytes(kPathFile), "") << "as Save Path left it, not cut mid-coordinate";
                     EXPECT_EQ(Entries(folder), (std::vector<std::string>{"filler", "test_path.kml"}))
                         << "no temporary file is left";
                     EXPECT_TRUE(Enabled(dlg, IDC_GET_FILE_PATH)) << "for another try";
                     EXPECT_TRUE(Enabled(dlg, IDC_SAVE_PATH));
                 },
                 [&](HeadlessBackend& ui) {
                     fs::remove("filler");
                     // The recording survived the failed write in memory, so the same command
                     // succeeds once there is room. The button is disabled afterwards because
                     // nothing is left to finish.
                     EXPECT_TRUE(ui.Click(IDC_GET_FILE_PATH));
                     EXPECT_FALSE(Enabled(dlg, IDC_GET_FILE_PATH));
                 },
             });
    EXPECT_EQ(m_boxes.size(), 1u);
    const std::string expected = PathDocumentBytes(m_dir / "scratch", fixes);
    // Guards the row itself: if the document fitted into the 16,384 bytes that were free, the
    // first press would have succeeded and the row would prove nothing.
    ASSERT_GT(expected.size(), 40000u);
    EXPECT_TRUE(ReadBytes(kPathFile) == expected) << "every point recorded, with the footer";
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"test_path.kml"}));
    fs::current_path(m_dir);
}

void FaultTest::DiskFullWhenTrackingStarts()
{
    CTmpfs disk;
    std::string why;
    const fs::path folder = m_dir / "disk";
    if (!disk.Mount(folder, "size=64k", 0, why))
        GTEST_SKIP() << "a full disk needs a tmpfs of its own: " << why;
    UseSteadyReplay(kSteady);
    fs::current_path(folder);
    FillUp(folder);
    CPanelDlg dlg;
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) { ui.Wait(2000); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_TRACK_PATH)); },
                 [&](HeadlessBackend& ui) {
                     ExpectBoxes(0, {kTrackFile}, "No space left on device. Tracking stays on");
                     // The slider is moved while no file exists, so the value can reach the later
                     // file only from what the panel remembers.
                     ui.DragSlider(IDC_TILT_SLIDER, 4550);
                     ui.Wait(3000);
                     EXPECT_TRUE(dlg.m_bTracking);
                     EXPECT_EQ(Entries(folder), (std::vector<std::string>{"filler"})) << "no cut file, no temporary";
                 },
                 [&](HeadlessBackend& ui) {
                     fs::remove("filler");
                     // One tick at 1000 ms is all the retry gets.
                     ui.Wait(1000);
                     std::string expected = FreshTrackFileBytes(dlg.m_sample);
                     // The tilt field is five characters at offset 583 and holds the slider
                     // position divided by 100, so 4550 becomes "45.50". The replacement has the
                     // same length, as the fields of the live file are patched in place and must
                     // not shift what follows.
                     expected.replace(583, 5, "45.50");
                     EXPECT_EQ(ReadBytes(kTrackFile), expected) << "written within a second of the room coming back";
                 },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_TRACK_PATH)); },
             });
    EXPECT_EQ(m_boxes.size(), 1u) << "the retries are not boxes";
    EXPECT_NE(StderrSoFar().find("vantrel: test_track_path.kml written again"), std::string::npos) << m_stderr;
    // The filler was removed by the row and the live file by Track Path, so the tmpfs is empty
    // again.
    EXPECT_TRUE(Entries(folder).empty()) << "Track Path off removed the file";
    fs::current_path(m_dir);
}

void FaultTest::DiskFillsUpWhileTracking()
{
    CTmpfs disk;
    std::string why;
    const fs::path folder = m_dir / "disk";
    if (!disk.Mount(folder, "size=64k", 0, why))
        GTEST_SKIP() << "a full disk needs a tmpfs of its own: " << why;
    // The aircraft moves after the disk has filled up.
    UseReplay({{0, 1500, 47.5, -122.25, 90, 100, 120}, {6, 900, -33.9, 151.2, 10, 20, 90}, {100000, 900, -33.9, 151.2, 10, 20, 90}});
    fs::current_path(folder);
    CPanelDlg dlg;
    // The common steps leave a complete 736-byte file on the disk before it is filled. From then
    // on the panel can only overwrite bytes that already have their space.
    Run(dlg, Then(TrackingOn(dlg), {
                                       [&](HeadlessBackend&) { FillUp(folder); },
                                       [&](HeadlessBackend& ui) {
                                           ui.DragSlider(IDC_RANGE_SLIDER, 12345);
                                           ui.Wait(6000);
                                           // By now ten seconds have passed, beyond the replay row
                                           // at 6 s, so the aircraft is at the new place. -33.9 is
                                           // cut towards zero to -33.
                                           EXPECT_EQ(dlg.m_sample.latDeg, -33);
                                           const std::string bytes = ReadBytes(kTrackFile);
                                           // The size is asserted first because substr throws when
                                           // its offset lies beyond the end. It also shows that
                                           // patching neither lengthened nor shortened the file.
                                           ASSERT_EQ(bytes.size(), 736u);
                                           // The longitude field is ten characters wide and padded
                                           // with zeros, so 151.2 is written as "0151.20000". The
                                           // range field below is eight characters wide at offset
                                           // 607.
                                           EXPECT_EQ(bytes.substr(387, 10), "0151.20000")
                                               << "patching in place needs no new space";
                                           EXPECT_EQ(bytes.substr(607, 8), "12345.00");
                                       },
                                   }));
    EXPECT_TRUE(m_boxes.empty());
    fs::current_path(m_dir);
}

// ---- The live-track file changed by someone else while tracking ----

void FaultTest::TrackFileDeletedWhileTracking()
{
    UseSteadyReplay(kSteady);
    // Held in an optional so that the row can end the panel while tracking is still on and then
    // look at the folder. The steps refer to the dialog, so it is reset only after Run has
    // returned.
    std::optional<CPanelDlg> dlgHolder;
    CPanelDlg& dlg = dlgHolder.emplace();
    Run(dlg, Then(TrackingOn(dlg), {
                                       [&](HeadlessBackend& ui) {
                                           // Linux keeps an unlinked file alive while it is open,
                                           // so patches to it would go on succeeding where nobody
                                           // can see them. The panel has to notice that the name
                                           // is gone, not wait for a write to fail.
                                           ASSERT_TRUE(fs::remove(kTrackFile));
                                           ui.DragSlider(IDC_TILT_SLIDER, 3000);
                                           ui.Wait(1000);
                                           std::string expected = FreshTrackFileBytes(dlg.m_sample);
                                           expected.replace(583, 5, "30.00");
                                           EXPECT_EQ(ReadBytes(kTrackFile), expected)
                                               << "the next tick writes a fresh file and patches it";
                                       },
                                       [&](HeadlessBackend& ui) {
                                           ui.DragSlider(IDC_RANGE_SLIDER, 20000);
                                           // This tick puts the range into the current file before
                                           // that file is deleted. The next file must then get
                                           // both values from the panel, as the file that held
                                           // them no longer exists.
                                           ui.Wait(1000);
                                           ASSERT_TRUE(fs::remove(kTrackFile));
                                           ui.Wait(1000);
                                           std::string expected = FreshTrackFileBytes(dlg.m_sample);
                                           expected.replace(583, 5, "30.00");
                                           expected.replace(607, 8, "20000.00");
                                           EXPECT_EQ(ReadBytes(kTrackFile), expected)
                                               << "a fresh file gets the tilt and range patched before";
                                       },
                                   }));
    // Ends the panel without pressing Track Path off, so the removal of the live file has to come
    // from the dialog's own end.
    dlgHolder.reset();
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(Entries(m_dir), (std::vector<std::string>{"flight.csv"})) << "the panel's end removed the file";
}

// At ticks below a second the name is checked only once a second; the descriptor, on every other
// tick, finds a deleted or cut file at once. Two ticks in a row cannot both be name checks.
void FaultTest::TrackFileDeletedBetweenNameChecks()
{
    UseSteadyReplay(kSteady);
    CPanelDlg dlg;
    std::vector<PanelStep> steps = {
        [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Type(IDC_INTERVAL, "0.1")); },
        [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_SET_TIMER)); },
    };
    for (const PanelStep& step : TrackingOn(dlg))
        steps.push_back(step);
    for (int tick = 0; tick < 2; ++tick) {
        steps.push_back([&](HeadlessBackend& ui) {
            ASSERT_TRUE(fs::remove(kTrackFile));
            ui.Wait(100);
            EXPECT_TRUE(Exists(kTrackFile)) << "the next tick writes a fresh file";
        });
        steps.push_back([&](HeadlessBackend& ui) {
            fs::resize_file(kTrackFile, 735);
            ui.Wait(100);
            EXPECT_EQ(fs::file_size(kTrackFile), 736u) << "the next tick writes a fresh file";
        });
    }
    Run(dlg, steps);
    EXPECT_TRUE(m_boxes.empty());
}

void FaultTest::TrackFileTruncatedWhileTracking()
{
    UseSteadyReplay(kSteady);
    CPanelDlg dlg;
    Run(dlg, Then(TrackingOn(dlg), {
                                       [&](HeadlessBackend& ui) {
                                           // Patching a field at offset 387 of an empty file would
                                           // succeed and fill everything before it with NUL bytes.
                                           // The panel must see the short length and write the
                                           // whole file afresh.
                                           fs::resize_file(kTrackFile, 0);
                                           ui.Wait(1000);
                                           EXPECT_TRUE(ReadBytes(kTrackFile) == FreshTrackFileBytes(dlg.m_sample))
                                               << "a fresh file, no NUL bytes";
                                       },
                                       [&](HeadlessBackend& ui) {
                                           // Cut in the middle of a field, then a range release.
                                           fs::resize_file(kTrackFile, 390);
                                           // 390 bytes end inside the longitude field, which
                                           // covers offsets 387 to 396. The slider is released
                                           // before the tick, so the fresh file must also carry
                                           // the new range, padded to "05000.00".
                                           ui.DragSlider(IDC_RANGE_SLIDER, 5000);
                                           ui.Wait(1000);
                                           std::string expected = FreshTrackFileBytes(dlg.m_sample);
                                           expected.replace(607, 8, "05000.00");
                                           EXPECT_TRUE(ReadBytes(kTrackFile) == expected);
                                       },
                                       [&](HeadlessBackend& ui) {
                                           // One byte short is cut too.
                                           fs::resize_file(kTrackFile, 735);
                                           ui.Wait(1000);
                                           // The limit case: 735 bytes must count as damaged, as
                                           // only the full 736 are a complete file.
                                           EXPECT_EQ(fs::file_size(kTrackFile), 736u);
                                       },
                                       [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_TRACK_PATH)); },
                                   }));
    EXPECT_FALSE(Exists(kTrackFile));
}

void FaultTest::TrackFileReplacedWhileTracking()
{
    UseSteadyReplay(kSteady);
    CPanelDlg dlg;
    const std::string other = "another program's file, renamed over the live-track file\n";
    // A second name for the live file keeps it alive under the first: only the name check
    // (once a second) can tell that the name now leads to another file.
    Run(dlg, Then(TrackingOn(dlg), {
                                       [&](HeadlessBackend& ui) {
                                           fs::create_hard_link(kTrackFile, "second_name.kml");
                                           WriteBytes("replacement.tmp", other);
                                           // Writing into the file by its name would change the
                                           // live file itself. The rename instead makes the name
                                           // lead to another file, while the one the panel opened
                                           // lives on under its second name, complete and at full
                                           // length.
                                           fs::rename("replacement.tmp", kTrackFile);
                                           ui.DragSlider(IDC_TILT_SLIDER, 7000);
                                           // Two seconds, because the name is checked once a
                                           // second and the replacement can fall anywhere between
                                           // two checks.
                                           ui.Wait(2000);
                                           std::string expected = FreshTrackFileBytes(dlg.m_sample);
                                           expected.replace(583, 5, "70.00");
                                           EXPECT_EQ(ReadBytes(kTrackFile), expected)
                                               << "a fresh live file is written at the name";
                                           fs::remove("second_name.kml");
                                       },
                                       [&](HeadlessBackend& ui) {
                                           // Replaced again just before Track Path off: no tick between.
                                           WriteBytes("replacement.tmp", other);
                                           fs::rename("replacement.tmp", kTrackFile);
                                           // With no tick since the rename, the once-a-second
                                           // check cannot have noticed it. Switching tracking off
                                           // has to compare the name with the file the panel made
                                           // before it deletes anything.
                                           EXPECT_TRUE(ui.Click(IDC_TRACK_PATH));
                                       },
                                   }));
    EXPECT_EQ(ReadBytes(kTrackFile), other) << "Track Path off removes only the file the panel made";
}

void FaultTest::TrackFileReplacedBySymlinkWhileTracking()
{
    UseSteadyReplay(kSteady);
    const std::string linked = "a file the user links the live track into\n";
    WriteBytes("served.kml", linked);
    CPanelDlg dlg;
    Run(dlg, Then(TrackingOn(dlg), {
                                       [&](HeadlessBackend& ui) {
                                           fs::remove(kTrackFile);
                                           // The target is relative and is resolved from the
                                           // folder of the link, which is where served.kml was
                                           // written.
                                           fs::create_symlink("served.kml", kTrackFile);
                                           ui.DragSlider(IDC_RANGE_SLIDER, 30000);
                                           ui.Wait(2000);
                                           std::string expected = FreshTrackFileBytes(dlg.m_sample);
                                           expected.replace(607, 8, "30000.00");
                                           // The text first put into served.kml is gone: the live
                                           // file replaces the whole content of the link's target
                                           // and does not patch into it.
                                           EXPECT_EQ(ReadBytes("served.kml"), expected)
                                               << "links at the name are followed: the live file goes where it leads";
                                           EXPECT_TRUE(fs::is_symlink(kTrackFile)) << "the link is kept";
                                       },
                                       [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_TRACK_PATH)); },
                                   }));
    EXPECT_FALSE(fs::is_symlink(kTrackFile)) << "Track Path off removed the link, not what it leads to";
    EXPECT_TRUE(Exists("served.kml"));
}

// ---- A path that does not fit the raw file's buffer ----

void FaultTest::RawFilePathTooLong()
{
    // Folders down to a 255-character path, the longest the buffer holds; the longer paths
    // below start with it, so a path cut to the buffer would name that existing file.
    std::string prefix = m_dir.string();
    ASSERT_LT(prefix.size(), 150u) << "the temporary folder's path is too long for this row";
    // Each round adds 41 characters, and the loop stops between 174 and 214. A start of 30 gives
    // 71, 112, 153 and 194; the slash makes 195, and 60 letters then fill the path to 255. The
    // last name has 40 to 80 letters, well within the 255 a file name may have. As the start is
    // below 150 there is at least one round, so the deepest folder is new and the count at the end
    // can expect a single entry.
    while (prefix.size() + 41 < 215) {
        prefix += "/" + std::string(40, 'd');
        fs::create_directories(prefix);
    }
    prefix += "/";
    prefix += std::string(255 - prefix.size(), 'f');
    ASSERT_EQ(prefix.size(), 255u);
    WriteBytes(prefix, "0123456789");
    {
        // In a scope of its own, so the file is closed before the longer paths are tried. It also
        // proves that the limit is not one character too strict.
        CTrackFile file(prefix.c_str());
        EXPECT_TRUE(file.IsOpen()) << "255 characters fit";
    }
    // 256 is the first length refused. At 256 and 257 the file name is still short enough for
    // Linux, so the refusal has to come from the class itself. 4095 and 4096 lie around the
    // system's own path limit, and 70,000 is more than a 16-bit length can hold.
    for (std::size_t length : {256u, 257u, 1000u, 4095u, 4096u, 5000u, 70000u}) {
        SCOPED_TRACE(std::to_string(length) + " characters");
        const std::string path = prefix + std::string(length - prefix.size(), 'g');
        CTrackFile file(path.c_str());
        EXPECT_FALSE(file.IsOpen()) << "refused, not cut";
        // The ten characters would exactly cover "0123456789" in the file with the 255-character
        // name, so a write through a shortened path would show in the check after the loop.
        EXPECT_FALSE(file.WriteAt("XXXXXXXXXX", 0));
        EXPECT_FALSE(file.WriteAfter("YYY", 0));
        EXPECT_FALSE(file.Close());
        // Clone hands over a plain pointer that the caller owns. It gives an object even when the
        // path was refused, and that object is simply not open.
        std::unique_ptr<CTrackFile> clone(file.Clone());
        ASSERT_NE(clone, nullptr);
        EXPECT_FALSE(clone->IsOpen()) << "a clone of a refused path opens nothing either";
    }
    EXPECT_EQ(ReadBytes(prefix), "0123456789") << "the file the cut path would name is untouched";
    EXPECT_EQ(Entries(fs::path(prefix).parent_path()).size(), 1u) << "nothing was created beside it";
}

// ---- The simulator goes away ----

void FaultTest::SimulatorQuitsMidRecording()
{
    // A replay that ends after 20 s: the session then hands over the quit record.
    std::vector<ReplayLine> rows;
    // Eleven rows, two seconds apart, from 0 to 20 s. The position changes in each, so a point
    // that is lost, doubled or taken from the wrong tick changes the bytes of the document.
    for (int i = 0; i <= 10; ++i)
        rows.push_back({2.0 * i, 2000.0 + 10 * i, 47.0 + 0.01 * i, -122.0 - 0.01 * i, 180, 50, 1500});
    UseReplay(rows);
    CPanelDlg dlg;
    std::vector<PositionFix> recorded;
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_SAVE_PATH)); },
                 [&](HeadlessBackend& ui) {
                     // At 1500 kt a point is due every third tick; the odometer drops by 6077 ft at each.
                     for (int tick = 0; tick < 40; ++tick) {
                         // At 1500 kt a tick adds about 2532 ft, so a tick holds at most one point
                         // and a point shows as a net drop. After the quit the odometer stands
                         // still, and the remaining ticks add nothing to the list.
                         const float before = dlg.m_fPathFeet;
                         ui.Wait(1000);  // one tick
                         if (dlg.m_fPathFeet < before)
                             recorded.push_back(BuildPositionFix(dlg.m_sample));
                     }
                     // The 40 ticks run well past the end of the replay at 20 s. The count stays
                     // at 1, so the quit was handled once and not again on the ticks after it.
                     EXPECT_EQ(g_nQuit, 1) << "the simulator has quit";
                     EXPECT_EQ(dlg.m_sample.latDeg, 0) << "ticks without data show zeros";
                     EXPECT_TRUE(Enabled(dlg, IDC_GET_FILE_PATH)) << "the recording can still be finished";
                 },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_GET_FILE_PATH)); },
                 [&](HeadlessBackend& ui) {
                     ui.Wait(5000);
                     // Finishing the recording does not bring old data back: the panel still shows
                     // the zeros of a tick without data.
                     EXPECT_TRUE(Text(dlg, IDC_POSITION).find("Lat = 0 0.000") != std::string::npos);
                 },
             });
    EXPECT_TRUE(m_boxes.empty());
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(ReadBytes(kPathFile), PathDocumentBytes(m_dir / "scratch", recorded))
        << "the points recorded before the quit are all in the file, with its footer";
}

void FaultTest::NoDataAfterAFastTickWhileRecording()
{
    // 1500 kt at 5000 ms: 12,660 ft a tick, two points' worth; then the simulator quits.
    UseReplay({{0, 2000, 47.5, -122.25, 90, 50, 1500}, {24, 2000, 47.5, -122.25, 90, 50, 1500}});
    CPanelDlg dlg;
    // A negative value cannot be an odometer reading, so it marks that the quit was not reached.
    float feetAtQuit = -1.0f;
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Type(IDC_INTERVAL, "5.0")); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_SET_TIMER)); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_SAVE_PATH)); },
                 [&](HeadlessBackend& ui) {
                     // The clock limit ends the loop if the quit never comes; the ASSERT below
                     // then reports it and the row does not hang.
                     while (g_nQuit == 0 && ActiveClock().NowMs() < 100000)
                         ui.Wait(5000);
                     ASSERT_EQ(g_nQuit, 1);
                     // One point takes 6077 ft off a tick's 12,660 and leaves 6583, which is
                     // enough for another. A tick without data that still looked at the odometer
                     // could place that point at 0,0, and the checks below rule this out.
                     feetAtQuit = dlg.m_fPathFeet;
                     ui.Wait(50000);  // ten ticks without data
                     // Compared exactly although it is a float: the value must not be touched at
                     // all, so there is no rounding to allow for.
                     EXPECT_EQ(dlg.m_fPathFeet, feetAtQuit) << "the odometer keeps its value";
                     EXPECT_EQ(dlg.m_sample.latDeg, 0) << "the panel shows zeros, as designed";
                 },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_GET_FILE_PATH)); },
             });
    const std::string bytes = ReadBytes(kPathFile);
    // KML puts the longitude first, and the leading spaces tie the text to the start of a
    // coordinate line. A match inside another number is thus ruled out.
    EXPECT_EQ(bytes.find("      0.00000,0.00000"), std::string::npos) << "no point at 0,0:\n" << bytes;
    EXPECT_NE(bytes.find("      -122.25000,47.50000,"), std::string::npos) << "the points flown are there";
}

void FaultTest::FlightGearFloodedWithGarbage()
{
    // A plain view of the endpoint, for reading its counters; the unique_ptr returned by the
    // factory carries the ownership. The factory has to be set before the dialog is created,
    // because the dialog is already connected when its constructor returns.
    SimEndpoint* pEndpoint = nullptr;
    SetSimEndpointFactory([&pEndpoint] {
        std::unique_ptr<SimEndpoint> endpoint = MakeFlightGearEndpoint("127.0.0.1", 0);
        pEndpoint = endpoint.get();
        return endpoint;
    });
    CUdpSocket sender;
    std::string error;
    ASSERT_TRUE(sender.Bind("127.0.0.1", 0, error)) << error;
    CPanelDlg dlg;
    // The conditional is needed because front() on an empty vector is undefined, and a failed
    // connection need not have left a message.
    ASSERT_TRUE(dlg.m_simLink.m_bConnected) << (m_diagnostics.empty() ? "" : m_diagnostics.front());
    ASSERT_NE(pEndpoint, nullptr);
    FlightGearCounters counters;
    ASSERT_TRUE(GetFlightGearCounters(*pEndpoint, counters));
    // The endpoint was opened on port 0, which lets the system choose a free one, so that runs at
    // the same time do not collide. The number chosen has to be asked for.
    const int port = counters.port;

    constexpr int kGarbage = 10000;
    // A fixed seed: mt19937 gives the same sequence everywhere, so a failing datagram can be
    // produced again.
    std::mt19937 rng(7);
    auto garbage = [&rng](int i) {
        // The five kinds take turns, which makes 2000 of each among the 10,000. A good packet has
        // six fields, with the latitude second and the longitude third; the "nan" and the 91 both
        // stand in the latitude's place.
        switch (i % 5) {
        case 0:
            return std::string(600 + rng() % 1400, 'x');  // oversize
        case 1:
            return std::string("1,2,3,4,5\n");  // five fields
        case 2:
            return std::string("100,nan,2,3,4,5\n");
        case 3:
            return std::string("100,91,2,3,4,5\n");  // latitude out of range
        default: {
            // The length is 0 to 79, so an empty datagram can occur. It has to be counted like the
            // others, or the totals below would not agree.
            std::string bytes(rng() % 80, '\0');
            for (char& c : bytes)
                c = static_cast<char>(rng());
            return bytes;
        }
        }
    };
    auto taken = [&] {
        FlightGearCounters c;
        GetFlightGearCounters(*pEndpoint, c);
        // The sum does not depend on how a datagram was judged. It tells how many have been read
        // from the socket, which is what the sender has to wait for.
        return c.validPackets + c.droppedPackets + c.stalePackets;
    };
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Type(IDC_INTERVAL, ".001")); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_SET_TIMER)); },
                 [&](HeadlessBackend& ui) {
                     // In bursts that the socket's buffer holds, each taken by the ticks before the next.
                     for (int sent = 0; sent < kGarbage;) {
                         for (int i = 0; i < 100; ++i, ++sent) {
                             const std::string bytes = garbage(sent);
                             ASSERT_TRUE(sender.SendTo("127.0.0.1", port, bytes.data(), bytes.size()));
                         }
                         // The number of tries is limited, so a datagram lost on the way ends the
                         // row at the ASSERT below and not in an endless loop.
                         for (int spins = 0; taken() < sent && spins < 2000; ++spins)
                             ui.Wait(1);
                         ASSERT_EQ(taken(), sent) << "the ticks take every datagram sent";
                     }
                     // Zero is the value of a sample that has had no data, so one accepted
                     // datagram with a latitude of a degree or more would show here.
                     EXPECT_EQ(dlg.m_sample.latDeg, 0) << "no bad datagram reached the sample";
                     const std::string good = "1200.5,37.61,-122.36,270,3.5,95\n";
                     ASSERT_TRUE(sender.SendTo("127.0.0.1", port, good.data(), good.size()));
                     ui.Wait(3000);
                     EXPECT_EQ(dlg.m_sample.latDeg, 37) << "the good packet got through";
                     // Whole degrees are cut towards zero: -122.36 gives -122, where rounding down
                     // would give -123. In the text below, 37.61 becomes 37 degrees and 0.61 * 60
                     // = 36.600 minutes.
                     EXPECT_EQ(dlg.m_sample.lonDeg, -122);
                     EXPECT_EQ(dlg.m_sample.altFt, 1200);
                     EXPECT_TRUE(Text(dlg, IDC_POSITION).find("Lat = 37 36.600") != std::string::npos)
                         << Text(dlg, IDC_POSITION);
                 },
             });
    EXPECT_TRUE(m_boxes.empty());
    // The program's reports are searched for the word "dropped". At least one must be there, so
    // the loss is not silent, and at most two, so that 10,000 bad datagrams do not flood the
    // reports.
    const auto drops = std::count_if(m_diagnostics.begin(), m_diagnostics.end(),
                                     [](const std::string& m) { return m.find("dropped") != std::string::npos; });
    EXPECT_GE(drops, 1) << "the drops are told";
    EXPECT_LE(drops, 2) << "but not for every datagram: at most once per 10 s";
    // There is no flight.csv here, unlike in the replay rows, because the data comes over the
    // network.
    EXPECT_EQ(Entries(m_dir), (std::vector<std::string>{})) << "nothing on disk";
}

const FaultCase kFaults[] = {
    {"WorkingFolderNotWritable", "the working folder is read-only (a read-only tmpfs; without mounting, a deleted folder)",
     "every command works as usual on the panel; a box and a line on standard error for each file not written",
     "nothing: no test_.kml, test_path.kml or test_track_path.kml, no temporary file", &FaultTest::WorkingFolderNotWritable,
     4},
    {"PositionFileReadOnly", "test_.kml cannot be written (immutable; without the attribute, a folder of that name)",
     "Print Position says it cannot write test_.kml and why", "test_.kml as it was", &FaultTest::PositionFileReadOnly, 2},
    {"FifosAtTheThreeNames", "test_.kml, test_path.kml and test_track_path.kml are FIFOs",
     "no command waits; each says the file is a FIFO, not a regular file", "the FIFOs, never opened",
     &FaultTest::FifosAtTheThreeNames, 4},
    {"DiskFullWhileRecording", "the disk has room for part of a recorded path (a 128 KiB tmpfs, filled to 16 KiB)",
     "Get File Path says there is no space and stays enabled; pressed again after space is freed, it writes the path",
     "test_path.kml empty (as Save Path left it) until the second press, then the whole path",
     &FaultTest::DiskFullWhileRecording, 1},
    {"DiskFullWhenTrackingStarts", "the disk is full when Track Path is pressed",
     "tracking is on; one box; retried every second without more boxes",
     "no test_track_path.kml until there is room, then the fresh file with the tilt released meanwhile",
     &FaultTest::DiskFullWhenTrackingStarts, 2},
    {"DiskFillsUpWhileTracking", "the disk fills up after tracking started",
     "tracking goes on", "the live file stays 736 bytes and keeps following the aircraft (patches need no space)",
     &FaultTest::DiskFillsUpWhileTracking},
    {"TrackFileDeletedWhileTracking", "test_track_path.kml is deleted while tracking",
     "tracking goes on; no message", "a fresh file on the next tick, with the tilt and range released before",
     &FaultTest::TrackFileDeletedWhileTracking},
    {"TrackFileDeletedBetweenNameChecks", "test_track_path.kml is deleted, then cut by a byte, at 0.1 s ticks",
     "tracking goes on; no message", "a fresh file on the very next tick, not only at the once-a-second name check",
     &FaultTest::TrackFileDeletedBetweenNameChecks},
    {"TrackFileTruncatedWhileTracking", "test_track_path.kml is truncated while tracking (to 0, 390 and 735 bytes)",
     "tracking goes on; no message", "a fresh 736-byte file on the next tick, never NUL bytes",
     &FaultTest::TrackFileTruncatedWhileTracking},
    {"TrackFileReplacedWhileTracking", "another program renames a file of its own over test_track_path.kml",
     "tracking goes on; no message",
     "within a second a fresh live file at the name; a file put there just before Track Path off is left alone",
     &FaultTest::TrackFileReplacedWhileTracking},
    {"TrackFileReplacedBySymlinkWhileTracking", "test_track_path.kml is replaced by a link to another file",
     "tracking goes on; no message",
     "the link is followed: the file it leads to gets the live file; Track Path off removes the link only",
     &FaultTest::TrackFileReplacedBySymlinkWhileTracking},
    {"RawFilePathTooLong", "a CRawFile path of 256 to 70,000 characters",
     "the file is not open: writes and Close return false", "nothing created, and the file the cut path would name is untouched",
     &FaultTest::RawFilePathTooLong},
    {"SimulatorQuitsMidRecording", "the simulator quits during a recording (a replay that ends)",
     "the position shows zeros, polling ticks go on doing nothing, Get File Path still works",
     "test_path.kml with every point recorded before the quit and its footer", &FaultTest::SimulatorQuitsMidRecording},
    {"NoDataAfterAFastTickWhileRecording", "ticks without data after ticks of more than 6077 ft (1500 kt at 5 s)",
     "zeros on the panel, as designed; the odometer stands still", "no path point at 0,0",
     &FaultTest::NoDataAfterAFastTickWhileRecording},
    {"FlightGearFloodedWithGarbage", "10,000 bad datagrams (oversize, wrong fields, NaN, out of range, random) on the FlightGear port",
     "none reaches the position; the drops are told at most every 10 s; the next good packet shows at once",
     "nothing", &FaultTest::FlightGearFloodedWithGarbage, -1},
};

// The function names each test after its row, as in
// Faults/FaultTest.BehavesAsTheRowSays/RawFilePathTooLong, so one row can be picked with a filter.
// Without it GoogleTest would number the rows, and the numbers would shift when a row is inserted.
INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
