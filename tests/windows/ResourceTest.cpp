// Tests of the program's Windows resources: the .ico writer read back pixel by pixel, and on
// Windows the program file's version information, string 101 and icon group 128 as Windows reads
// them, against res/.
#include "res/IconFile.h"
#include "res/Resource.h"
#include "res/Version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "tests/windows/ExeResources.h"

#include <filesystem>
#endif

namespace {

// Reads a little-endian number of size bytes, at most 4, from its highest byte down: 00 00 FF 00
// gives 0xFF0000. at() throws past the end, which fails the test instead of reading stray memory.
std::uint32_t Read(const std::vector<std::uint8_t>& bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | bytes.at(at + static_cast<std::size_t>(i));
    return value;
}

// The palette index (16: transparent) of pixel (x, y), top row 0, of an icon image's bytes.
int PixelOf(const std::vector<std::uint8_t>& image, int width, int height, int x, int y)
{
    // The 40-byte bitmap header and 16 palette entries of 4 bytes: the pixels start at byte 104.
    const std::size_t header = 40 + 16 * 4;
    // Rows are padded to whole 32-bit units. At width 48 a colour row has 192 bits, or 24 bytes,
    // and a mask row rounds 48 bits up to 64, or 8 bytes.
    const std::size_t colourRow = static_cast<std::size_t>((width * 4 + 31) / 32 * 4);
    const std::size_t maskRow = static_cast<std::size_t>((width + 31) / 32 * 4);
    // Bitmap rows are stored bottom up, so y = 0 is the last stored row in both the colours and
    // the mask.
    const std::size_t row = static_cast<std::size_t>(height - 1 - y);
    const std::size_t maskAt = header + colourRow * static_cast<std::size_t>(height) + row * maskRow + static_cast<std::size_t>(x / 8);
    // The mask decides before the colour is looked at. Its highest bit is the leftmost pixel, and
    // 16 can't clash with a palette index, which is 0 to 15.
    if (image.at(maskAt) & (0x80 >> (x % 8)))
        return 16;
    // Two pixels share a byte, the left one in the high half: x = 5 is the low half of byte 2.
    const std::uint8_t pair = image.at(header + row * colourRow + static_cast<std::size_t>(x / 2));
    return x % 2 == 0 ? pair >> 4 : pair & 0x0F;
}

// Checks the writer at two levels: the file's directory against the icon's images, then each
// image's bytes decoded by PixelOf, which works out the layout for itself rather than calling the
// writer's code.
TEST(IconFile, HoldsEveryImageOfIcon128PixelForPixel)
{
    const IconResource* pIcon = FindIconResource(IDI_APPICON);
    ASSERT_NE(pIcon, nullptr);
    ASSERT_EQ(pIcon->images.size(), 4u);
    const std::vector<std::uint8_t> file = IconFileBytes(*pIcon);

    EXPECT_EQ(Read(file, 0, 2), 0u);
    EXPECT_EQ(Read(file, 2, 2), 1u) << "an icon, not a cursor";
    ASSERT_EQ(Read(file, 4, 2), 4u);
    // The order counts too: the file's directory must list the images in the same order as the
    // icon, largest first.
    const int sizes[] = {256, 48, 32, 16};
    for (std::size_t i = 0; i < 4; ++i) {
        const IconImage& image = pIcon->images[i];
        SCOPED_TRACE(std::to_string(image.width) + " by " + std::to_string(image.height));
        ASSERT_EQ(image.width, sizes[i]);
        ASSERT_EQ(image.height, sizes[i]);
        // An .ico directory entry has 16 bytes, not the 14 of a resource's icon group, because it
        // ends in a 4-byte file offset where the group has a 2-byte id. Entry 1 starts at byte 22.
        const std::size_t entry = 6 + 16 * i;
        EXPECT_EQ(Read(file, entry, 1), static_cast<std::uint32_t>(image.width % 256)) << "256 is written as 0";
        EXPECT_EQ(Read(file, entry + 1, 1), static_cast<std::uint32_t>(image.height % 256));
        EXPECT_EQ(Read(file, entry + 2, 1), 16u) << "colours";
        EXPECT_EQ(Read(file, entry + 6, 2), 4u) << "bits per pixel";
        const std::uint32_t size = Read(file, entry + 8, 4), offset = Read(file, entry + 12, 4);
        // Must stop the test when it fails: the iterators below would otherwise run past the end
        // of file.
        ASSERT_LE(std::size_t{offset} + size, file.size());
        const std::vector<std::uint8_t> bytes(file.begin() + offset, file.begin() + offset + size);
        EXPECT_EQ(bytes, IconImageBytes(*pIcon, image));

        EXPECT_EQ(Read(bytes, 0, 4), 40u);
        // The header's height covers the colour rows and the mask rows together, so a 32-pixel
        // image says 64.
        EXPECT_EQ(Read(bytes, 8, 4), static_cast<std::uint32_t>(2 * image.height)) << "colour and mask rows";
        EXPECT_EQ(Read(bytes, 40 + 4 * 9, 4), 0xFF0000u) << "palette entry 9, red, stored blue first";
        // Counted rather than checked one at a time, since the largest image alone could report
        // 65536 failures.
        int mismatches = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (PixelOf(bytes, image.width, image.height, x, y) != image.pixels[y * image.width + x])
                    ++mismatches;
        EXPECT_EQ(mismatches, 0);
    }
    // Each image: header, palette, 4-bit rows and 1-bit mask rows, both padded to 32 bits.
    EXPECT_EQ(file.size(), 6u + 4 * 16 + (40 + 64 + 256 * (128 + 32)) + (40 + 64 + 48 * (24 + 8)) +
                               (40 + 64 + 512 + 128) + (40 + 64 + 128 + 64));
}

#if defined(_WIN32)

// Both programs of the Windows build: the window (GUI subsystem) and its console twin.
struct ProgramCase {
    // Becomes the end of the test's name, so it must be unique and hold nothing but letters and
    // digits.
    const char* name;
    const char* path;
    // The PE header's value: 2 for a GUI program, 3 for a console one.
    int subsystem;
};

// GoogleTest finds this by its argument's type and prints the name; without it, it would dump the
// struct's raw bytes, pointers included.
void PrintTo(const ProgramCase& program, std::ostream* os) { *os << program.name; }

class ProgramResources : public ::testing::TestWithParam<ProgramCase> {};

const ProgramCase kPrograms[] = {
    {"Window", VANTREL_EXE, 2},
    {"ConsoleTwin", VANTREL_CONSOLE_EXE, 3},
};

INSTANTIATE_TEST_SUITE_P(Programs, ProgramResources, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.name); });

// Runs once per program. ReadExeResources gathers what Windows finds in the built file, and each
// part is compared with the constants and tables of res/ that the program itself is built with.
TEST_P(ProgramResources, AreWhatResHolds)
{
    // Five of these, such as Comments and CompanyName, are missing from expected below; they are
    // asked for to show that the program gives them no text.
    const std::vector<std::string> names = {"Comments",         "CompanyName",  "FileDescription", "FileVersion",
                                            "InternalName",     "LegalCopyright", "LegalTrademarks",
                                            "OriginalFilename", "PrivateBuild", "ProductName",
                                            "ProductVersion",   "SpecialBuild"};
    ExeResources res;
    std::string error;
    ASSERT_TRUE(ReadExeResources(std::filesystem::absolute(GetParam().path).string(), names, res, error)) << error;
    EXPECT_EQ(res.subsystem, GetParam().subsystem);

    // The macro expands to the four numbers, separated by commas.
    const std::uint16_t version[4] = {VANTREL_VERSION_NUMBERS};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(res.fileVersion[i], version[i]) << i;
        EXPECT_EQ(res.productVersion[i], version[i]) << i;
    }
    EXPECT_EQ(res.fileOs, 0x4u) << "VOS__WINDOWS32";
    EXPECT_EQ(res.fileType, 0x1u) << "VFT_APP";
    // Exactly one pair, 0x040904B0, which is also the string table ReadVersion looks in.
    EXPECT_EQ(res.translations, std::vector<std::uint32_t>{0x0409u << 16 | 1200u});

    const std::map<std::string, std::string> expected = {
        {"FileDescription", VANTREL_FILE_DESCRIPTION}, {"FileVersion", VANTREL_VERSION_COMMAS},
        {"InternalName", VANTREL_INTERNAL_NAME},       {"LegalCopyright", VANTREL_LEGAL_NOTICE},
        {"OriginalFilename", VANTREL_ORIGINAL_FILENAME}, {"ProductName", VANTREL_PRODUCT_NAME},
        {"ProductVersion", VANTREL_VERSION_COMMAS},
    };
    for (const std::string& name : names) {
        // A name the reader didn't find gives an empty string here, so an absent entry and an
        // empty one both pass for the unexpected names.
        auto want = expected.find(name);
        EXPECT_EQ(res.strings[name], want == expected.end() ? std::string() : want->second) << name;
    }
    // The comparisons above use the same macro that names the version, so this literal pins down
    // its form, with a space after each comma.
    EXPECT_EQ(std::string(VANTREL_VERSION_COMMAS), "1, 0, 0, 1");

    std::string about;
    ASSERT_TRUE(FindStringResource(IDS_ABOUT, about));
    EXPECT_EQ(res.string101, about);

    const IconResource* pIcon = FindIconResource(IDI_APPICON);
    ASSERT_NE(pIcon, nullptr);
    // Stops on a difference, because the loop uses one index for both lists.
    ASSERT_EQ(res.icon128.size(), pIcon->images.size());
    for (std::size_t i = 0; i < res.icon128.size(); ++i) {
        const ExeIconImage& got = res.icon128[i];
        SCOPED_TRACE(std::to_string(got.width) + " by " + std::to_string(got.height));
        EXPECT_EQ(got.width, pIcon->images[i].width);
        EXPECT_EQ(got.height, pIcon->images[i].height);
        EXPECT_EQ(got.colours, 16);
        EXPECT_EQ(got.bitCount, 4);
        // The resource holds the same image bytes as the .ico file; just the directory around them
        // differs.
        EXPECT_EQ(got.bytes, IconImageBytes(*pIcon, pIcon->images[i]));
        EXPECT_TRUE(got.bDecodes);
    }
    // Checked first because a negative index cast to size_t would reach far outside icon128.
    ASSERT_GE(res.smallIconIndex, 0);
    EXPECT_EQ(res.icon128[static_cast<std::size_t>(res.smallIconIndex)].width, 16) << "Windows' pick for a small icon";

    // Themed controls and per-monitor DPI awareness.
    EXPECT_NE(res.manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos)
        << res.manifest;
    // The leading > ties the match to the start of an element's text, so PerMonitorV2 has to come
    // first in its list.
    EXPECT_NE(res.manifest.find(">PerMonitorV2"), std::string::npos) << res.manifest;
}

#endif  // _WIN32

}  // namespace
