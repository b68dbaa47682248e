// One panel per folder on Windows: the lock is taken once and refused to a second taker however
// the folder is spelled (case, separators, a relative path), another folder's lock is its own,
// and a released lock can be taken again. The named mutex counts takers in one process as in two.
#include "platform/system/FolderLock.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

TEST(FolderLock, ASecondLockerIsRefusedUnderAnySpellingOfTheFolder)
{
    testfiles::CTempWorkingDir dir("vantrel_lock");
    ASSERT_FALSE(dir.Path().empty());
    fs::create_directory(dir.Path() / "panel");
    fs::create_directory(dir.Path() / "other");
    const std::string folder = (dir.Path() / "panel").string();
    std::string shown, why;
    CFolderLock first;
    ASSERT_EQ(first.Take(folder, shown, why), CFolderLock::Result::Taken) << why;

    std::string slashes = folder;
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    const struct {
        const char* name;
        std::string folder;
        CFolderLock::Result want;
    } rows[] = {
        {"same_spelling", folder, CFolderLock::Result::Held},
        {"upper_case", Upper(folder), CFolderLock::Result::Held},
        {"forward_slashes", slashes, CFolderLock::Result::Held},
        {"trailing_separator", folder + "\\", CFolderLock::Result::Held},
        {"relative_through_a_sibling", "other\\..\\panel", CFolderLock::Result::Held},
        {"another_folder", (dir.Path() / "other").string(), CFolderLock::Result::Taken},
    };
    for (const auto& row : rows) {
        CFolderLock second;
        EXPECT_EQ(second.Take(row.folder, shown, why), row.want) << row.name << ": " << why;
    }

    first.Release();
    CFolderLock again;
    EXPECT_EQ(again.Take(folder, shown, why), CFolderLock::Result::Taken) << "after the first let go: " << why;
}
