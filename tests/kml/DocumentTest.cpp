// Tests of the KML documents: every byte of the three kinds against golden files transcribed
// from the file layouts, the fixed-width fields of the live-track file, and the file handling.
#include "kml/KmlDocument.h"
#include "kml/PathDocument.h"
#include "kml/PositionDocument.h"
#include "kml/TrackDocument.h"

#include "KmlTestSupport.h"

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Heading and speed are set to values that would show if they were written anywhere, and the
// altitude differs from the height above ground.
const PositionFix kSnapshotFix = MakeFix(47.5, -122.25, 1200.0, 767.0, 273, 168.8);
const PositionFix kTrackFix = MakeFix(47.451234, -122.375123, 1200.0, 767.0, 273, 168.8);
const std::vector<PositionFix> kPathPoints = {
    MakeFix(47.5, -122.25, 1200.0, 767.0, 90, 168.8),
    MakeFix(47.51, -122.26, 300.0, 5.0, 91, 168.8),
    MakeFix(-33.9, -0.5, 0.0, 0.0, 0, 0.0),
};

void WriteSnapshot(const PositionFix& fix)
{
    CPositionDocument doc("test_", fix);
    doc.Write();
}

// Through the base, as the "Track Path" command does.
void WriteTrack(const PositionFix& fix)
{
    std::unique_ptr<CKmlDocument> doc = std::make_unique<CTrackDocument>("test_track_path", fix);
    doc->Write();
}

// An empty list makes no AddPoint call, so the file then holds only the header and footer lines.
// The document is destroyed on return, before the caller reads the file.
void WritePath(const std::vector<PositionFix>& points)
{
    CPathDocument doc("test_path");
    for (const PositionFix& fix : points)
        doc.AddPoint(fix);
    doc.Write();
}

// One document to write and what must come of it: golden is a name in the golden directory, file
// the name the document gives itself in the working directory, and lineCount the number of CR LF
// lines.
struct GoldenCase {
    const char* name;
    const char* golden;
    const char* file;
    std::size_t lineCount;
    std::function<void()> write;
};

// The two path cases write the same file, so the second must fully replace the first. Their line
// counts differ by one line per point: 38 without points, 41 with three.
const std::vector<GoldenCase>& GoldenCases()
{
    static const std::vector<GoldenCase> cases = {
        {"snapshot", "position.kml", "test_.kml", 26, [] { WriteSnapshot(kSnapshotFix); }},
        {"live_track", "track.kml", "test_track_path.kml", 31, [] { WriteTrack(kTrackFix); }},
        {"path_three_points", "path.kml", "test_path.kml", 41, [] { WritePath(kPathPoints); }},
        {"path_no_point", "path_empty.kml", "test_path.kml", 38, [] { WritePath({}); }},
    };
    return cases;
}

// Writes each case and compares the whole file. An ASSERT in here leaves only this function, not
// the calling test, so a caller can still clean up after it.
void ExpectAllGoldenFiles()
{
    for (const GoldenCase& c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        c.write();
        // The golden file is checked for content first, because an empty one would compare equal
        // to an output that is empty too.
        const std::string golden = Golden(c.golden);
        ASSERT_FALSE(golden.empty()) << "golden file " << c.golden << " missing";
        const std::string bytes = ReadBytes(c.file);
        EXPECT_EQ(bytes, golden);
        const std::vector<std::string> lines = SplitCrLf(bytes);
        EXPECT_EQ(lines.size(), c.lineCount);
        // The total must be the text of the lines plus two bytes for each line end, so nothing
        // else is in the file. The snapshot, for example, has 739 bytes in 26 lines: 687
        // characters and 52 bytes of CR LF.
        std::size_t chars = std::accumulate(lines.begin(), lines.end(), std::size_t{0},
                                            [](std::size_t n, const std::string& l) { return n + l.size(); });
        EXPECT_EQ(bytes.size(), chars + 2 * lines.size());
    }
}

// The seven patchable fields of the live-track file, at their byte positions.
struct TrackFields {
    const char* placemarkLon;  // 387
    const char* placemarkLat;  // 398
    const char* heading;       // 556
};

// Checks each field and the fixed text right beside it, so a field that is one character too wide
// or too narrow shows. Longitude and latitude each stand in the file twice, the placemark's at 387
// and 398 and the camera's at 484 and 521, and both copies must agree.
void ExpectTrackFields(const std::string& bytes, const TrackFields& f)
{
    // The size is asserted first because substr throws when its start lies beyond the end of the
    // string. The last check fits it: 728 plus the 8 bytes of the closing line is 736.
    ASSERT_EQ(bytes.size(), 736u);
    EXPECT_EQ(bytes.substr(387, 10), f.placemarkLon);
    EXPECT_EQ(bytes.substr(397, 1), ",");
    EXPECT_EQ(bytes.substr(398, 10), f.placemarkLat);
    EXPECT_EQ(bytes.substr(484, 10), f.placemarkLon);
    EXPECT_EQ(bytes.substr(521, 10), f.placemarkLat);
    EXPECT_EQ(bytes.substr(556, 3), f.heading);
    EXPECT_EQ(bytes.substr(559, 3), ".00");
    // Tilt and range do not come from the fix: a newly written document has these same two texts
    // whatever the row.
    EXPECT_EQ(bytes.substr(583, 5), "00.00");
    EXPECT_EQ(bytes.substr(607, 8), "01524.01");
    EXPECT_EQ(bytes.substr(728), "</kml>\r\n");
}

}  // namespace

using DocumentTest = KmlDirTest;

TEST_F(DocumentTest, EveryKindMatchesItsGoldenFileByteForByte)
{
    ExpectAllGoldenFiles();
}

// Number formatting in the C library follows the locale, so a document written with a plain printf
// would get "47,50000" here, and the comma would also break the coordinate list apart.
TEST_F(DocumentTest, DecimalCommaLocaleChangesNoByte)
{
    // Copied into a string because a later setlocale call may overwrite the buffer the returned
    // pointer leads to. If neither German name is accepted, the locale is unchanged and the skip
    // needs no restore.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    // The glibc name, then the Windows one.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale(LC_ALL, "German_Germany.1252") == nullptr)
        GTEST_SKIP() << "no German locale (de_DE.UTF-8, German_Germany.1252) is installed (Debian package locales-all)";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5") << "the locale does not use a decimal comma, so this test shows nothing";
    ExpectAllGoldenFiles();
    // Reached even when a golden comparison fails, since the checks above do not end this test.
    // Without it the tests that follow in the same process would run with the decimal comma.
    std::setlocale(LC_ALL, saved.c_str());
}

// Pins single lines by index, counted from 0. The two heights must not be mixed up: the
// description shows the altitude, 1200.0, while the coordinates end in the height above ground,
// 767, without decimals and after longitude and latitude in that order.
TEST_F(DocumentTest, SnapshotExampleLines)
{
    WriteSnapshot(kSnapshotFix);
    const std::string bytes = ReadBytes("test_.kml");
    EXPECT_EQ(bytes.size(), 739u);
    const std::vector<std::string> lines = SplitCrLf(bytes);
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[1], "<kml xmlns=\"http://earth.google.com/kml/2.0\">");
    EXPECT_EQ(lines[1].size(), 45u);
    EXPECT_EQ(lines[5], "    Alt : 1200.0 ft</description>");
    EXPECT_EQ(lines[9], "\t     <labelColor>ff00ffff</labelColor>");
    EXPECT_EQ(lines[22], "      <coordinates>-122.25000,47.50000,767</coordinates>");
}

// The rounding row shows that values are rounded, not cut, and keep their sign: 179.999996 becomes
// 180.00000, -0.000004 becomes -0.00000 with its minus, and a height of 0.4 becomes 0.
TEST_F(DocumentTest, SnapshotFormattedLines)
{
    struct Row {
        const char* name;
        PositionFix fix;
        const char* altLine;
        const char* coordLine;
    };
    const Row rows[] = {
        {"below_ground_carries_5", MakeFix(47.5, -122.25, 300.0, 5.0, 0, 0.0),
         "    Alt : 300.0 ft</description>", "      <coordinates>-122.25000,47.50000,5</coordinates>"},
        {"all_zero", MakeFix(0.0, 0.0, 0.0, 0.0, 0, 0.0), "    Alt : 0.0 ft</description>",
         "      <coordinates>0.00000,0.00000,0</coordinates>"},
        {"rounding_and_signs", MakeFix(-0.000004, 179.999996, -12.0, 0.4, 0, 0.0),
         "    Alt : -12.0 ft</description>", "      <coordinates>180.00000,-0.00000,0</coordinates>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteSnapshot(row.fix);
        const std::vector<std::string> lines = SplitCrLf(ReadBytes("test_.kml"));
        ASSERT_EQ(lines.size(), 26u);
        EXPECT_EQ(lines[5], row.altLine);
        EXPECT_EQ(lines[22], row.coordLine);
    }
}

// Later patches overwrite the fields in place, so every value must fill its width exactly. A
// coordinate takes 10 characters, zero-padded with the minus inside the width: 47.5 gives
// "0047.50000" and -33.9 gives "-033.90000". A heading takes 3, so 7 gives "007".
TEST_F(DocumentTest, TrackFieldsHaveFixedWidths)
{
    struct Row {
        const char* name;
        PositionFix fix;
        TrackFields fields;
    };
    const Row rows[] = {
        {"example", kTrackFix, {"-122.37512", "0047.45123", "273"}},
        {"southern_latitude", MakeFix(-33.9, 151.2, 0, 0, 90, 0), {"0151.20000", "-033.90000", "090"}},
        {"heading_7", MakeFix(47.5, -122.25, 0, 0, 7, 0), {"-122.25000", "0047.50000", "007"}},
        {"all_zero", MakeFix(0, 0, 0, 0, 0, 0), {"0000.00000", "0000.00000", "000"}},
        {"extremes_negative", MakeFix(-90, -180, 0, 0, 359, 0), {"-180.00000", "-090.00000", "359"}},
        {"extremes_positive", MakeFix(90, 180, 0, 0, 0, 0), {"0180.00000", "0090.00000", "000"}},
        {"just_west_of_zero", MakeFix(-0.000001, -0.5, 0, 0, 0, 0), {"-000.50000", "-000.00000", "000"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteTrack(row.fix);
        const std::string bytes = ReadBytes("test_track_path.kml");
        ExpectTrackFields(bytes, row.fields);
        // Everything else is the template: the golden file with this row's fields put in.
        std::string expected = Golden("track.kml");
        ASSERT_EQ(expected.size(), 736u);
        // Each replacement is as long as the text it replaces, so the later positions stay right
        // and the size stays 736.
        for (std::size_t pos : {387u, 484u})
            expected.replace(pos, 10, row.fields.placemarkLon);
        for (std::size_t pos : {398u, 521u})
            expected.replace(pos, 10, row.fields.placemarkLat);
        expected.replace(556, 3, row.fields.heading);
        // The rows differ from the golden file's fix in altitude, height and speed too, so
        // equality here also shows that none of those is written to the live-track file.
        EXPECT_EQ(bytes, expected);
    }
}

// Point lines start at index 33, and each pushes the closing tag down by one. The second, empty
// path goes to the same file and must leave nothing of the first.
TEST_F(DocumentTest, PathPointLinesSitBetweenHeaderAndFooter)
{
    WritePath({kPathPoints[0]});
    const std::vector<std::string> lines = SplitCrLf(ReadBytes("test_path.kml"));
    ASSERT_EQ(lines.size(), 39u);
    EXPECT_EQ(lines[32], "      <coordinates>");
    EXPECT_EQ(lines[33], "      -122.25000,47.50000,767");
    EXPECT_EQ(lines[34], "      </coordinates>");

    WritePath({});
    const std::vector<std::string> empty = SplitCrLf(ReadBytes("test_path.kml"));
    ASSERT_EQ(empty.size(), 38u);
    EXPECT_EQ(empty[32], "      <coordinates>");
    EXPECT_EQ(empty[33], "      </coordinates>");
    EXPECT_EQ(empty[20], "    Recorded with Vantrel");
}

// In fixed notation 1e300 has 301 digits before the point. The line is cut at 127 characters, what
// a 128-byte buffer holds beside its terminator, and loses its closing tag, but it still gets its
// CR LF, so the line count and the lines after it stay as usual.
TEST_F(DocumentTest, ValueTooLongForTheLineBufferIsCutNotOverflowed)
{
    const PositionFix huge = MakeFix(1e300, -1e300, 1e300, 1e300, 0, 0);
    WriteSnapshot(huge);
    std::vector<std::string> lines = SplitCrLf(ReadBytes("test_.kml"));
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[5].size(), 127u);
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    EXPECT_EQ(lines[5].rfind("    Alt : 1000000", 0), 0u);
    EXPECT_EQ(lines[22].size(), 127u);
    // The 19 characters before the number leave room for 108 of the longitude, so the latitude,
    // the height and the closing tag are all cut away.
    EXPECT_EQ(lines[22].rfind("      <coordinates>-1000000", 0), 0u);
    EXPECT_EQ(lines[25], "</kml>");

    WritePath({huge});
    lines = SplitCrLf(ReadBytes("test_path.kml"));
    ASSERT_EQ(lines.size(), 39u);
    EXPECT_EQ(lines[33].size(), 127u);
    EXPECT_EQ(lines[34], "      </coordinates>");
}

namespace {

// One document of each kind on a base name, created and, if asked, written.
struct KindCase {
    const char* name;
    const char* baseName;
    // Creates the document but does not write it, so a test can look at what construction alone
    // does to the file.
    std::function<std::unique_ptr<CKmlDocument>(const std::string&)> make;
};

// The snapshot must stay first: a test below takes front() and gives it the snapshot's base name.
// The path gets one point, so an empty path file shows that nothing was written rather than that
// there was nothing to write.
const std::vector<KindCase>& Kinds()
{
    static const std::vector<KindCase> kinds = {
        {"snapshot", "test_",
         [](const std::string& b) { return std::make_unique<CPositionDocument>(b, kSnapshotFix); }},
        {"live_track", "test_track_path",
         [](const std::string& b) { return std::make_unique<CTrackDocument>(b, kTrackFix); }},
        {"path", "test_path",
         [](const std::string& b) {
             auto doc = std::make_unique<CPathDocument>(b);
             doc->AddPoint(kPathPoints[0]);
             return doc;
         }},
    };
    return kinds;
}

}  // namespace

TEST_F(DocumentTest, OnlyThePathEmptiesItsFileAtOnceAndDeletingWithoutWriteLeavesTheFileAsItWas)
{
    for (const KindCase& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        const std::string file = std::string(kind.baseName) + ".kml";
        const std::string older = "an older file\r\n";
        WriteBytes(file, older);
        // The path is told apart by its name in Kinds(), so renaming that entry would silently
        // change what is expected here.
        const bool bEmpties = std::string(kind.name) == "path";
        {
            std::unique_ptr<CKmlDocument> doc = kind.make(kind.baseName);
            EXPECT_TRUE(doc->IsReady());
            EXPECT_EQ(doc->FileName(), file);
            EXPECT_EQ(ReadBytes(file), bEmpties ? "" : older) << "\"Save Path\" empties the path file at once";
        }
        // Checked again after the document is destroyed: the destructor neither writes the path's
        // collected point nor brings the older content back.
        EXPECT_EQ(ReadBytes(file), bEmpties ? "" : older);
    }
}

// Each kind fails in two ways: its folder does not exist, or a directory already has the file's
// name. IsReady stays true in both, even for the path, which touches its file on construction;
// only Write reports the failure.
TEST_F(DocumentTest, FileThatCannotBeReplacedIsLeftAloneAndTheReasonTold)
{
    fs::create_directory("test_.kml");
    fs::create_directory("test_track_path.kml");
    fs::create_directory("test_path.kml");
    for (const KindCase& kind : Kinds()) {
        for (const std::string& base : {std::string("no_such_dir/") + kind.baseName, std::string(kind.baseName)}) {
            SCOPED_TRACE(std::string(kind.name) + " at " + base);
            std::unique_ptr<CKmlDocument> doc = kind.make(base);
            EXPECT_TRUE(doc->IsReady());
            EXPECT_FALSE(doc->Write());
            EXPECT_FALSE(doc->LastError().empty());
            doc.reset();
        }
    }
    EXPECT_FALSE(fs::exists("no_such_dir"));
    for (const char* dir : {"test_.kml", "test_track_path.kml", "test_path.kml"}) {
        EXPECT_TRUE(fs::is_directory(dir)) << dir;
        EXPECT_TRUE(fs::is_empty(dir)) << dir;
    }
    std::unique_ptr<CKmlDocument> doc = Kinds().front().make("test_");
    doc->Write();
    EXPECT_NE(doc->LastError().find("folder"), std::string::npos) << doc->LastError();
    // The three entries are the directories made at the start, so a temporary file left beside
    // them would be a fourth.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 3)
        << "no temporary file is left behind";
}

namespace {

// A document kind of the test's own, to show the base's line handling on odd lines.
class CLinesDocument : public CKmlDocument {
public:
    CLinesDocument(std::string baseName, std::vector<std::string> lines)
        : CKmlDocument(std::move(baseName))
        , m_extra(std::move(lines))
    {
    }
    // Adds no header or footer of its own, so the file must hold exactly the given lines and
    // whatever the base puts around each.
    bool Write() override
    {
        if (!m_bReady)
            return false;
        for (const std::string& line : m_extra)
            AddLine(line);
        return WriteWhole();
    }

private:
    std::vector<std::string> m_extra;
};

}  // namespace

// An empty line still gets its line end, and so does the last one, which makes 2 + 5 + 6 = 13
// bytes. With no lines at all the file is still created, with 0 bytes.
TEST_F(DocumentTest, BaseWritesEachLineWithCrLfAndKeepsTabs)
{
    {
        CLinesDocument doc("lines", {"", "\tx\t", "last"});
        doc.Write();
    }
    EXPECT_EQ(ReadBytes("lines.kml"), std::string("\r\n\tx\t\r\nlast\r\n"));
    {
        CLinesDocument doc("nothing", {});
        doc.Write();
    }
    EXPECT_TRUE(fs::exists("nothing.kml"));
    EXPECT_EQ(fs::file_size("nothing.kml"), 0u);
}
