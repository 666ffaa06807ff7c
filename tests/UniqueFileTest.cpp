// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <string>

#include "io/UniqueFile.h"
#include "support/FileModes.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;
using test::ScopedUmask;
using test::ScratchDir;

TEST(DirectoryOf, NamesTheDirectoryThatHoldsAPath) {
    const struct {
        const char* path;
        const char* directory;
    } Cases[] = {
        // clang-format off
        {"a.bmp", "."},         {"/a.bmp", "/"},      {"/tmp/a.bmp", "/tmp"},
        {"d/e/a.bmp", "d/e"},   {"./a.bmp", "."},     {"/tmp/", "/tmp"},
        // clang-format on
    };
    for (const auto& c : Cases) EXPECT_EQ(DirectoryOf(c.path), c.directory) << c.path;
}

TEST(UniqueFile, MakesAnEmptyFileOfTheGivenFormAndMode) {
    const ScopedUmask umask(022);
    const struct {
        const char* name;
        const char* prefix;
        const char* suffix;
        mode_t mode;
        int digits;
        const char* leaf;  // what the file's own name must look like
        mode_t expectedMode;
    } Cases[] = {
        // clang-format off
        {"temporary file", "jpg", ".tmp", 0600, 0, "jpg[0-9a-f]{1,8}\\.tmp", 0600},
        {"sibling", ".pixelbay-", ".part", 0666, 12, "\\.pixelbay-[0-9a-f]{12}\\.part", 0644},
        {"staging file", ".pixelbay-convert-", ".tmp", 0666, 12,
         "\\.pixelbay-convert-[0-9a-f]{12}\\.tmp", 0644},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        UniqueFile file =
            UniqueFile::Create(dir.path().string(), c.prefix, c.suffix, c.mode, c.digits);
        ASSERT_TRUE(file.IsOpen());
        ASSERT_GE(file.descriptor(), 0);
        const std::string path = file.Keep();
        EXPECT_EQ(fs::path(path).parent_path(), dir.path());
        EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex(c.leaf)))
            << path;
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_size, 0);
        EXPECT_EQ(info.st_mode & 07777, c.expectedMode);
    }
}

TEST(UniqueFile, ADirectoryEndingInASlashGetsNoSecondOne) {
    ScratchDir dir;
    const UniqueFile file = UniqueFile::Create(dir.path().string() + "/", "bmp", ".tmp", 0600, 0);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.path().find("//"), std::string::npos) << file.path();
    EXPECT_TRUE(fs::exists(file.path()));
}

// With one hex digit there are only 16 names; when each is a link to a file that does not exist
// yet, opening through any of them would create that file.
TEST(UniqueFile, NeverWritesThroughANameThatIsTaken) {
    ScratchDir dir;
    fs::create_directory(dir.path() / "elsewhere");
    for (int n = 0; n < 16; ++n) {
        const std::string digit(1, "0123456789abcdef"[n]);
        fs::create_symlink(dir.path() / "elsewhere" / digit, dir.path() / ("x" + digit + ".tmp"));
    }
    errno = 0;
    const UniqueFile file = UniqueFile::Create(dir.path().string(), "x", ".tmp", 0600, 1);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.descriptor(), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(fs::is_symlink(file.path())) << "the last name tried: " << file.path();
    EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere")) << "a link was followed";
}

TEST(UniqueFile, AMissingDirectoryFailsWithItsReason) {
    ScratchDir dir;
    const std::string missing = dir.File("no/such");
    errno = 0;
    const UniqueFile file = UniqueFile::Create(missing, "bmp", ".tmp", 0600, 0);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(file.path().rfind(missing + "/bmp", 0), 0u)
        << "the name tried is kept: " << file.path();
    EXPECT_FALSE(fs::exists(dir.path() / "no"));
}

// The object owns the file: it goes with the object, or with Remove, unless it was kept; a
// move hands it on, and the object moved from owns nothing.
TEST(UniqueFile, OwnsItsFileUntilKept) {
    ScratchDir dir;
    const std::string where = dir.path().string();
    std::string path;
    {
        UniqueFile file = UniqueFile::Create(where, "a", ".tmp", 0600, 0);
        ASSERT_TRUE(file.IsOpen());
        path = file.path();
        ASSERT_EQ(::write(file.descriptor(), "x", 1), 1);
    }
    EXPECT_FALSE(fs::exists(path)) << "gone with its owner";

    UniqueFile first = UniqueFile::Create(where, "b", ".tmp", 0600, 0);
    path = first.path();
    UniqueFile second = std::move(first);
    EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move): the moved-from state
    EXPECT_EQ(first.descriptor(), -1);
    first = UniqueFile();
    EXPECT_TRUE(fs::exists(path)) << "the emptied object removed nothing";
    second.Remove();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(second.IsOpen());

    UniqueFile third = UniqueFile::Create(where, "c", ".tmp", 0600, 0);
    const int fd = third.ReleaseDescriptor();
    EXPECT_EQ(third.descriptor(), -1);
    EXPECT_EQ(::close(fd), 0) << "the descriptor was handed over open";
    const std::string kept = third.Keep();
    third = UniqueFile::Create(where, "d", ".tmp", 0600, 0);
    third.Remove();
    EXPECT_THAT(test::Listing(dir.path()), ::testing::ElementsAre(fs::path(kept).filename()));
}

}  // namespace
}  // namespace pixelbay
