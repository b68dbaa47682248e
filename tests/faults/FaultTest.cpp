// Faults from outside the program, one row each: what the user sees and what is on disk afterwards.
// The rule for every row: no crash, no write outside the file a write belongs to, nothing lost
// that the design keeps, and where the design ignores an error the panel goes on as it says.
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

// Whether this process has a private mount namespace, made on first use, so that what the rows
// mount disappears with the process whatever happens to it; why not when it has none.
bool PrivateMounts(std::string& why)
{
    static std::string s_why = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("no private mount namespace: unshare: ") + std::strerror(errno) +
                   " (needs root with CAP_SYS_ADMIN)";
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("cannot make the mounts private: ") + std::strerror(errno);
        return std::string();
    }();
    why = s_why;
    return s_why.empty();
}

// A tmpfs mounted at a folder for the lifetime of the object.
class CTmpfs {
public:
    // Creates the folder and mounts a tmpfs there with the options ("size=64k,ro"); false with
    // why when that cannot be done.
    bool Mount(const fs::path& where, const std::string& options, unsigned long flags, std::string& why)
    {
        if (!PrivateMounts(why))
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
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets or clears the immutable attribute (chattr +i), which holds for root too; false when the
// file system does not have it.
bool SetImmutable(const char* path, bool bOn)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = bOn ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Fills the file system holding dir until no byte more fits.
void FillUp(const fs::path& dir)
{
    const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'F');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

// The bytes the path document writes for these fixes, composed in a folder of its own.
std::string PathDocumentBytes(const fs::path& scratch, const std::vector<PositionFix>& fixes)
{
    const fs::path old = fs::current_path();
    fs::create_directories(scratch);
    fs::current_path(scratch);
    {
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

struct FaultCase {
    const char* name;
    const char* fault;
    const char* userSees;
    const char* onDisk;
    void (FaultTest::*run)();
};

class FaultTest : public PanelTest, public ::testing::WithParamInterface<FaultCase> {
public:
    void WorkingFolderNotWritable();
    void PositionFileReadOnly();
    void DiskFullWhileRecording();
    void DiskFullWhenTrackingStarts();
    void DiskFillsUpWhileTracking();
    void TrackFileDeletedWhileTracking();
    void TrackFileTruncatedWhileTracking();
    void TrackFileReplacedWhileTracking();
    void TrackFileReplacedBySymlinkWhileTracking();
    void RawFilePathTooLong();
    void SimulatorQuitsMidRecording();
    void FlightGearFloodedWithGarbage();

protected:
    void TearDown() override
    {
        std::error_code ec;
        fs::current_path(m_dir, ec);
        PanelTest::TearDown();
    }

    // Counts the message boxes the panel shows.
    void CountBoxes()
    {
        m_ui.OnMessageBox([this](const std::string& text) { m_boxes.push_back(text); });
    }

    // The commands a user gives in every row that works with files: polling on, a snapshot, a
    // recording of a few points, then the live track on for a few ticks and off again. Checks
    // what the panel shows on the way.
    std::vector<PanelStep> EveryCommand(CPanelDlg& dlg)
    {
        return {
            [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
            [&](HeadlessBackend& ui) { ui.Wait(2000); },
            [&](HeadlessBackend& ui) {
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
                ASSERT_NE(dlg.m_pTrackFile, nullptr);
                EXPECT_TRUE(dlg.m_pTrackFile->IsOpen());
            },
            [&](HeadlessBackend& ui) { ui.Wait(2000); },
        };
    }

    static std::vector<PanelStep> Then(std::vector<PanelStep> steps, std::initializer_list<PanelStep> more)
    {
        steps.insert(steps.end(), more);
        return steps;
    }

    std::vector<std::string> m_boxes;
};

TEST_P(FaultTest, BehavesAsTheRowSays)
{
    const FaultCase& c = GetParam();
    RecordProperty("fault", c.fault);
    RecordProperty("user_sees", c.userSees);
    RecordProperty("on_disk", c.onDisk);
    CountBoxes();
    (this->*c.run)();
}

// ---- The working folder ----

void FaultTest::WorkingFolderNotWritable()
{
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
        fs::current_path(folder);
        fs::remove(folder);
        RecordProperty("variant", "deleted working folder (" + why + ")");
    }
    CPanelDlg dlg;
    Run(dlg, EveryCommand(dlg));
    EXPECT_TRUE(m_boxes.empty()) << "no message: the design does not report a file that cannot be created";
    EXPECT_TRUE(Entries(folder).empty()) << "nothing was created";
}

void FaultTest::PositionFileReadOnly()
{
    UseSteadyReplay(kSteady);
    WriteBytes(kPositionFile, "the user's own snapshot");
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
                     EXPECT_TRUE(ui.Click(IDC_PRINT_POSITION));
                     EXPECT_TRUE(Text(dlg, IDC_POSITION).find("Lat = 47 30.000") != std::string::npos);
                 },
             });
    EXPECT_TRUE(m_boxes.empty());
    if (bImmutable) {
        EXPECT_EQ(ReadBytes(kPositionFile), "the user's own snapshot") << "the read-only file is untouched";
        SetImmutable(kPositionFile, false);
    } else {
        EXPECT_TRUE(fs::is_directory(kPositionFile));
    }
    EXPECT_EQ(Entries(m_dir), (std::vector<std::string>{"flight.csv", "test_.kml"}));
}

// ---- A full disk ----

void FaultTest::DiskFullWhileRecording()
{
    CTmpfs disk;
    std::string why;
    const fs::path folder = m_dir / "disk";
    if (!disk.Mount(folder, "size=64k", 0, why))
        GTEST_SKIP() << "a full disk needs a tmpfs of its own: " << why;
    UseSteadyReplay(kSteady);
    fs::current_path(folder);
    // Room for 16 KiB more: the path of this recording needs about 60 KiB.
    {
        const int fd = ::open("filler", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'F');
        for (int i = 0; i < 12; ++i)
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
                         const float before = dlg.m_fPathFeet;
                         ui.Wait(1000);
                         if (dlg.m_fPathFeet < before)
                             fixes.push_back(BuildPositionFix(dlg.m_sample));
                     }
                 },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_GET_FILE_PATH)); },
                 [&](HeadlessBackend& ui) {
                     ui.Wait(2000);
                     EXPECT_TRUE(Enabled(dlg, IDC_SAVE_PATH)) << "the panel goes on as after any recording";
                 },
             });
    EXPECT_TRUE(m_boxes.empty()) << "the design neither detects nor reports a failed write";
    const std::string expected = PathDocumentBytes(m_dir / "scratch", fixes);
    const std::string written = ReadBytes(kPathFile);
    ASSERT_GT(expected.size(), 40000u);
    EXPECT_GT(written.size(), 0u);
    EXPECT_LT(written.size(), expected.size()) << "the disk had no room for all of it";
    EXPECT_EQ(written, expected.substr(0, written.size())) << "what was written is the start of the path, unchanged";
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"filler", "test_path.kml"}));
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
    Run(dlg, Then(TrackingOn(dlg), {
                                       [&](HeadlessBackend& ui) {
                                           ui.DragSlider(IDC_TILT_SLIDER, 4550);
                                           ui.Wait(3000);
                                           EXPECT_TRUE(dlg.m_bTracking);
                                           EXPECT_EQ(fs::file_size(kTrackFile), 0u)
                                               << "no byte fits, and a patch does not make the file grow";
                                       },
                                       [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_TRACK_PATH)); },
                                   }));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"filler"})) << "Track Path off removed the empty file";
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
    Run(dlg, Then(TrackingOn(dlg), {
                                       [&](HeadlessBackend&) { FillUp(folder); },
                                       [&](HeadlessBackend& ui) {
                                           ui.DragSlider(IDC_RANGE_SLIDER, 12345);
                                           ui.Wait(6000);
                                           EXPECT_EQ(dlg.m_sample.latDeg, -33);
                                           const std::string bytes = ReadBytes(kTrackFile);
                                           ASSERT_EQ(bytes.size(), 736u);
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
    std::optional<CPanelDlg> dlgHolder;
    CPanelDlg& dlg = dlgHolder.emplace();
    Run(dlg, Then(TrackingOn(dlg), {
                                       [&](HeadlessBackend& ui) {
                                           ASSERT_TRUE(fs::remove(kTrackFile));
                                           ui.DragSlider(IDC_TILT_SLIDER, 3000);
                                           ui.Wait(5000);
                                           EXPECT_TRUE(dlg.m_pTrackFile->IsOpen())
                                               << "the patches go on into the deleted file";
                                           EXPECT_FALSE(Exists(kTrackFile)) << "a patch never creates the file";
                                       },
                                       [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_TRACK_PATH)); },
                                       [&](HeadlessBackend& ui) {
                                           EXPECT_TRUE(ui.Click(IDC_TRACK_PATH));
                                           EXPECT_EQ(ReadBytes(kTrackFile), FreshTrackFileBytes(dlg.m_sample))
                                               << "tracking on again writes a fresh file";
                                       },
                                   }));
    dlgHolder.reset();
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(Entries(m_dir), (std::vector<std::string>{"flight.csv"})) << "the panel's end removed the file";
}

void FaultTest::TrackFileTruncatedWhileTracking()
{
    UseSteadyReplay(kSteady);
    CPanelDlg dlg;
    Run(dlg, Then(TrackingOn(dlg), {
                                       [&](HeadlessBackend& ui) {
                                           fs::resize_file(kTrackFile, 0);
                                           ui.Wait(1000);
                                           // The five fields land at their own offsets: the file
                                           // grows to the end of the heading, zeros in between.
                                           std::string expected(559, '\0');
                                           const std::string fresh = FreshTrackFileBytes(dlg.m_sample);
                                           const std::pair<std::size_t, std::size_t> fields[] = {
                                               {387, 10}, {398, 10}, {484, 10}, {521, 10}, {556, 3}};
                                           for (const auto& [at, width] : fields)
                                               expected.replace(at, width, fresh.substr(at, width));
                                           EXPECT_TRUE(ReadBytes(kTrackFile) == expected);
                                       },
                                       [&](HeadlessBackend& ui) {
                                           // Cut in the middle of a field, then a range release.
                                           fs::resize_file(kTrackFile, 390);
                                           ui.DragSlider(IDC_RANGE_SLIDER, 5000);
                                           ui.Wait(1000);
                                           const std::string bytes = ReadBytes(kTrackFile);
                                           ASSERT_EQ(bytes.size(), 615u) << "up to the end of the range field";
                                           EXPECT_EQ(bytes.substr(387, 10), FreshTrackFileBytes(dlg.m_sample).substr(387, 10));
                                           EXPECT_EQ(bytes.substr(607, 8), "05000.00");
                                       },
                                       [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_TRACK_PATH)); },
                                       [&](HeadlessBackend& ui) {
                                           EXPECT_TRUE(ui.Click(IDC_TRACK_PATH));
                                           EXPECT_EQ(fs::file_size(kTrackFile), 736u) << "off and on mends it";
                                       },
                                   }));
    EXPECT_TRUE(m_boxes.empty());
}

void FaultTest::TrackFileReplacedWhileTracking()
{
    UseSteadyReplay(kSteady);
    CPanelDlg dlg;
    const std::string other = "another program's file, renamed over the live-track file\n";
    Run(dlg, Then(TrackingOn(dlg), {
                                       [&](HeadlessBackend& ui) {
                                           WriteBytes("replacement.tmp", other);
                                           fs::rename("replacement.tmp", kTrackFile);
                                           ui.DragSlider(IDC_TILT_SLIDER, 7000);
                                           ui.Wait(5000);
                                           EXPECT_EQ(ReadBytes(kTrackFile), other)
                                               << "the patches go to the file the panel opened, not the new one";
                                       },
                                       [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_TRACK_PATH)); },
                                   }));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_FALSE(Exists(kTrackFile)) << "Track Path off removes the file by its name, whichever file it is then";
}

void FaultTest::TrackFileReplacedBySymlinkWhileTracking()
{
    UseSteadyReplay(kSteady);
    const std::string precious = "a file the live track must never write into\n";
    WriteBytes("precious.txt", precious);
    CPanelDlg dlg;
    Run(dlg, Then(TrackingOn(dlg), {
                                       [&](HeadlessBackend& ui) {
                                           fs::remove(kTrackFile);
                                           fs::create_symlink("precious.txt", kTrackFile);
                                           ui.DragSlider(IDC_RANGE_SLIDER, 30000);
                                           ui.Wait(5000);
                                       },
                                       [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_TRACK_PATH)); },
                                   }));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(ReadBytes("precious.txt"), precious) << "no patch followed the link";
    EXPECT_FALSE(fs::is_symlink(kTrackFile)) << "Track Path off removed the link, not what it points at";
}

// ---- A path that does not fit the raw file's buffer ----

void FaultTest::RawFilePathTooLong()
{
    // Folders down to a 255-character path, the longest the buffer holds; the longer paths
    // below start with it, so a path cut to the buffer would name that existing file.
    std::string prefix = m_dir.string();
    ASSERT_LT(prefix.size(), 150u) << "the temporary folder's path is too long for this row";
    while (prefix.size() + 41 < 215) {
        prefix += "/" + std::string(40, 'd');
        fs::create_directories(prefix);
    }
    prefix += "/";
    prefix += std::string(255 - prefix.size(), 'f');
    ASSERT_EQ(prefix.size(), 255u);
    WriteBytes(prefix, "0123456789");
    {
        CTrackFile file(prefix.c_str());
        EXPECT_TRUE(file.IsOpen()) << "255 characters fit";
    }
    for (std::size_t length : {256u, 257u, 1000u, 4095u, 4096u, 5000u, 70000u}) {
        SCOPED_TRACE(std::to_string(length) + " characters");
        const std::string path = prefix + std::string(length - prefix.size(), 'g');
        CTrackFile file(path.c_str());
        EXPECT_FALSE(file.IsOpen()) << "refused, not cut";
        EXPECT_FALSE(file.WriteAt("XXXXXXXXXX", 0));
        EXPECT_FALSE(file.WriteAfter("YYY", 0));
        EXPECT_FALSE(file.Close());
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
                         const float before = dlg.m_fPathFeet;
                         ui.Wait(1000);  // one tick
                         if (dlg.m_fPathFeet < before)
                             recorded.push_back(BuildPositionFix(dlg.m_sample));
                     }
                     EXPECT_EQ(g_nQuit, 1) << "the simulator has quit";
                     EXPECT_EQ(dlg.m_sample.latDeg, 0) << "ticks without data show zeros";
                     EXPECT_TRUE(Enabled(dlg, IDC_GET_FILE_PATH)) << "the recording can still be finished";
                 },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_GET_FILE_PATH)); },
                 [&](HeadlessBackend& ui) {
                     ui.Wait(5000);
                     EXPECT_TRUE(Text(dlg, IDC_POSITION).find("Lat = 0 0.000") != std::string::npos);
                 },
             });
    EXPECT_TRUE(m_boxes.empty());
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(ReadBytes(kPathFile), PathDocumentBytes(m_dir / "scratch", recorded))
        << "the points recorded before the quit are all in the file, with its footer";
}

void FaultTest::FlightGearFloodedWithGarbage()
{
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
    ASSERT_TRUE(dlg.m_simLink.m_bConnected) << (m_diagnostics.empty() ? "" : m_diagnostics.front());
    ASSERT_NE(pEndpoint, nullptr);
    FlightGearCounters counters;
    ASSERT_TRUE(GetFlightGearCounters(*pEndpoint, counters));
    const int port = counters.port;

    constexpr int kGarbage = 10000;
    std::mt19937 rng(7);
    auto garbage = [&rng](int i) {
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
                         for (int spins = 0; taken() < sent && spins < 2000; ++spins)
                             ui.Wait(1);
                         ASSERT_EQ(taken(), sent) << "the ticks take every datagram sent";
                     }
                     EXPECT_EQ(dlg.m_sample.latDeg, 0) << "no bad datagram reached the sample";
                     const std::string good = "1200.5,37.61,-122.36,270,3.5,95\n";
                     ASSERT_TRUE(sender.SendTo("127.0.0.1", port, good.data(), good.size()));
                     ui.Wait(3000);
                     EXPECT_EQ(dlg.m_sample.latDeg, 37) << "the good packet got through";
                     EXPECT_EQ(dlg.m_sample.lonDeg, -122);
                     EXPECT_EQ(dlg.m_sample.altFt, 1200);
                     EXPECT_TRUE(Text(dlg, IDC_POSITION).find("Lat = 37 36.600") != std::string::npos)
                         << Text(dlg, IDC_POSITION);
                 },
             });
    EXPECT_TRUE(m_boxes.empty());
    const auto drops = std::count_if(m_diagnostics.begin(), m_diagnostics.end(),
                                     [](const std::string& m) { return m.find("dropped") != std::string::npos; });
    EXPECT_GE(drops, 1) << "the drops are told";
    EXPECT_LE(drops, 2) << "but not for every datagram: at most once per 10 s";
    EXPECT_EQ(Entries(m_dir), (std::vector<std::string>{})) << "nothing on disk";
}

const FaultCase kFaults[] = {
    {"WorkingFolderNotWritable", "the working folder is read-only (a read-only tmpfs; without mounting, a deleted folder)",
     "every command works as usual on the panel: polling, the sliders, the enabling; no message",
     "nothing: no test_.kml, test_path.kml or test_track_path.kml", &FaultTest::WorkingFolderNotWritable},
    {"PositionFileReadOnly", "test_.kml cannot be written (immutable; without the attribute, a folder of that name)",
     "Print Position does nothing visible; no message", "test_.kml as it was", &FaultTest::PositionFileReadOnly},
    {"DiskFullWhileRecording", "the disk has room for part of a recorded path (a 64 KiB tmpfs)",
     "Get File Path works as usual; no message (write errors are not detected, as designed)",
     "test_path.kml holds the start of the path, byte for byte, and nothing else", &FaultTest::DiskFullWhileRecording},
    {"DiskFullWhenTrackingStarts", "the disk is full when Track Path is pressed",
     "tracking is on as usual; no message", "test_track_path.kml exists with 0 bytes while tracking, none after",
     &FaultTest::DiskFullWhenTrackingStarts},
    {"DiskFillsUpWhileTracking", "the disk fills up after tracking started",
     "tracking goes on", "the live file stays 736 bytes and keeps following the aircraft (patches need no space)",
     &FaultTest::DiskFillsUpWhileTracking},
    {"TrackFileDeletedWhileTracking", "test_track_path.kml is deleted while tracking",
     "tracking goes on; no message", "no file until Track Path is switched off and on, which writes a fresh one",
     &FaultTest::TrackFileDeletedWhileTracking},
    {"TrackFileTruncatedWhileTracking", "test_track_path.kml is truncated while tracking",
     "tracking goes on; no message",
     "the patches put each field back at its offset: the file grows to the last field written (559 bytes, 615 after "
     "a range release), zeros elsewhere; off and on writes a fresh 736-byte file",
     &FaultTest::TrackFileTruncatedWhileTracking},
    {"TrackFileReplacedWhileTracking", "another program renames a file of its own over test_track_path.kml",
     "tracking goes on; no message",
     "the new file is never patched (the patches go to the replaced file); Track Path off removes the new file, "
     "as it removes whatever has the name",
     &FaultTest::TrackFileReplacedWhileTracking},
    {"TrackFileReplacedBySymlinkWhileTracking", "test_track_path.kml is replaced by a link to another file",
     "tracking goes on; no message", "the linked file is untouched; Track Path off removes the link",
     &FaultTest::TrackFileReplacedBySymlinkWhileTracking},
    {"RawFilePathTooLong", "a CRawFile path of 256 to 70,000 characters",
     "the file is not open: writes and Close return false", "nothing created, and the file the cut path would name is untouched",
     &FaultTest::RawFilePathTooLong},
    {"SimulatorQuitsMidRecording", "the simulator quits during a recording (a replay that ends)",
     "the position shows zeros, polling ticks go on doing nothing, Get File Path still works",
     "test_path.kml with every point recorded before the quit and its footer", &FaultTest::SimulatorQuitsMidRecording},
    {"FlightGearFloodedWithGarbage", "10,000 bad datagrams (oversize, wrong fields, NaN, out of range, random) on the FlightGear port",
     "none reaches the position; the drops are told at most every 10 s; the next good packet shows at once",
     "nothing", &FaultTest::FlightGearFloodedWithGarbage},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
