// The flight-path odometer, "Save Path" and "Get File Path" over a replayed flight, and "Print
// Position" alone and beside a recording or a live track.
#include "PanelTestSupport.h"

#include "kml/PathDocument.h"
#include "kml/PositionDocument.h"
#include "kml/TrackFile.h"

#include <algorithm>
#include <utility>

namespace {

// The snapshot file "Print Position" writes for this sample.
std::string FreshPositionFileBytes(const AircraftSample& sample)
{
    {
        // The name becomes the file name, expected_position.kml, which differs from kPositionFile
        // so that the panel's own snapshot is not overwritten by the expected one. Comparing the
        // two byte for byte works only while this name stays out of the file's content.
        CPositionDocument doc("expected_position", BuildPositionFix(sample));
        doc.Write();
    }
    // The inner block has ended the document by now, so the file is read after the destructor has
    // run, then removed; the caller gets the bytes alone.
    std::string bytes = ReadBytes("expected_position.kml");
    std::remove("expected_position.kml");
    return bytes;
}

}  // namespace

// ---- The odometer ----

struct OdometerCase {
    // Becomes the suffix of the test's name through the generator at the end of the suite, so it
    // must be unique and hold only letters, digits and underscores.
    const char* name;
    // One tick adds speedFps * intervalMs / 1000 feet: 100 ft/s at 1000 ms is 100 ft, 1300 ft/s at
    // 5000 ms is 6500 ft.
    std::int32_t intervalMs;
    float speedFps;
    float startFeet;
    int ticks;
    std::vector<std::pair<int, float>> points;  // tick that gives a point, feet left after it
    // The odometer after the last tick. It needs its own check because points is empty in the
    // cases that never pass 6077 ft, and an empty list says nothing about the distance added.
    float finalFeet;
};

// Builds on the panel fixture because the test constructs a CPanelDlg, which needs the clock, the
// back end and the endpoint factory in place. PanelTest is a plain Test, so the parameter comes
// from WithParamInterface.
class OdometerTest : public PanelTest, public ::testing::WithParamInterface<OdometerCase> {};

// Calls the odometer directly, with no modal loop, timer or replay: the three fields set here are
// the input, and each pass of the loop stands for one polling tick.
TEST_P(OdometerTest, AddsOneIntervalPerTick)
{
    const OdometerCase& c = GetParam();
    CPanelDlg dlg;
    dlg.m_nIntervalMs = c.intervalMs;
    dlg.m_sample.speedFps = c.speedFps;
    dlg.m_fPathFeet = c.startFeet;
    std::vector<std::pair<int, float>> points;
    for (int tick = 1; tick <= c.ticks; ++tick) {
        // At 100 ft a tick, tick 60 makes 6000 ft and gives nothing; tick 61 makes 6100 ft,
        // returns true and leaves 6100 - 6077 = 23 ft. The remainder is carried over, so 61 more
        // ticks make 6123 ft and tick 122 leaves 46 ft.
        if (dlg.AdvancePathOdometer())
            points.emplace_back(tick, dlg.m_fPathFeet);
    }
    // Exact comparison of floats works here because the table's distances are whole feet, small
    // enough for a float to hold exactly.
    EXPECT_EQ(points, c.points);
    EXPECT_EQ(dlg.m_fPathFeet, c.finalFeet);
}

namespace {

// 5000 ms at 1300 ft/s: 6500 ft a tick, one point a tick, 423 ft more left over each time, even
// once the excess alone is over 6077 ft.
std::vector<std::pair<int, float>> EveryTickGrowingBy423(int ticks)
{
    // Tick 15 leaves 15 * 423 = 6345 ft. Tick 16 makes that 12845 ft, enough for two points, but
    // one tick takes off 6077 ft just once and leaves 6768 = 16 * 423.
    std::vector<std::pair<int, float>> points;
    for (int tick = 1; tick <= ticks; ++tick)
        points.emplace_back(tick, 423.0f * static_cast<float>(tick));
    return points;
}

}  // namespace

// The limit is strict: exactly 6077 ft gives no point, however many ticks at zero speed follow,
// while 1 ft more makes 6078 ft, gives the point and leaves 1 ft.
INSTANTIATE_TEST_SUITE_P(
    Cases, OdometerTest,
    ::testing::Values(OdometerCase{"Steady100FpsAt1000Ms", 1000, 100.0f, 0.0f, 122, {{61, 23.0f}, {122, 46.0f}}, 46.0f},
                      OdometerCase{"Exactly6077GivesNone", 1000, 6077.0f, 0.0f, 1, {}, 6077.0f},
                      OdometerCase{"Exactly6077ThenStillGivesNone", 1000, 0.0f, 6077.0f, 5, {}, 6077.0f},
                      OdometerCase{"Exactly6077ThenAnyDistance", 1000, 1.0f, 6077.0f, 1, {{1, 1.0f}}, 1.0f},
                      OdometerCase{"OnePointPerTickAt1300FpsAnd5000Ms", 5000, 1300.0f, 0.0f, 20,
                                   EveryTickGrowingBy423(20), 8460.0f},
                      OdometerCase{"ZeroSpeedAddsNothing", 1000, 0.0f, 0.0f, 1000, {}, 0.0f}),
    [](const ::testing::TestParamInfo<OdometerCase>& info) { return std::string(info.param.name); });

// ---- Recording through the panel ----

TEST_F(PanelTest, SavePathEmptiesTheFileAtOnceAndGetFilePathWritesHeaderAndFooter)
{
    // The replay must be installed before the dialog is constructed, because the session is opened
    // during construction and not when the panel is run.
    UseSteadyReplay({0, 1000, 47.5, -122.25, 90, 100, 120});
    // Gives the file some content first, so that a size of 0 after the click proves the old
    // recording was emptied.
    WriteBytes(kPathFile, "an older recording\r\n");
    CPanelDlg dlg;
    // Each lambda is one step of the script. An ASSERT inside a step leaves that step alone, so
    // the steps after it still run.
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) {
                     dlg.m_fPathFeet = 5000.0f;  // whatever was left: a recording starts from 0
                     EXPECT_TRUE(ui.Click(IDC_SAVE_PATH));
                     // Checked in the same step as the click, before any time passes: the button
                     // itself empties the file, not a later tick.
                     EXPECT_EQ(std::filesystem::file_size(kPathFile), 0u);
                     EXPECT_TRUE(dlg.m_bRecording);
                     EXPECT_EQ(dlg.m_fPathFeet, 0.0f);
                 },
                 [&](HeadlessBackend& ui) {
                     // No step has waited since "Save Path", so no tick could add a point and the
                     // document holds just its fixed lines.
                     EXPECT_TRUE(ui.Click(IDC_GET_FILE_PATH));
                     EXPECT_FALSE(dlg.m_bRecording);
                     EXPECT_EQ(dlg.m_pPathDoc, nullptr);
                     std::string bytes = ReadBytes(kPathFile);
                     std::vector<std::string> lines = SplitCrLf(bytes);
                     // An empty path has 38 lines: 33 up to and including the opening coordinates
                     // tag, and 5 from the closing tag on. Each recorded point adds one line
                     // between them. The ASSERT also keeps the indexing below in range.
                     ASSERT_EQ(lines.size(), 38u);
                     // SplitCrLf returns the same lines whether or not the last one ends in CR LF,
                     // so the ending is checked on the raw bytes.
                     EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
                     EXPECT_EQ(lines.front(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
                     EXPECT_EQ(lines[32], "      <coordinates>");
                     EXPECT_EQ(lines[33], "      </coordinates>");
                     EXPECT_EQ(lines.back(), "</kml>");
                 },
             });
}

TEST_F(PanelTest, RecordedPathHoldsTheReplayedPositions)
{
    // Row i at 2i s: latitude 47 + i/4, longitude -122 - i/8, altitude 1000 + 10i ft over ground
    // at 0 m, 770 kt: at 5000 ms a tick that is 6499 ft, one point on every polling tick.
    std::vector<ReplayLine> rows;
    // For example row 12, at 24 s, has latitude 47 + 3 = 50, longitude -122 - 1.5 = -123.5 and
    // altitude 1120 ft, which is the last point expected below.
    for (int i = 0; i <= 30; ++i)
        rows.push_back({2.0 * i, 1000.0 + 10 * i, 47.0 + 0.25 * i, -122.0 - 0.125 * i, 90, 0, 770});
    UseReplay(rows);
    CPanelDlg dlg;
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Type(IDC_INTERVAL, "5.0")); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_SET_TIMER)); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 // The first polling tick, at 5 s, makes the data request.
                 [&](HeadlessBackend& ui) { ui.Wait(5000); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_SAVE_PATH)); },
                 [&](HeadlessBackend& ui) {
                     // Ticks at 10, 15, 20, 25 and 30 s: 5, 10, 15, 20 and 25 s after the request,
                     // carrying the rows of 4, 10, 14, 20 and 24 s.
                     ui.Wait(25000);
                     // Points are gathered in the path document in memory; the file stays as "Save
                     // Path" emptied it until "Get File Path" writes it.
                     EXPECT_EQ(std::filesystem::file_size(kPathFile), 0u) << "nothing on disk while recording";
                 },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_GET_FILE_PATH)); },
             });
    std::vector<std::string> lines = SplitCrLf(ReadBytes(kPathFile));
    // The 38 fixed lines and one line for each of the five ticks.
    ASSERT_EQ(lines.size(), 43u);
    std::vector<std::string> points(lines.begin() + 33, lines.begin() + 38);
    // Each line is longitude, latitude, height, the reverse of the row's latitude and longitude.
    // The ground is at 0 m, so the height equals the altitude of the row.
    EXPECT_EQ(points, (std::vector<std::string>{
                          "      -122.25000,47.50000,1020",
                          "      -122.62500,48.25000,1050",
                          "      -122.87500,48.75000,1070",
                          "      -123.25000,49.50000,1100",
                          "      -123.50000,50.00000,1120",
                      }));
    EXPECT_EQ(lines[32], "      <coordinates>");
    EXPECT_EQ(lines[38], "      </coordinates>");
}

TEST_F(PanelTest, GroundAltitudeInFeetReachesThePositionLineAndTheHeightInBothFiles)
{
    // Ground at 3048 m is 10000 ft; the aircraft at 12000 ft is 2000 ft above it. At 2000 kt a
    // tick covers 3376 ft: the second tick of the recording is past 6077 ft and adds a point.
    UseSteadyReplay({0, 12000, 47.5, -122.25, 90, 3048, 2000});
    CPanelDlg dlg;
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) {
                     ui.Wait(2000);
                     EXPECT_NE(Text(dlg, IDC_POSITION).find("\t Alt = 12000 \t GA = 10000 \t"), std::string::npos)
                         << Text(dlg, IDC_POSITION);
                 },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_PRINT_POSITION)); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_SAVE_PATH)); },
                 [&](HeadlessBackend& ui) { ui.Wait(2000); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_GET_FILE_PATH)); },
             });
    std::vector<std::string> snapshot = SplitCrLf(ReadBytes(kPositionFile));
    ASSERT_EQ(snapshot.size(), 26u);
    EXPECT_EQ(snapshot[22], "      <coordinates>-122.25000,47.50000,2000</coordinates>");
    std::vector<std::string> path = SplitCrLf(ReadBytes(kPathFile));
    // One point more than the empty path's 38 lines: the first tick brings 3376 ft and gives none,
    // the second makes 6752 ft, gives one and leaves 675 ft.
    ASSERT_EQ(path.size(), 39u);
    EXPECT_EQ(path[33], "      -122.25000,47.50000,2000");
}

// ---- "Print Position" ----

TEST_F(PanelTest, PrintPositionTwiceReplacesTheSnapshot)
{
    // Times count from the data request, which the first tick makes 1 s after Loop is clicked, so
    // the row of 4 s shows at 5 s. The last row repeats the second one to hold its values for the
    // rest of the script.
    UseReplay({{0, 1500, 47.5, -122.25, 90, 100, 120},
               {4, 800, -33.9, 151.2, 10, 20, 90},
               {100000, 800, -33.9, 151.2, 10, 20, 90}});
    CPanelDlg dlg;
    std::string first;
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) { ui.Wait(2000); },
                 [&](HeadlessBackend& ui) {
                     EXPECT_EQ(dlg.m_sample.latDeg, 47);
                     EXPECT_TRUE(ui.Click(IDC_PRINT_POSITION));
                     first = ReadBytes(kPositionFile);
                     EXPECT_EQ(first, FreshPositionFileBytes(dlg.m_sample));
                 },
                 [&](HeadlessBackend& ui) { ui.Wait(3000); },  // the block of 4 s, at 5 s
                 [&](HeadlessBackend& ui) {
                     // Degrees are cut towards zero and the minutes carry the sign too: -33.9 is
                     // held as -33 degrees and -54 minutes, not as -34 and a positive rest.
                     EXPECT_EQ(dlg.m_sample.latDeg, -33);
                     EXPECT_TRUE(ui.Click(IDC_PRINT_POSITION));
                     std::string second = ReadBytes(kPositionFile);
                     EXPECT_EQ(second, FreshPositionFileBytes(dlg.m_sample));
                     EXPECT_NE(second, first);
                 },
             });
}

TEST_F(PanelTest, PrintPositionDisturbsNeitherRecordingNorTracking)
{
    UseSteadyReplay({0, 1500, 47.5, -122.25, 90, 100, 120});
    CPanelDlg dlg;
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) { ui.Wait(2000); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_SAVE_PATH)); },
                 [&](HeadlessBackend& ui) {
                     // Both are remembered before the click, so that a recording restarted with a
                     // new document or with the odometer set back would be noticed.
                     CPathDocument* pDoc = dlg.m_pPathDoc;
                     const float feet = dlg.m_fPathFeet;
                     EXPECT_TRUE(ui.Click(IDC_PRINT_POSITION));
                     EXPECT_EQ(ReadBytes(kPositionFile), FreshPositionFileBytes(dlg.m_sample));
                     EXPECT_TRUE(dlg.m_bRecording);
                     EXPECT_EQ(dlg.m_pPathDoc, pDoc);
                     EXPECT_EQ(dlg.m_fPathFeet, feet);
                     EXPECT_EQ(std::filesystem::file_size(kPathFile), 0u);
                 },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_GET_FILE_PATH)); },
                 [&](HeadlessBackend&) { EXPECT_EQ(SplitCrLf(ReadBytes(kPathFile)).size(), 38u); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_TRACK_PATH)); },
                 [&](HeadlessBackend& ui) {
                     ui.Wait(1000);
                     // With a steady replay the earlier snapshot has the very bytes expected now.
                     // Removing it makes the read below prove that this click wrote the file.
                     std::remove(kPositionFile);
                     CTrackFile* pFile = dlg.m_pTrackFile;
                     const std::string before = ReadBytes(kTrackFile);
                     EXPECT_TRUE(ui.Click(IDC_PRINT_POSITION));
                     EXPECT_EQ(ReadBytes(kPositionFile), FreshPositionFileBytes(dlg.m_sample));
                     EXPECT_EQ(ReadBytes(kTrackFile), before);
                     EXPECT_TRUE(dlg.m_bTracking);
                     // An ASSERT, because pFile is used on the next line: had the panel replaced
                     // its track file object, the remembered pointer could be dangling.
                     ASSERT_EQ(dlg.m_pTrackFile, pFile);
                     EXPECT_TRUE(pFile->IsOpen());
                 },
                 [&](HeadlessBackend& ui) {
                     // The live track goes on being patched after the snapshot.
                     ui.Wait(1000);
                     EXPECT_EQ(ReadBytes(kTrackFile), FreshTrackFileBytes(dlg.m_sample));
                 },
             });
}

// ---- Files that cannot be opened ----

TEST_F(PanelTest, CommandsGoOnWhenTheirFilesCannotBeWrittenAndSayWhy)
{
    // Directories (not empty, so nothing removes them) stand where the three files would go.
    for (const char* name : {kPositionFile, kPathFile, kTrackFile}) {
        std::filesystem::create_directory(name);
        WriteBytes(std::filesystem::path(name) / "keep", "x");
    }
    UseSteadyReplay({0, 1500, 47.5, -122.25, 90, 100, 2000});
    CPanelDlg dlg;
    std::vector<std::string> boxes;
    // Texts are collected in the order in which the boxes open; the indexes used at the end of the
    // test rely on that order.
    m_ui.OnMessageBox([&](const std::string& text) { boxes.push_back(text); });
    // A message box runs its own modal loop inside the click. Answering it with OK before the next
    // step is taken lets the click return, so the checks after it run with the box gone.
    m_bAnswerBoxes = true;
    // Paired with GetCapturedStderr after the run. A failing ASSERT in a step cannot skip that
    // call, since it does not leave the test body.
    testing::internal::CaptureStderr();
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) { ui.Wait(2000); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_PRINT_POSITION)); },
                 [&](HeadlessBackend& ui) {
                     EXPECT_TRUE(ui.Click(IDC_SAVE_PATH));
                     EXPECT_TRUE(dlg.m_bRecording) << "the recording runs all the same";
                 },
                 [&](HeadlessBackend& ui) { ui.Wait(5000); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_GET_FILE_PATH)); },
                 [&](HeadlessBackend&) {
                     EXPECT_FALSE(dlg.m_bRecording);
                     EXPECT_NE(dlg.m_pPathDoc, nullptr) << "the path could not be written: it is kept";
                     EXPECT_TRUE(Enabled(dlg, IDC_GET_FILE_PATH)) << "for another try";
                     EXPECT_TRUE(Enabled(dlg, IDC_SAVE_PATH));
                 },
                 [&](HeadlessBackend& ui) {
                     // The folder is not empty, so remove_all is needed. With the name free, the
                     // same button writes the document kept from the failed try, and no new box
                     // opens.
                     std::filesystem::remove_all(kPathFile);
                     EXPECT_TRUE(ui.Click(IDC_GET_FILE_PATH));
                     EXPECT_EQ(dlg.m_pPathDoc, nullptr);
                     EXPECT_FALSE(Enabled(dlg, IDC_GET_FILE_PATH));
                     // At 2000 kt a tick covers 3376 ft. The five ticks of the recording pass 6077
                     // ft at the second and the fourth, so two point lines join the 38 fixed ones.
                     EXPECT_GT(SplitCrLf(ReadBytes(kPathFile)).size(), 38u) << "the points recorded are in it";
                 },
                 [&](HeadlessBackend& ui) {
                     EXPECT_TRUE(ui.Click(IDC_TRACK_PATH));
                     EXPECT_TRUE(dlg.m_bTracking) << "tracking counts as on";
                 },
                 [&](HeadlessBackend&) {
                     ASSERT_NE(dlg.m_pTrackFile, nullptr);
                     EXPECT_FALSE(dlg.m_pTrackFile->IsOpen());
                 },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.DragSlider(IDC_TILT_SLIDER, 1000)); },
                 [&](HeadlessBackend& ui) {
                     ui.Wait(1000);
                     EXPECT_TRUE(dlg.m_bTiltChanged) << "a patch that cannot write keeps the release";
                 },
                 [&](HeadlessBackend& ui) {
                     EXPECT_TRUE(ui.Click(IDC_TRACK_PATH));
                     EXPECT_FALSE(dlg.m_bTracking);
                     EXPECT_EQ(dlg.m_pTrackFile, nullptr);
                 },
             });
    const std::string err = testing::internal::GetCapturedStderr();
    // Print Position, Save Path (emptying), Get File Path, Track Path: one box each.
    ASSERT_EQ(boxes.size(), 4u);
    // In the order of the boxes. The path file comes twice, once for being emptied by "Save Path"
    // and once for being written by "Get File Path".
    const char* names[] = {kPositionFile, kPathFile, kPathFile, kTrackFile};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_NE(boxes[i].find(std::string("Cannot write ") + names[i] + ": it is a folder"), std::string::npos)
            << boxes[i];
        EXPECT_NE(err.find(std::string("vantrel: cannot write ") + names[i]), std::string::npos) << err;
    }
    EXPECT_NE(boxes[2].find("press \"Get File Path\" again"), std::string::npos) << boxes[2];
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << "the live file's retries are not told again: " << err;
    // Switching tracking off removes the live file, but a folder standing under its name has to
    // survive that.
    for (const char* name : {kPositionFile, kTrackFile})
        EXPECT_TRUE(std::filesystem::is_directory(name)) << name;
}
