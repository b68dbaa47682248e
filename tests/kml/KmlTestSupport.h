// Shared fixture and helpers of the KML tests: a fresh working directory per test (the documents
// write to the working directory), and whole-file reads that keep every byte.
#pragma once

#include "simlink/Records.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Runs each test in a new, empty temporary directory and returns to the old one afterwards.
class KmlDirTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_workDir.Path().empty()) << "no temporary directory"; }

    testfiles::CTempWorkingDir m_workDir{"vantrel_kml"};
    const std::filesystem::path& m_dir = m_workDir.Path();
};

using testfiles::ReadBytes;
using testfiles::WriteBytes;

// The golden file of that name from tests/kml/golden.
inline std::string Golden(const std::string& name)
{
    return ReadBytes(std::filesystem::path(VANTREL_KML_GOLDEN_DIR) / name);
}

// Splits a file on CR LF. Fails the test when a CR or LF stands alone or when anything follows
// the last CR LF; lines come back without their ends.
inline std::vector<std::string> SplitCrLf(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "bytes after the last CR LF: \"" << bytes.substr(start) << "\"";
            break;
        }
        std::string line = bytes.substr(start, end - start);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "lone CR or LF in \"" << line << "\"";
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

inline PositionFix MakeFix(double lat, double lon, double altFt, double aglFt, std::int32_t heading,
                           double speedFps)
{
    PositionFix fix{};
    fix.lat = lat;
    fix.lon = lon;
    fix.altFt = altFt;
    fix.aglFt = aglFt;
    fix.heading = heading;
    fix.speedFps = speedFps;
    return fix;
}
