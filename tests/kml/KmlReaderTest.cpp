// Reads the written files with a real KML reader, GDAL's ogrinfo, through both of its KML
// drivers (LIBKML, built on Google's KML library, and GDAL's own KML driver), and checks the
// coordinates it finds against the fix. Skipped when ogrinfo is not installed.
#include "kml/NetworkLink.h"
#include "kml/PathDocument.h"
#include "kml/PositionDocument.h"
#include "kml/TrackDocument.h"

#include "KmlTestSupport.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Vertex {
    double x;
    double y;
    double z;
};

struct Driver {
    const char* name;
    const char* skip;  // the other driver, skipped so that this one reads the file
};

const Driver kDrivers[] = {{"LIBKML", "KML"}, {"KML", "LIBKML"}};

// ogrinfo's whole report on file, read by driver; empty when it could not be run.
std::string RunOgrinfo(const Driver& driver, const std::string& file)
{
    const std::string command = std::string("ogrinfo --config OGR_SKIP ") + driver.skip + " -ro -al " + file +
                                " > ogrinfo.txt 2>&1";
    if (std::system(command.c_str()) != 0)
        return "ogrinfo failed: " + ReadBytes("ogrinfo.txt");
    return ReadBytes("ogrinfo.txt");
}

bool OgrinfoAvailable()
{
    return std::system("ogrinfo --version > ogrinfo_version.txt 2>&1") == 0;
}

// The vertices of the one geometry of the given WKT kind ("POINT Z", "LINESTRING Z") in the
// report, in order; fails the test when there is not exactly one.
std::vector<Vertex> Geometry(const std::string& report, const std::string& kind)
{
    std::vector<Vertex> vertices;
    const std::string open = kind + " (";
    std::size_t start = report.find(open);
    if (start == std::string::npos) {
        ADD_FAILURE() << "no " << kind << " in:\n" << report;
        return vertices;
    }
    EXPECT_EQ(report.find(open, start + 1), std::string::npos) << "more than one " << kind;
    start += open.size();
    std::size_t end = report.find(')', start);
    if (end == std::string::npos) {
        ADD_FAILURE() << "unterminated " << kind;
        return vertices;
    }
    const char* p = report.data() + start;
    const char* last = report.data() + end;
    while (p < last) {
        Vertex v{};
        double* parts[] = {&v.x, &v.y, &v.z};
        for (double* part : parts) {
            while (p < last && (*p == ' ' || *p == ','))
                ++p;
            auto [next, ec] = std::from_chars(p, last, *part);
            if (ec != std::errc()) {
                ADD_FAILURE() << "unreadable vertex in " << report.substr(start, end - start);
                return vertices;
            }
            p = next;
        }
        vertices.push_back(v);
        while (p < last && *p == ' ')
            ++p;
        if (p < last && *p == ',')
            ++p;
    }
    return vertices;
}

// Five decimals in the file: within half of the last digit, and a little for the reader.
void ExpectVertex(const Vertex& v, double lon, double lat, double z)
{
    EXPECT_NEAR(v.x, lon, 0.6e-5);
    EXPECT_NEAR(v.y, lat, 0.6e-5);
    EXPECT_DOUBLE_EQ(v.z, z);
}

class KmlReaderTest : public KmlDirTest {
protected:
    void SetUp() override
    {
        KmlDirTest::SetUp();
        if (!OgrinfoAvailable())
            GTEST_SKIP() << "ogrinfo (Debian package gdal-bin) is not installed; the files were not read "
                            "by a KML reader";
    }
};

}  // namespace

TEST_F(KmlReaderTest, SnapshotPlacemarkPoint)
{
    const PositionFix fix = MakeFix(-33.856789, 151.215432, 1500.0, 312.0, 45, 100.0);
    {
        CPositionDocument doc("test_", fix);
        doc.Write();
    }
    for (const Driver& driver : kDrivers) {
        SCOPED_TRACE(driver.name);
        const std::string report = RunOgrinfo(driver, "test_.kml");
        EXPECT_NE(report.find(std::string("using driver `") + driver.name + "' successful"), std::string::npos)
            << report;
        EXPECT_NE(report.find("Feature Count: 1"), std::string::npos) << report;
        const std::vector<Vertex> points = Geometry(report, "POINT Z");
        ASSERT_EQ(points.size(), 1u);
        ExpectVertex(points[0], fix.lon, fix.lat, fix.aglFt);
    }
}

TEST_F(KmlReaderTest, LiveTrackPlacemarkPoint)
{
    const PositionFix fix = MakeFix(47.451234, -122.375123, 1200.0, 767.0, 273, 168.8);
    {
        CTrackDocument doc("test_track_path", fix);
        doc.Write();
    }
    for (const Driver& driver : kDrivers) {
        SCOPED_TRACE(driver.name);
        const std::string report = RunOgrinfo(driver, "test_track_path.kml");
        EXPECT_NE(report.find(std::string("using driver `") + driver.name + "' successful"), std::string::npos)
            << report;
        EXPECT_NE(report.find("Feature Count: 1"), std::string::npos) << report;
        const std::vector<Vertex> points = Geometry(report, "POINT Z");
        ASSERT_EQ(points.size(), 1u);
        ExpectVertex(points[0], fix.lon, fix.lat, 0.0);
    }
}

TEST_F(KmlReaderTest, PathVertices)
{
    const std::vector<PositionFix> fixes = {
        MakeFix(47.5, -122.25, 1200.0, 767.0, 90, 168.8),
        MakeFix(47.612345, -122.187654, 2500.0, 1980.0, 91, 168.8),
        MakeFix(-0.25, -0.75, 300.0, 5.0, 180, 50.0),
        MakeFix(-33.9, 151.2, 40.0, 0.0, 270, 0.0),
    };
    {
        CPathDocument doc("test_path");
        for (const PositionFix& fix : fixes)
            doc.AddPoint(fix);
        doc.Write();
    }
    for (const Driver& driver : kDrivers) {
        SCOPED_TRACE(driver.name);
        const std::string report = RunOgrinfo(driver, "test_path.kml");
        EXPECT_NE(report.find(std::string("using driver `") + driver.name + "' successful"), std::string::npos)
            << report;
        EXPECT_NE(report.find("Feature Count: 1"), std::string::npos) << report;
        const std::vector<Vertex> vertices = Geometry(report, "LINESTRING Z");
        ASSERT_EQ(vertices.size(), fixes.size());
        for (std::size_t i = 0; i < fixes.size(); ++i) {
            SCOPED_TRACE(i);
            ExpectVertex(vertices[i], fixes[i].lon, fixes[i].lat, fixes[i].aglFt);
        }
    }
}

// The globe loader opens in both readers: LIBKML takes a file only with a container at its root.
// The live file's folder has a non-ASCII name, which the link carries as UTF-8 percent escapes.
TEST_F(KmlReaderTest, GlobeLoaderOpensInBothReaders)
{
    const std::string track = (m_dir / "vols d\xC3\xA9mo" / "test_track_path.kml").generic_string();
    std::string error;
    ASSERT_TRUE(WriteNetworkLinkFile("follow.kml", track, error)) << error;
    EXPECT_NE(ReadBytes("follow.kml").find("/vols%20d%C3%A9mo/test_track_path.kml</href>"), std::string::npos);
    for (const Driver& driver : kDrivers) {
        SCOPED_TRACE(driver.name);
        const std::string report = RunOgrinfo(driver, "follow.kml");
        EXPECT_NE(report.find(std::string("using driver `") + driver.name + "' successful"), std::string::npos)
            << report;
    }
}
