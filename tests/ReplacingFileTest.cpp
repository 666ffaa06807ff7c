#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "image/ReplacingFile.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ReadBytes;
using test::ScratchDir;
using test::WriteBytes;

TEST(ReplacingFile, CommitReplacesAndKeepsMode) {
    ScratchDir dir;
    const std::string target = dir.File("a.bmp");
    WriteBytes(target, {1, 2, 3});
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    {
        ReplacingFile file(target);
        ASSERT_TRUE(file.IsOpen());
        std::fputs("new", file.get());
        EXPECT_EQ(ReadBytes(target), (Bytes{1, 2, 3})) << "target untouched until commit";
        EXPECT_TRUE(file.Commit());
    }
    EXPECT_EQ(ReadBytes(target), (Bytes{'n', 'e', 'w'}));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(test::Listing(dir.path()).size(), 1u) << "no sibling left";
}

TEST(ReplacingFile, WithoutCommitTheTargetStaysAndTheSiblingGoes) {
    ScratchDir dir;
    const std::string target = dir.File("a.jpg");
    WriteBytes(target, {9, 9});
    {
        ReplacingFile file(target);
        ASSERT_TRUE(file.IsOpen());
        std::fputs("half", file.get());
    }
    EXPECT_EQ(ReadBytes(target), (Bytes{9, 9}));
    EXPECT_EQ(test::Listing(dir.path()).size(), 1u);
}

TEST(ReplacingFile, FollowsSymbolicLinks) {
    ScratchDir dir;
    fs::create_directory(dir.path() / "real");
    const std::string real = dir.File("real/a.bmp");
    WriteBytes(real, {1});
    fs::create_symlink(real, dir.path() / "link.bmp");
    ReplacingFile file(dir.File("link.bmp"));
    ASSERT_TRUE(file.IsOpen());
    std::fputc(7, file.get());
    ASSERT_TRUE(file.Commit());
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.bmp"));
    EXPECT_EQ(ReadBytes(real), (Bytes{7}));
}

TEST(ReplacingFile, MissingDirectoryCannotBeWritten) {
    ScratchDir dir;
    ReplacingFile file(dir.File("no/such/dir/x.bmp"));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Commit());
    EXPECT_FALSE(fs::exists(dir.path() / "no"));
}

TEST(ReplacingFile, ReadOnlyDirectoryCannotBeWritten) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    ScratchDir dir;
    fs::create_directory(dir.path() / "ro");
    fs::permissions(dir.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    ReplacingFile file(dir.File("ro/x.bmp"));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Commit());
}

TEST(CopyFileReplacing, CopiesAndRefusesACopyOntoItself) {
    ScratchDir dir;
    const std::string from = dir.File("a.jpg");
    Bytes content(200000);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
    WriteBytes(from, content);
    EXPECT_TRUE(CopyFileReplacing(from, dir.File("b.jpg")));
    EXPECT_EQ(ReadBytes(dir.File("b.jpg")), content);
    EXPECT_FALSE(CopyFileReplacing(from, from));
    EXPECT_FALSE(CopyFileReplacing(from, dir.path().string() + "/./a.jpg"));
    EXPECT_EQ(ReadBytes(from), content);
    EXPECT_FALSE(CopyFileReplacing(dir.File("missing.jpg"), dir.File("c.jpg")));
    EXPECT_FALSE(fs::exists(dir.File("c.jpg")));
}

}  // namespace
}  // namespace pixelbay
