#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <string>

#include "image/UniqueFile.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// Sets the umask for the life of the object, so that the expected modes are known.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

TEST(DirectoryOf, NamesTheDirectoryThatHoldsAPath) {
    const struct {
        const char* path;
        const char* directory;
    } Cases[] = {
        {"a.bmp", "."},         {"/a.bmp", "/"},      {"/tmp/a.bmp", "/tmp"},
        {"d/e/a.bmp", "d/e"},   {"./a.bmp", "."},     {"/tmp/", "/tmp"},
    };
    for (const auto& c : Cases) EXPECT_EQ(DirectoryOf(c.path), c.directory) << c.path;
}

TEST(CreateUniqueFile, MakesAnEmptyFileOfTheGivenFormAndMode) {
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
        {"temporary file", "jpg", ".tmp", 0600, 0, "jpg[0-9a-f]{1,8}\\.tmp", 0600},
        {"sibling", ".pixelbay-", ".part", 0666, 12, "\\.pixelbay-[0-9a-f]{12}\\.part", 0644},
        {"staging file", ".pixelbay-convert-", ".tmp", 0666, 12,
         "\\.pixelbay-convert-[0-9a-f]{12}\\.tmp", 0644},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::string path;
        const int fd = CreateUniqueFile(dir.path().string(), c.prefix, c.suffix, c.mode, c.digits,
                                        path);
        ASSERT_GE(fd, 0);
        ::close(fd);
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

TEST(CreateUniqueFile, ADirectoryEndingInASlashGetsNoSecondOne) {
    ScratchDir dir;
    std::string path;
    const int fd = CreateUniqueFile(dir.path().string() + "/", "bmp", ".tmp", 0600, 0, path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(path.find("//"), std::string::npos) << path;
    EXPECT_TRUE(fs::exists(path));
}

// With one hex digit there are only 16 names; when each is a link to a file that does not exist
// yet, opening through any of them would create that file.
TEST(CreateUniqueFile, NeverWritesThroughANameThatIsTaken) {
    ScratchDir dir;
    fs::create_directory(dir.path() / "elsewhere");
    for (int n = 0; n < 16; ++n) {
        const std::string digit(1, "0123456789abcdef"[n]);
        fs::create_symlink(dir.path() / "elsewhere" / digit, dir.path() / ("x" + digit + ".tmp"));
    }
    std::string path;
    errno = 0;
    EXPECT_EQ(CreateUniqueFile(dir.path().string(), "x", ".tmp", 0600, 1, path), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(fs::is_symlink(path)) << "the last name tried: " << path;
    EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere")) << "a link was followed";
}

TEST(CreateUniqueFile, AMissingDirectoryFailsWithItsReason) {
    ScratchDir dir;
    const std::string missing = dir.File("no/such");
    std::string path;
    errno = 0;
    EXPECT_EQ(CreateUniqueFile(missing, "bmp", ".tmp", 0600, 0, path), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(path.rfind(missing + "/bmp", 0), 0u) << "the name tried is kept: " << path;
    EXPECT_FALSE(fs::exists(dir.path() / "no"));
}

}  // namespace
}  // namespace pixelbay
