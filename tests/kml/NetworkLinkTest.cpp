// Tests of the globe loader: the file URL built from an absolute path, Windows drive paths and
// POSIX paths alike on every platform, and where the loader document puts it.
#include "kml/NetworkLink.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct FileUrlCase {
    const char* name;
    std::string path;
    std::string url;
};

// Failures and test lists show the row by its name.
void PrintTo(const FileUrlCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileUrlTable : public ::testing::TestWithParam<FileUrlCase> {};

TEST_P(FileUrlTable, AbsolutePathBecomesAFileUrl)
{
    const FileUrlCase& c = GetParam();
    EXPECT_EQ(FileUrlFromPath(c.path), c.url);
}

INSTANTIATE_TEST_SUITE_P(
    NetworkLink, FileUrlTable,
    ::testing::Values(
        FileUrlCase{"posix", "/home/ann/flights/test_track_path.kml", "file:///home/ann/flights/test_track_path.kml"},
        FileUrlCase{"posix_root", "/", "file:///"},
        FileUrlCase{"windows_drive", "C:\\Users\\ann\\test_track_path.kml", "file:///C:/Users/ann/test_track_path.kml"},
        FileUrlCase{"windows_forward_slashes", "D:/flights/test_track_path.kml", "file:///D:/flights/test_track_path.kml"},
        FileUrlCase{"windows_blank_in_folder", "C:\\Program Files\\Vantrel\\t.kml",
                    "file:///C:/Program%20Files/Vantrel/t.kml"},
        // Bytes outside the safe set, UTF-8 ones too, are escaped one by one in upper-case hex;
        // none of XML's special characters is left for the href to escape.
        FileUrlCase{"utf8_bytes", "C:\\Users\\Zo\xC3\xAB\\t.kml", "file:///C:/Users/Zo%C3%AB/t.kml"},
        FileUrlCase{"xml_and_url_specials", "/tmp/a&b<c>'d\"#e%f?g",
                    "file:///tmp/a%26b%3Cc%3E%27d%22%23e%25f%3Fg"},
        FileUrlCase{"kept_as_they_are", "/tmp/A-z_0.9~x", "file:///tmp/A-z_0.9~x"}),
    [](const ::testing::TestParamInfo<FileUrlCase>& info) { return info.param.name; });

TEST(NetworkLink, DocumentLinksTheTrackFileByItsUrl)
{
    const std::string text = NetworkLinkDocument("C:\\Users\\ann\\test_track_path.kml");
    EXPECT_NE(text.find("\r\n        <href>file:///C:/Users/ann/test_track_path.kml</href>\r\n"), std::string::npos)
        << text;
}

}  // namespace
