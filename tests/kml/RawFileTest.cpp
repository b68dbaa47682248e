// Tests of the live-track file's raw writes: opening only what exists, the path limit, the
// positioned write chain at the template's field positions, the staged fields' one write of their
// range, and what a closed file refuses.
#include "kml/TrackFile.h"

#include "KmlTestSupport.h"
#include "platform/system/RawIo.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace fs = std::filesystem;


using RawFileTest = KmlDirTest;

// The constructor already tries to open the path, and the explicit Open tries again; both must
// fail without creating a file or folder. On an object that never opened, writes and even Close
// return false, and a null or empty path is handled the same way.
TEST_F(RawFileTest, MissingOrUnusablePathOpensNothingAndCreatesNothing)
{
    struct Row {
        const char* name;
        const char* path;
    };
    fs::create_directory("a_directory");
    const Row rows[] = {
        {"missing_file", "test_track_path.kml"},
        {"missing_directory", "no_such_dir/test_track_path.kml"},
        {"directory", "a_directory"},
        {"empty", ""},
        {"null", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CTrackFile file(row.path);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_FALSE(file.Open());
        EXPECT_FALSE(file.WriteAt("0000.00000", 387));
        EXPECT_FALSE(file.WriteAfter("0000.00000", 1));
        EXPECT_FALSE(file.Close());
    }
    EXPECT_FALSE(fs::exists("test_track_path.kml"));
    EXPECT_FALSE(fs::exists("no_such_dir"));
    EXPECT_TRUE(fs::is_empty("a_directory"));
}

// Writes overwrite in place. "ab" at 3 covers bytes 3 and 4 and ends at 5; WriteAfter counts its
// distance from that end, so "Z" with 2 lands on byte 7, leaving "56" between them. An empty text
// succeeds and changes nothing.
TEST_F(RawFileTest, OpensAnExistingFileWithoutTruncatingOrAppending)
{
    WriteBytes("f.kml", "0123456789");
    CTrackFile file("f.kml");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.Open()) << "a second Open on an open file succeeds and opens nothing";
    // Opening alone must leave the content whole; a truncating open would show here as an empty
    // file.
    EXPECT_EQ(ReadBytes("f.kml"), "0123456789");
    EXPECT_TRUE(file.WriteAt("ab", 3));
    EXPECT_TRUE(file.WriteAfter("Z", 2));
    EXPECT_TRUE(file.WriteAt("", 0));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadBytes("f.kml"), "012ab56Z89");
}

// Each WriteAfter number is the gap between the end of one field and the start of the next. From
// 387, ten characters end at 397 and 1 more gives 398; then 408 + 76 = 484, 494 + 27 = 521 and 531
// + 25 = 556.
TEST_F(RawFileTest, PatchChainLandsOnTheTrackFieldPositions)
{
    struct Row {
        const char* name;
        bool withTilt;
        bool withRange;
    };
    const Row rows[] = {
        {"coordinates_and_heading", false, false},
        {"tilt_only", true, false},
        {"range_only", false, true},
        {"tilt_and_range", true, true},
    };
    const std::string golden = Golden("track.kml");
    ASSERT_EQ(golden.size(), 736u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteBytes("test_track_path.kml", golden);
        {
            CTrackFile file("test_track_path.kml");
            ASSERT_TRUE(file.IsOpen());
            EXPECT_TRUE(file.WriteAt("-122.37500", 387));
            EXPECT_TRUE(file.WriteAfter("0047.45000", 1));
            EXPECT_TRUE(file.WriteAfter("-122.37500", 76));
            EXPECT_TRUE(file.WriteAfter("0047.45000", 27));
            EXPECT_TRUE(file.WriteAfter("005", 25));
            if (row.withTilt) {
                EXPECT_TRUE(file.WriteAfter("45.50", 24));
            }
            if (row.withRange) {
                // The gap depends on which field was written last. After the tilt, which ends at
                // 588, it is 19; straight after the heading, which ends at 559, it is 48, since
                // the 24 bytes before the tilt and its 5 characters must be skipped as well. Both
                // reach 607.
                EXPECT_TRUE(file.WriteAfter("05000.00", row.withTilt ? 19 : 48));
            }
        }
        // Built with absolute positions and same-length replacements, independently of the gaps
        // used above, so a wrong gap cannot cancel itself out.
        std::string expected = golden;
        expected.replace(387, 10, "-122.37500");
        expected.replace(398, 10, "0047.45000");
        expected.replace(484, 10, "-122.37500");
        expected.replace(521, 10, "0047.45000");
        expected.replace(556, 3, "005");
        if (row.withTilt)
            expected.replace(583, 5, "45.50");
        if (row.withRange)
            expected.replace(607, 8, "05000.00");
        EXPECT_EQ(ReadBytes("test_track_path.kml"), expected);
    }
}

TEST_F(RawFileTest, StagedFieldsGoOutInOneWriteOfTheirRangeFromTheImage)
{
    using F = TrackField;
    const std::vector<F> kMoving = {F::PlacemarkLon, F::PlacemarkLat, F::CameraLon, F::CameraLat, F::Heading};
    auto with = [](std::vector<F> fields, std::initializer_list<F> more) {
        fields.insert(fields.end(), more);
        return fields;
    };
    struct Row {
        const char* name;
        std::vector<F> before;  // staged and written first, then overwritten from outside
        bool bReopen;           // the file is closed and opened again after that
        std::vector<F> staged;
        std::vector<std::pair<std::size_t, std::size_t>> written;  // byte ranges [begin, end)
        // A file-size limit the system holds the write under test to (0: none; POSIX only), and
        // the staged fields whose write it makes fail.
        std::size_t limitBytes = 0;
        std::vector<F> failed = {};
    };
    const Row rows[] = {
        {"moving_fields_one_range", {}, false, kMoving, {{387, 559}}},
        {"tilt_joins_the_range", {}, false, with(kMoving, {F::Tilt}), {{387, 588}}},
        {"range_not_joined_across_a_tilt_never_written", {}, false, with(kMoving, {F::Range}), {{387, 559}, {607, 615}}},
        {"range_joined_across_a_written_tilt", {F::Tilt}, false, with(kMoving, {F::Range}), {{387, 615}}},
        {"field_never_written_splits_the_range", {}, false,
         {F::PlacemarkLon, F::PlacemarkLat, F::CameraLat, F::Heading}, {{387, 408}, {521, 559}}},
        {"written_field_goes_again_from_the_image", kMoving, false, {F::PlacemarkLon, F::Heading}, {{387, 559}}},
        {"reopened_file_is_written_field_by_field", kMoving, true, {F::PlacemarkLon, F::Heading},
         {{387, 397}, {556, 559}}},
#if !defined(_WIN32)
        // The range's own write (607..615) fails beyond the limit: it is not written, and does not
        // count as held; the moving fields' write before the limit goes out.
        {"failed_write_counts_as_not_written", {}, false, with(kMoving, {F::Range}), {{387, 559}}, 600, {F::Range}},
#endif
    };
    const char* const kTexts[kTrackFieldCount] = {"-111.11111", "0022.22222", "-111.11111", "0022.22222",
                                                  "333",        "44.44",      "55555.55"};
    const std::string golden = Golden("track.kml");
    ASSERT_EQ(golden.size(), 736u);
    // The document with every field set: what the image holds once all of them are staged.
    std::string image = golden;
    for (int i = 0; i < kTrackFieldCount; ++i)
        image.replace(static_cast<std::size_t>(kTrackFieldPlaces[i].at), std::strlen(kTexts[i]), kTexts[i]);
    // The file before the write under test: every byte a patch may reach is a marker, so each
    // byte written, between the fields too, shows.
    std::string marked = golden;
    marked.replace(387, 615 - 387, 615 - 387, '#');

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteBytes("test_track_path.kml", golden);
        CTrackFile file("test_track_path.kml");
        ASSERT_TRUE(file.IsOpen());
        for (F f : row.before)
            ASSERT_TRUE(file.Stage(f, kTexts[static_cast<int>(f)]));
        ASSERT_TRUE(file.WritePending());
        if (row.bReopen) {
            ASSERT_TRUE(file.Close());
            ASSERT_TRUE(file.Open());
        }
        WriteBytes("test_track_path.kml", marked);
        for (F f : row.staged)
            ASSERT_TRUE(file.Stage(f, kTexts[static_cast<int>(f)]));
#if !defined(_WIN32)
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        void (*pfnOldXfsz)(int) = std::signal(SIGXFSZ, SIG_IGN);
        if (row.limitBytes > 0) {
            struct rlimit small = old;
            small.rlim_cur = row.limitBytes;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        const bool bWritten = file.WritePending();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, pfnOldXfsz);
#else
        const bool bWritten = file.WritePending();
#endif
        EXPECT_EQ(bWritten, row.failed.empty());

        std::string expected = marked;
        for (const auto& [begin, end] : row.written)
            expected.replace(begin, end - begin, image, begin, end - begin);
        EXPECT_EQ(ReadBytes("test_track_path.kml"), expected);
        for (int i = 0; i < kTrackFieldCount; ++i) {
            const F f = static_cast<F>(i);
            const auto in = [f](const std::vector<F>& fields) {
                return std::find(fields.begin(), fields.end(), f) != fields.end();
            };
            EXPECT_EQ(file.Holds(f), (in(row.staged) && !in(row.failed)) || (in(row.before) && !row.bReopen))
                << "field " << i;
        }
        EXPECT_TRUE(file.WritePending()) << "nothing left to write";
        EXPECT_EQ(ReadBytes("test_track_path.kml"), expected);
    }
}

// The first argument of IsStillAt is the least size the file must have: cut to 19 bytes it fails,
// grown to 40 it passes. The second chooses whether the name is checked too, which is what reveals
// a moved file, since the descriptor still leads to it. The replacing file has the same name and
// size, so neither of these can give it away.
TEST_F(RawFileTest, StillAtTellsAFileDeletedMovedReplacedOrCutShort)
{
    struct Row {
        const char* name;
        void (*change)();  // what happens to the file while it is open
        bool bByDescriptor;  // what the check of the descriptor says
        bool bByName;        // what the check of the name says
    };
    const Row rows[] = {
        {"left_alone", [] {}, true, true},
        {"moved_away", [] { fs::rename("t.kml", "moved.kml"); }, true, false},
#if !defined(_WIN32)
        // Windows keeps the name of a file deleted while it is open until it is closed, and does
        // not rename another file over it.
        {"deleted", [] { fs::remove("t.kml"); }, false, false},
        {"replaced", [] {
             WriteBytes("other.kml", std::string(20, 'o'));
             fs::rename("other.kml", "t.kml");
         }, false, false},
#endif
        {"cut_short", [] { fs::resize_file("t.kml", 19); }, false, false},
        {"grown", [] { fs::resize_file("t.kml", 40); }, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteBytes("t.kml", std::string(20, '.'));
        CTrackFile file("t.kml");
        ASSERT_TRUE(file.IsOpen());
        EXPECT_TRUE(file.IsStillAt(20, false));
        EXPECT_TRUE(file.IsStillAt(20, true));
        row.change();
        EXPECT_EQ(file.IsStillAt(20, false), row.bByDescriptor) << "by the descriptor";
        EXPECT_EQ(file.IsStillAt(20, true), row.bByName) << "by the name";
        EXPECT_TRUE(file.Close());
        // Asks for a size of 0, which any file meets, so only the closed state can make this
        // false.
        EXPECT_FALSE(file.IsStillAt(0, false)) << "closed";
        // Either name may be left, depending on the row; remove does not fail on a missing file.
        // It comes after Close because an open file may keep its name on Windows, and the next row
        // needs it free.
        fs::remove("t.kml");
        fs::remove("moved.kml");
    }
}

// The descriptor's answer the check above relies on, on each system: the file's names, counted
// as they come and go (a deleted file's 0 is POSIX's alone: Windows and Wine keep the name of an
// open file until it is closed).
TEST_F(RawFileTest, TheDescriptorTellsHowManyNamesTheFileHas)
{
    WriteBytes("t.kml", "....");
    const int fd = RawOpenWriteOnly("t.kml");
    ASSERT_GE(fd, 0);
    struct Row {
        const char* name;
        void (*change)();
        std::uint32_t links;
    };
    const Row rows[] = {
        {"one_name", [] {}, 1},
        {"a_second_name", [] { fs::create_hard_link("t.kml", "second.kml"); }, 2},
        {"a_third_name", [] { fs::create_hard_link("t.kml", "third.kml"); }, 3},
#if !defined(_WIN32)
        {"two_names_deleted", [] {
             fs::remove("t.kml");
             fs::remove("second.kml");
         }, 1},
        {"the_last_name_deleted", [] { fs::remove("third.kml"); }, 0},
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.change();
        RawFileId id;
        ASSERT_TRUE(RawIdentify(fd, id));
        EXPECT_EQ(id.links, row.links);
        EXPECT_EQ(id.sizeBytes, 4);
    }
    EXPECT_TRUE(RawClose(fd));
}

TEST_F(RawFileTest, WriteAfterCountsFromTheIntendedEndOfAFailedWrite)
{
    // A write that starts before the file fails; the next relative write still counts from
    // where that write meant to end (offset -3 plus 5 characters: byte 2), not from the
    // descriptor's position or the last successful write.
    WriteBytes("f.kml", "..........");
    CTrackFile file("f.kml");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_FALSE(file.WriteAt("XXXXX", -3));
    // From byte 2, a gap of 1 puts "AB" on bytes 3 and 4; from their end at 5, a gap of 2 puts "C"
    // on byte 7.
    EXPECT_TRUE(file.WriteAfter("AB", 1));
    EXPECT_TRUE(file.WriteAfter("C", 2));
    EXPECT_EQ(ReadBytes("f.kml"), "...AB..C..");
}

TEST_F(RawFileTest, OnlyARegularFileOpensAndAWriteTheSystemRejectsReturnsFalse)
{
    // A device is refused: only a regular file is patched (a FIFO would also make the open wait).
    if (fs::exists("/dev/full")) {
        CTrackFile device("/dev/full");
        EXPECT_FALSE(device.IsOpen());
    }
#if !defined(_WIN32)
    // A file-size limit below the field makes the system refuse the write (EFBIG).
    WriteBytes("f.kml", "0123456789");
    CTrackFile file("f.kml");
    ASSERT_TRUE(file.IsOpen());
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
    // file class can report.
    void (*pfnOldXfsz)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again without privileges. At 100 it lies
    // above the 10 bytes of the file but below both writes, at 387 and 398.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The results are kept and checked only after the limit is restored, because the limit holds
    // for the whole process and would also hit test output that goes to a file.
    const bool bFirst = file.WriteAt("-122.37500", 387);
    const bool bSecond = file.WriteAfter("0047.45000", 1);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, pfnOldXfsz);
    EXPECT_FALSE(bFirst);
    EXPECT_FALSE(bSecond);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadBytes("f.kml"), "0123456789");
#endif
}

// A closed file can still stage fields, since that changes only memory; it is the write that
// fails. The failed field does not count as held, so a later range cannot run across it as if the
// file had it.
TEST_F(RawFileTest, AfterCloseWritesAndASecondCloseFail)
{
    WriteBytes("f.kml", "0123456789");
    CTrackFile file("f.kml");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.WriteAt("ab", 0));
    EXPECT_FALSE(file.WriteAfter("cd", 0));
    EXPECT_TRUE(file.WritePending()) << "nothing staged, nothing failed";
    EXPECT_FALSE(file.Stage(TrackField::Heading, "12")) << "a text without the field's width";
    EXPECT_TRUE(file.Stage(TrackField::Heading, "123"));
    EXPECT_FALSE(file.WritePending());
    EXPECT_FALSE(file.Holds(TrackField::Heading));
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(ReadBytes("f.kml"), "0123456789");
}

TEST_F(RawFileTest, PathMustFitTheBufferWithItsTerminator)
{
    // Short components, so the test depends on no file-name limit: 100 + 1 + 100 + 1 + 53.
    const std::string dirs = std::string(100, 'd') + "/" + std::string(100, 'e');
    fs::create_directories(dirs);
    const std::string path255 = dirs + "/" + std::string(53, 'f');
    // Both longer paths exist as files of their own, so a refusal can come only from their length
    // and not from a missing file.
    const std::string path256 = path255 + "g";
    ASSERT_EQ(path255.size(), 255u);
    WriteBytes(path255, "0123456789");
    WriteBytes(path256, "0123456789");
    const std::string path300 = dirs + "/" + std::string(98, 'h');
    ASSERT_EQ(path300.size(), 300u);
    WriteBytes(path300, "0123456789");

    {
        CTrackFile file(path255.c_str());
        EXPECT_TRUE(file.IsOpen()) << "255 characters fit";
        EXPECT_TRUE(file.WriteAt("A", 0));
    }
    EXPECT_EQ(ReadBytes(path255), "A123456789");

    // Cut to 255 characters, the 256-character path would name the other, existing file.
    for (const std::string* path : {&path256, &path300}) {
        SCOPED_TRACE(path->size());
        CTrackFile file(path->c_str());
        EXPECT_FALSE(file.IsOpen());
        EXPECT_FALSE(file.WriteAt("B", 1));
        // Clone gives an object even when the path does not fit, so callers must check IsOpen and
        // not just for null. The caller owns it.
        std::unique_ptr<CTrackFile> clone(file.Clone());
        ASSERT_NE(clone, nullptr);
        EXPECT_FALSE(clone->IsOpen());
    }
    // Still the "A" written above: the "B" meant for a longer path did not reach the file that its
    // first 255 characters name.
    EXPECT_EQ(ReadBytes(path255), "A123456789");
    EXPECT_EQ(ReadBytes(path256), "0123456789");
    EXPECT_EQ(ReadBytes(path300), "0123456789");
}

// The clone is held through the base class but must still be a CTrackFile. The original is closed
// before the clone writes, which would fail if the two shared one descriptor.
TEST_F(RawFileTest, CloneOpensASecondDescriptorOnTheSamePath)
{
    WriteBytes("f.kml", "0123456789");
    CTrackFile file("f.kml");
    ASSERT_TRUE(file.IsOpen());
    std::unique_ptr<CRawFile> clone(file.Clone());
    ASSERT_NE(clone, nullptr);
    ASSERT_TRUE(clone->IsOpen());
    EXPECT_TRUE(dynamic_cast<CTrackFile*>(clone.get()) != nullptr);
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(clone->WriteAt("cl", 8)) << "the clone's descriptor is its own";
    EXPECT_TRUE(clone->Close());
    EXPECT_EQ(ReadBytes("f.kml"), "01234567cl");
}
