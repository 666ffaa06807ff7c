// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

// The files a killed window left: removed at the next start only when they are ours by name,
// owner, mode, links and content, a minute old, and locked by no process. Before, nothing
// removed them, and every SIGKILL left up to a picture's size behind.
TEST(RemoveStaleTemporaryFiles, OnlyOursThatNoLiveProcessHolds) {
    const ScratchDir dir;
    const test::Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0};
    const test::Bytes bmp{'B', 'M', 0, 0};
    const test::Bytes text{'h', 'i'};
    enum Special { Plain, Young, Locked, LockedByAChild, TwoLinks, Link };
    const struct {
        const char* name;
        test::Bytes content;
        mode_t mode;
        Special special;
        bool removed;
    } Cases[] = {
        {"jpg1a2b3c4d.tmp", jpeg, 0600, Plain, true},
        {"bmpffffffff.tmp", bmp, 0600, Plain, true},
        {"jpg0.tmp", {}, 0600, Plain, true},
        {"jpg1.tmp", jpeg, 0600, Young, false},
        {"jpg2.tmp", jpeg, 0600, Locked, false},
        {"jpg3.tmp", jpeg, 0600, LockedByAChild, false},
        {"bmp4.tmp", bmp, 0644, Plain, false},
        {"bmp5.tmp", bmp, 0600, TwoLinks, false},
        {"jpg6.tmp", jpeg, 0600, Link, false},
        {"jpg7.tmp", text, 0600, Plain, false},
        {"jpgXYZ.tmp", jpeg, 0600, Plain, false},
        {"jpg123456789.tmp", jpeg, 0600, Plain, false},
        {"png12.tmp", jpeg, 0600, Plain, false},
        {"jpg12.tmp.bak", jpeg, 0600, Plain, false},
    };
    const ScratchDir elsewhere;
    std::vector<UniqueDescriptor> locks;
    std::vector<pid_t> holders;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    for (const auto& c : Cases) {
        const std::string path = dir.File(c.name);
        const std::string written = c.special == Link ? elsewhere.File(c.name) : path;
        test::WriteBytes(written, c.content);
        ASSERT_EQ(::chmod(written.c_str(), c.mode), 0);
        if (c.special == Link) {
            ASSERT_EQ(::symlink(written.c_str(), path.c_str()), 0);
        }
        if (c.special == TwoLinks) {
            ASSERT_EQ(::link(path.c_str(), elsewhere.File(c.name).c_str()), 0);
        }
        if (c.special != Young) {
            const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, written.c_str(), old, 0), 0);
        }
        if (c.special == Locked) {
            locks.push_back(LockTemporaryFile(path));
            ASSERT_TRUE(locks.back().IsOpen());
        }
        if (c.special == LockedByAChild) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                const UniqueDescriptor lock = LockTemporaryFile(path);
                const char byte = lock.IsOpen() ? 'y' : 'n';
                if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
                ::pause();
                ::_exit(0);
            }
            holders.push_back(child);
            char byte = 0;
            ASSERT_EQ(::read(ready[0], &byte, 1), 1);
            ASSERT_EQ(byte, 'y');
        }
    }
    constexpr std::string_view Prefixes[] = {"jpg", "bmp"};
    EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path().string(), Prefixes, ".tmp"), 3u);
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!fs::exists(fs::symlink_status(dir.File(c.name))), c.removed);
    }
    // Once the holder is killed, its lock is gone with it and so is its file.
    for (const pid_t child : holders) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path().string(), Prefixes, ".tmp"), 1u);
    EXPECT_FALSE(fs::exists(dir.File("jpg3.tmp")));
    EXPECT_TRUE(fs::exists(dir.File("jpg2.tmp")));
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace pixelbay
