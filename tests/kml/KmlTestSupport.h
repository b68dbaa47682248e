// Shared fixture and helpers of the KML tests: a fresh working directory per test (the documents
// write to the working directory), and whole-file reads that keep every byte.
#pragma once

#include "simlink/Records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Runs each test in a new, empty temporary directory and returns to the old one afterwards.
class KmlDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        m_oldDir = fs::current_path();
        std::random_device rd;
        for (int attempt = 0; attempt < 100 && m_dir.empty(); ++attempt) {
            fs::path candidate = fs::temp_directory_path() /
                                 ("vantrel_kml_" + std::to_string(rd()) + "_" + std::to_string(attempt));
            std::error_code ec;
            if (fs::create_directory(candidate, ec))
                m_dir = candidate;
        }
        ASSERT_FALSE(m_dir.empty()) << "no temporary directory";
        fs::current_path(m_dir);
    }

    void TearDown() override
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::current_path(m_oldDir, ec);
        if (!m_dir.empty()) {
            // Restore permissions a test may have taken away, so the tree can be removed.
            fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(m_dir, ec);
        }
    }

    std::filesystem::path m_oldDir;
    std::filesystem::path m_dir;
};

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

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
