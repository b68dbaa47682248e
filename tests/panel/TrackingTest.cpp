// The live track: the in-place patch of the track file field by field, "Track Path" on and off,
// the two sliders, a release left pending across a switch, and the file following a replayed
// flight tick by tick.
#include "PanelTestSupport.h"

#include "kml/TrackFile.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <ostream>
#include <set>
#include <tuple>

namespace {

// The byte ranges of the tilt and range fields, which a fresh document always writes as
// "00.00" and "01524.01".
constexpr std::size_t kTiltAt = 583, kTiltWidth = 5;
// The range field covers bytes 607 to 614. A text written here must keep the width, or it would
// run into the bytes that follow.
constexpr std::size_t kRangeAt = 607, kRangeWidth = 8;

// Overwrites bytes of an existing file in place.
void PokeFile(const char* path, std::size_t at, const std::string& text)
{
    // Opening for both reading and writing keeps the old content and does not create a missing
    // file. Binary mode keeps offsets equal to byte positions, with no translation of line ends.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at));
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The first byte where two files differ, for a readable failure.
std::string FirstDifference(const std::string& actual, const std::string& expected)
{
    // Sizes come first, so that the loop can index both strings with the same i. A field of the
    // wrong width shows up here as a difference in size.
    if (actual.size() != expected.size())
        return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i])
            return "first difference at byte " + std::to_string(i) + ": \"" + actual.substr(i, 12) + "\" instead of \"" +
                   expected.substr(i, 12) + "\"";
    }
    return "equal";
}

// Masks the two fields that a fresh document and a patched file may rightly disagree on: the fresh
// one has the template's values, the patched one the last slider releases. The masks have the
// fields' widths, so other bytes keep their offsets.
std::string WithoutTiltAndRange(std::string bytes)
{
    // The range field ends at byte 615. Shorter content is returned unmasked, since replace would
    // throw for a start beyond the end, and the comparison then reports the size.
    if (bytes.size() >= kRangeAt + kRangeWidth) {
        bytes.replace(kTiltAt, kTiltWidth, kTiltWidth, '#');
        bytes.replace(kRangeAt, kRangeWidth, kRangeWidth, '#');
    }
    return bytes;
}

// A sample whose fix the base file is written from: every patched field then changes visibly.
constexpr AircraftSample kBaseSample{10, 30.0f, 20, 15.0f, 500, 0, 273, 0.0f};

// Writes the live-track file for the base sample, with markers in the tilt and range fields so
// that any write there shows; returns its bytes.
std::string WriteBaseTrackFile(const char* path)
{
    {
        // The document name decides which file is written, so the path passed in has to be
        // test_track_path.kml; it is used just for the markers and for reading back.
        CTrackDocument doc("test_track_path", BuildPositionFix(kBaseSample));
        doc.Write();
    }
    // The markers are as wide as the fields, 5 and 8 bytes, so the file keeps its size and its
    // layout. They match no value that a case releases.
    PokeFile(path, kTiltAt, "11.11");
    PokeFile(path, kRangeAt, "11111.11");
    return ReadBytes(path);
}

}  // namespace

// ---- The patch, field by field ----

struct FieldWrite {
    // Offset of the first byte, counted from the start of the file.
    std::size_t at;
    // The text expected there; its length is the number of bytes replaced.
    const char* text;
};

// One call of PatchTrackFile: the sample and the pending slider releases going in, and the byte
// ranges that may differ from the base file afterwards. A tilt or range given with its flag off is
// expected to leave its field alone.
struct PatchCase {
    const char* name;
    AircraftSample sample;
    bool bTiltChanged;
    float tilt;
    bool bRangeChanged;
    float range;
    // Must list each change: a byte that differs without being listed fails the case, and so does
    // a listed one that was not written.
    std::vector<FieldWrite> writes;
};

class PatchTest : public PanelTest, public ::testing::WithParamInterface<PatchCase> {};

TEST_P(PatchTest, WritesTheFieldsInPlace)
{
    const PatchCase& c = GetParam();
    // Written before the track file object is created, because that object opens the file as it
    // stands and patches it in place.
    const std::string original = WriteBaseTrackFile(kTrackFile);
    ASSERT_EQ(original.size(), 736u);

    CPanelDlg dlg;
    // Stored in the dialog's own pointer, as the panel does when tracking goes on; the test does
    // not delete it.
    dlg.m_pTrackFile = new CTrackFile(kTrackFile);
    ASSERT_TRUE(dlg.m_pTrackFile->IsOpen());
    dlg.m_sample = c.sample;
    dlg.m_fTilt = c.tilt;
    dlg.m_bTiltChanged = c.bTiltChanged;
    dlg.m_fRange = c.range;
    dlg.m_bRangeChanged = c.bRangeChanged;
    dlg.PatchTrackFile();

    std::string expected = original;
    // Builds the expected bytes by replacing equal widths, so the total stays at 736 and the
    // listed offsets hold in any order of the writes.
    for (const FieldWrite& w : c.writes)
        expected.replace(w.at, std::strlen(w.text), w.text);
    const std::string after = ReadBytes(kTrackFile);
    EXPECT_EQ(after.size(), 736u);
    EXPECT_TRUE(after == expected) << FirstDifference(after, expected);
    // Both flags are down after the call, even in the case where the tilt text was too wide and
    // its field was skipped. Such a release is dropped, not tried again on the next tick.
    EXPECT_FALSE(dlg.m_bTiltChanged);
    EXPECT_FALSE(dlg.m_bRangeChanged);

    // A second call with the same sample writes tilt and range no more, whatever they hold now.
    dlg.m_fTilt = 12.5f;
    dlg.m_fRange = 777.0f;
    // The flags are down, so the new values 12.5 and 777 must not reach the file. The position is
    // written from the same sample, which leaves the same bytes.
    dlg.PatchTrackFile();
    const std::string again = ReadBytes(kTrackFile);
    EXPECT_TRUE(again == after) << FirstDifference(again, after);
}

namespace {

// Latitude 47 + 27/60 = 47.45 and longitude -122 - 22.5/60 = -122.375, with heading 5. The
// altitude differs from the base sample too, 1200 against 500, yet no case lists a write for it.
constexpr AircraftSample kWestNorth{47, 27.0f, -122, -22.5f, 1200, 100, 5, 150.0f};

// Takes longitude before latitude, as the file has them, while a sample starts with latitude. A
// null heading means that its field is expected to stay as it was.
std::vector<FieldWrite> Coordinates(const char* lon, const char* lat, const char* heading)
{
    // The position stands in the file twice, and each copy is patched. The first pair lies side by
    // side: longitude in bytes 387 to 396, one byte between, latitude from 398. In the second pair
    // the two fields are apart, at 484 and 521.
    std::vector<FieldWrite> writes = {{387, lon}, {398, lat}, {484, lon}, {521, lat}};
    if (heading != nullptr)
        writes.push_back({556, heading});
    return writes;
}

// Works on its own copy of the list, so the shared list of common fields can be extended for one
// case without changing it for the others.
std::vector<FieldWrite> Plus(std::vector<FieldWrite> writes, std::initializer_list<FieldWrite> more)
{
    writes.insert(writes.end(), more);
    return writes;
}

// Coordinates are ten characters with five decimals, zeros filling up after the sign: 47.45 is
// 0047.45000, and -122.375 fills the width without padding. The heading has three digits. Defined
// ahead of the cases, which copy it.
const std::vector<FieldWrite> kWestNorthFields = Coordinates("-122.37500", "0047.45000", "005");

}  // namespace

// Skipping goes by the length of the formatted text. Heading 1000 needs four digits for a field of
// three, longitude -1000 gives 11 characters for ten, and tilt 150 gives 150.00, six for five. A
// skipped longitude stays out of both its places, while latitude, heading and range are still
// written. Tilt values are slider positions divided by 100, so 4550 is 45.50.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchTest,
    ::testing::Values(
        PatchCase{"WestNorthHeading5", kWestNorth, false, 0, false, 0, kWestNorthFields},
        PatchCase{"TiltReleasedAt4550", kWestNorth, true, 4550 / 100.0f, false, 0,
                  Plus(kWestNorthFields, {{583, "45.50"}})},
        PatchCase{"RangeReleasedAt5000", kWestNorth, false, 0, true, 5000.0f,
                  Plus(kWestNorthFields, {{607, "05000.00"}})},
        PatchCase{"BothReleased", kWestNorth, true, 4550 / 100.0f, true, 5000.0f,
                  Plus(kWestNorthFields, {{583, "45.50"}, {607, "05000.00"}})},
        PatchCase{"TiltAtZero", kWestNorth, true, 0 / 100.0f, false, 0, Plus(kWestNorthFields, {{583, "00.00"}})},
        PatchCase{"TiltAt7000", kWestNorth, true, 7000 / 100.0f, false, 0, Plus(kWestNorthFields, {{583, "70.00"}})},
        PatchCase{"RangeAt300", kWestNorth, false, 0, true, 300.0f, Plus(kWestNorthFields, {{607, "00300.00"}})},
        PatchCase{"RangeAt30000", kWestNorth, false, 0, true, 30000.0f, Plus(kWestNorthFields, {{607, "30000.00"}})},
        PatchCase{"SouthEast", {-33, -54.0f, 151, 12.0f, 300, 20, 359, 80.0f}, false, 0, false, 0,
                  Coordinates("0151.20000", "-033.90000", "359")},
        PatchCase{"AllZeroSample", {}, false, 0, false, 0, Coordinates("0000.00000", "0000.00000", "000")},
        // Values no sample of the link can hold: a field whose text would not have its width is
        // left alone, and the fields after it still land on their own bytes.
        PatchCase{"HeadingTooWideIsSkipped", {47, 27.0f, -122, -22.5f, 0, 0, 1000, 0.0f}, true, 4550 / 100.0f, false, 0,
                  Plus(Coordinates("-122.37500", "0047.45000", nullptr), {{583, "45.50"}})},
        PatchCase{"LongitudeTooWideIsSkipped",
                  {47, 27.0f, -1000, 0.0f, 0, 0, 5, 0.0f},
                  false,
                  0,
                  true,
                  5000.0f,
                  {{398, "0047.45000"}, {521, "0047.45000"}, {556, "005"}, {607, "05000.00"}}},
        PatchCase{"TiltTooWideIsSkipped", kWestNorth, true, 150.0f, true, 5000.0f,
                  Plus(kWestNorthFields, {{607, "05000.00"}})}),
    [](const ::testing::TestParamInfo<PatchCase>& info) { return std::string(info.param.name); });

// Without a track file object (no memory for it) a tick writes nothing and keeps the releases;
// with one that is not open (its fresh file could not be written) the next tick writes a fresh
// file and patches the releases into it.
TEST_F(PanelTest, TickWithoutAnOpenTrackFile)
{
    // An existing file with markers, so that the first call has something it could wrongly change.
    const std::string original = WriteBaseTrackFile(kTrackFile);
    CPanelDlg dlg;
    dlg.m_sample = kWestNorth;
    dlg.m_fTilt = 45.5f;
    dlg.m_bTiltChanged = true;
    dlg.m_fRange = 5000.0f;
    dlg.m_bRangeChanged = true;
    // The track file pointer is still null here. The releases must outlive this call, because the
    // second half of the test relies on them being pending.
    dlg.PatchTrackFile();
    EXPECT_EQ(ReadBytes(kTrackFile), original);
    EXPECT_TRUE(dlg.m_bTiltChanged);
    EXPECT_TRUE(dlg.m_bRangeChanged);

    // Passing false gives an object that is not open, although a file of that name exists.
    dlg.m_pTrackFile = new CTrackFile(kTrackFile, false);
    dlg.PatchTrackFile();
    // The expected bytes come from the current sample and not from the base one: the old file is
    // replaced as a whole, and the two pending releases are then patched into the new one.
    std::string expected = FreshTrackFileBytes(kWestNorth);
    expected.replace(583, 5, "45.50");
    expected.replace(607, 8, "05000.00");
    EXPECT_EQ(ReadBytes(kTrackFile), expected);
    EXPECT_TRUE(dlg.m_pTrackFile->IsOpen());
    EXPECT_FALSE(dlg.m_bTiltChanged);
    EXPECT_FALSE(dlg.m_bRangeChanged);
}

// ---- "Track Path" and the sliders, through the panel ----

TEST_F(PanelTest, LiveTrackFileExistsExactlyWhileTrackingIsOn)
{
    // The position changes at the row of 4 s, so that the file of the second switch-on can be told
    // apart from the first. The last row holds the values until the script ends.
    UseReplay({{0, 1500, 47.5, -122.25, 90, 100, 120},
               {4, 800, -33.9, 151.2, 10, 20, 90},
               {100000, 800, -33.9, 151.2, 10, 20, 90}});
    CPanelDlg dlg;
    std::string first;
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) {
                     ui.Wait(2000);
                     EXPECT_FALSE(Exists(kTrackFile));
                 },
                 [&](HeadlessBackend& ui) {
                     EXPECT_TRUE(ui.Click(IDC_TRACK_PATH));
                     ASSERT_NE(dlg.m_pTrackFile, nullptr);
                     EXPECT_TRUE(dlg.m_pTrackFile->IsOpen());
                     // Read right after the click, with no tick in between: switching tracking on
                     // writes a complete file from the sample held at that moment.
                     first = ReadBytes(kTrackFile);
                     EXPECT_EQ(first, FreshTrackFileBytes(dlg.m_sample));
                 },
                 [&](HeadlessBackend& ui) {
                     EXPECT_TRUE(ui.Click(IDC_TRACK_PATH));
                     EXPECT_EQ(dlg.m_pTrackFile, nullptr);
                     EXPECT_FALSE(Exists(kTrackFile));
                 },
                 [&](HeadlessBackend& ui) {
                     // Polling goes on with tracking off. The new row must update the sample
                     // without bringing the file back.
                     ui.Wait(3000);  // the row of 4 s arrives at 5 s
                     EXPECT_FALSE(Exists(kTrackFile));
                     EXPECT_EQ(dlg.m_sample.latDeg, -33);
                 },
                 [&](HeadlessBackend& ui) {
                     EXPECT_TRUE(ui.Click(IDC_TRACK_PATH));
                     const std::string second = ReadBytes(kTrackFile);
                     EXPECT_EQ(second, FreshTrackFileBytes(dlg.m_sample)) << "recreated from the current sample";
                     EXPECT_NE(second, first);
                 },
                 [&](HeadlessBackend& ui) {
                     EXPECT_TRUE(ui.Click(IDC_TRACK_PATH));
                     EXPECT_FALSE(Exists(kTrackFile));
                 },
             });
}

// Log-off and shut-down: the system may end the process as soon as WM_ENDSESSION returns, so
// the files are settled inside it, as closing the panel settles them.
TEST_F(PanelTest, SessionEndSettlesTheFilesAtOnce)
{
    UseSteadyReplay({0, 1500, 47.5, -122.25, 90, 100, 120});
    // Each round has a dialog of its own but shares the working directory, the clock and the back
    // end with the other.
    for (const int button : {IDC_TRACK_PATH, IDC_SAVE_PATH}) {
        SCOPED_TRACE(button == IDC_TRACK_PATH ? "tracking" : "recording");
        CPanelDlg dlg;
        const INT_PTR result = Run(dlg, {
                                            [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                                            [&](HeadlessBackend& ui) { ui.Wait(2000); },
                                            [&](HeadlessBackend& ui) {
                                                EXPECT_TRUE(ui.Click(button));
                                                ui.Wait(7000);  // a path point is due at 6077 ft
                                                // TRUE means that the session is really ending.
                                                // SendMessage returns after the handler is done, so
                                                // the check on the next line sees what was settled
                                                // inside the message and not by a later close.
                                                dlg.SendMessage(WM_ENDSESSION, TRUE, 0);
                                                EXPECT_FALSE(Exists(kTrackFile));
                                            },
                                        });
        // A window that the script driver has to end outright would return -1 instead.
        EXPECT_EQ(result, IDCANCEL);
        if (button == IDC_SAVE_PATH) {
            EXPECT_EQ(ReadBytes(kPathFile), "") << "an unfinished recording is left as Save Path emptied it";
        }
    }
}

TEST_F(PanelTest, SliderReleasesSetTiltAndRangeAndKeyboardMovesDoNot)
{
    UseSteadyReplay({0, 1500, 47.5, -122.25, 90, 100, 120});
    CPanelDlg dlg;
    // Read from the dialog before the run, so the test does not depend on the starting value
    // itself.
    const float startRange = dlg.m_fRange;
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_TRACK_PATH)); },
                 [&](HeadlessBackend& ui) {
                     // A keyboard move changes the slider's position but is no release: neither
                     // the stored values nor the pending flags may follow it.
                     EXPECT_TRUE(ui.KeySlider(IDC_TILT_SLIDER, 1000));
                     EXPECT_TRUE(ui.KeySlider(IDC_RANGE_SLIDER, 20000));
                     EXPECT_EQ(Ctl(dlg, IDC_TILT_SLIDER).pos, 1000);
                     EXPECT_EQ(dlg.m_fTilt, 0.0f);
                     EXPECT_EQ(dlg.m_fRange, startRange);
                     EXPECT_FALSE(dlg.m_bTiltChanged);
                     EXPECT_FALSE(dlg.m_bRangeChanged);
                 },
                 [&](HeadlessBackend& ui) {
                     // Tilt is the position divided by 100, so 3550 gives 35.5. The flag stays up
                     // over the next steps because none of them waits and no tick runs.
                     EXPECT_TRUE(ui.DragSlider(IDC_TILT_SLIDER, 3550));
                     EXPECT_EQ(dlg.m_fTilt, 35.5f);
                     EXPECT_TRUE(dlg.m_bTiltChanged);
                 },
                 [&](HeadlessBackend& ui) {
                     // The range is the position itself, in metres, without scaling.
                     EXPECT_TRUE(ui.DragSlider(IDC_RANGE_SLIDER, 300));
                     EXPECT_EQ(dlg.m_fRange, 300.0f);
                     EXPECT_TRUE(dlg.m_bRangeChanged);
                 },
                 [&](HeadlessBackend& ui) {
                     ui.Wait(1000);  // the next polling tick writes both
                     EXPECT_FALSE(dlg.m_bTiltChanged);
                     EXPECT_FALSE(dlg.m_bRangeChanged);
                     const std::string bytes = ReadBytes(kTrackFile);
                     EXPECT_EQ(bytes.substr(kTiltAt, kTiltWidth), "35.50");
                     EXPECT_EQ(bytes.substr(kRangeAt, kRangeWidth), "00300.00");
                     // The position line shows the range with the same zero padding as the file,
                     // eight characters.
                     EXPECT_TRUE(Text(dlg, IDC_POSITION).ends_with("\t\t\t range = 00300.00 m"))
                         << Text(dlg, IDC_POSITION);
                 },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.DragSlider(IDC_RANGE_SLIDER, 30000)); },
                 [&](HeadlessBackend& ui) {
                     ui.Wait(1000);
                     EXPECT_TRUE(Text(dlg, IDC_POSITION).ends_with("\t\t\t range = 30000.00 m"))
                         << Text(dlg, IDC_POSITION);
                     EXPECT_EQ(ReadBytes(kTrackFile).substr(kRangeAt, kRangeWidth), "30000.00");
                 },
             });
}

TEST_F(PanelTest, ReleaseLeftPendingAcrossTrackingOffAndOnReachesTheNewFile)
{
    UseSteadyReplay({0, 1500, 47.5, -122.25, 90, 100, 120});
    CPanelDlg dlg;
    Run(dlg, {
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
                 [&](HeadlessBackend& ui) { ui.Wait(2000); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_TRACK_PATH)); },
                 [&](HeadlessBackend& ui) { ui.Wait(1000); },
                 // Released after the last tick before tracking goes off.
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.DragSlider(IDC_TILT_SLIDER, 4550)); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.DragSlider(IDC_RANGE_SLIDER, 5000)); },
                 [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_TRACK_PATH)); },
                 [&](HeadlessBackend& ui) {
                     EXPECT_TRUE(dlg.m_bTiltChanged);
                     EXPECT_TRUE(dlg.m_bRangeChanged);
                     // The click writes the new file but does not take up the pending releases.
                     // Until the next tick the sliders show 4550 and 5000 while the file holds the
                     // template's values.
                     EXPECT_TRUE(ui.Click(IDC_TRACK_PATH));
                     const std::string bytes = ReadBytes(kTrackFile);
                     EXPECT_EQ(bytes.substr(kTiltAt, kTiltWidth), "00.00") << "a new file starts from the template";
                     EXPECT_EQ(bytes.substr(kRangeAt, kRangeWidth), "01524.01");
                     EXPECT_EQ(Ctl(dlg, IDC_TILT_SLIDER).pos, 4550) << "the sliders keep their positions";
                 },
                 [&](HeadlessBackend& ui) {
                     // One tick patches the releases into the new file and clears both flags. Had
                     // switching tracking off cleared them, the file would keep the template's
                     // values although the sliders say otherwise.
                     ui.Wait(1000);
                     const std::string bytes = ReadBytes(kTrackFile);
                     EXPECT_EQ(bytes.substr(kTiltAt, kTiltWidth), "45.50");
                     EXPECT_EQ(bytes.substr(kRangeAt, kRangeWidth), "05000.00");
                     EXPECT_FALSE(dlg.m_bTiltChanged);
                     EXPECT_FALSE(dlg.m_bRangeChanged);
                 },
             });
}

// ---- End to end: the live track follows a replayed flight ----

TEST_F(PanelTest, LiveTrackFileFollowsEveryPollingTick)
{
    // A new row every 2 s, crossing the equator and the prime meridian, with the heading turning
    // through north.
    std::vector<ReplayLine> rows;
    // The headings all end in .5, so a rounded heading would differ from a truncated one: row 1
    // has 337.5, which must arrive as 337. Row 2 has passed north, 374.5 - 360 = 14.5.
    for (int i = 0; i < 20; ++i)
        rows.push_back({2.0 * i, 2000.0 + 37 * i, -10.0 + 1.37 * i, 3.0 - 0.41 * i, std::fmod(300.5 + 37.0 * i, 360.0),
                        50, 150});
    UseReplay(rows);
    CPanelDlg dlg;
    // Checked before the panel is run: the session is already open once the dialog is constructed.
    // Without a connection the samples would never match the rows, so the test stops here with the
    // first diagnostic.
    ASSERT_TRUE(dlg.m_simLink.m_bConnected) << (m_diagnostics.empty() ? "" : m_diagnostics.front());
    // The distinct samples met while tracking; a sample seen again on a second tick does not count
    // twice.
    std::set<std::tuple<std::int32_t, float, std::int32_t, float, std::int32_t>> seen;

    // Makes one step that lets a single tick pass and then compares the file with the sample,
    // given the tilt and range texts expected at that point of the script.
    auto checkTick = [&](const char* tilt, const char* range) {
        // Tilt and range are captured by value because they are parameters of the outer lambda and
        // are gone when the step runs. The dialog, the rows and the set live in the test body
        // until the run is over, so references to them are fine.
        return [&, tilt, range](HeadlessBackend& ui) {
            ui.Wait(1000);
            SCOPED_TRACE("at " + std::to_string(m_clock.NowMs()) + " ms");
            const AircraftSample& s = dlg.m_sample;
            seen.emplace(s.latDeg, s.latMin, s.lonDeg, s.lonMin, s.heading);
            // The sample is one of the replayed rows.
            bool bFromReplay = false;
            // Degrees are compared with a tolerance of 1e-5 because the sample holds its minutes
            // as a float. The heading has to match exactly, as the truncated value of the row.
            for (const ReplayLine& r : rows)
                bFromReplay |= std::fabs(DecimalDegrees(s.latDeg, s.latMin) - r.latitudeDeg) < 1e-5 &&
                               std::fabs(DecimalDegrees(s.lonDeg, s.lonMin) - r.longitudeDeg) < 1e-5 &&
                               s.heading == static_cast<std::int32_t>(r.headingDeg);
            EXPECT_TRUE(bFromReplay);
            const std::string actual = ReadBytes(kTrackFile);
            // The patched file must equal a file newly written from the same sample, apart from
            // tilt and range, so a field left over from an earlier tick shows up here.
            const std::string expected = FreshTrackFileBytes(s);
            ASSERT_EQ(actual.size(), 736u);
            EXPECT_TRUE(WithoutTiltAndRange(actual) == WithoutTiltAndRange(expected))
                << FirstDifference(WithoutTiltAndRange(actual), WithoutTiltAndRange(expected));
            // The masked comparison does not cover these two fields, so they are checked against
            // the values of the last release.
            EXPECT_EQ(actual.substr(kTiltAt, kTiltWidth), tilt);
            EXPECT_EQ(actual.substr(kRangeAt, kRangeWidth), range);
        };
    };

    std::vector<PanelStep> steps = {
        [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_LOOP)); },
        [&](HeadlessBackend& ui) { ui.Wait(2000); },
        [&](HeadlessBackend& ui) { EXPECT_TRUE(ui.Click(IDC_TRACK_PATH)); },
    };
    // Before any release the ticks have to leave the template's tilt and range in place.
    for (int tick = 0; tick < 6; ++tick)
        steps.push_back(checkTick("00.00", "01524.01"));
    // No tick comes between the two releases and the next check, so a single tick has to write
    // both. Position 2575 gives 25.75, and 12345 gives 12345.00.
    steps.push_back([&](HeadlessBackend& ui) { EXPECT_TRUE(ui.DragSlider(IDC_TILT_SLIDER, 2575)); });
    steps.push_back([&](HeadlessBackend& ui) { EXPECT_TRUE(ui.DragSlider(IDC_RANGE_SLIDER, 12345)); });
    for (int tick = 0; tick < 8; ++tick)
        steps.push_back(checkTick("25.75", "12345.00"));
    Run(dlg, steps);
    // Guards against a replay that stands still, with which the comparisons above would pass
    // trivially. The 14 checked ticks are 1 s apart and the rows 2 s, so about seven different
    // samples are met.
    EXPECT_GE(seen.size(), 6u) << "the flight moved while tracked";
}
