// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>

#include "io/ReplacingFile.h"
#include "io/UniqueDescriptor.h"
#include "io/UniqueFile.h"
#include "support/FileModes.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ReadBytes;
using test::ScopedUmask;
using test::ScratchDir;
using test::WriteBytes;

constexpr uid_t Nobody = 65534;  // another user, for the cases that need one (root only)

std::string FileText(const std::string& path) {
    const Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

struct stat LinkStatus(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// What one write through a ReplacingFile did.
struct Outcome {
    bool opened = false;
    bool inPlace = false;
    bool committed = false;
    bool canSeek = false;
    int openErrno = 0;
    int error = 0;  // as the file keeps it
};

// Writes "new" to `target`: in this process, or as another user in a child process.
Outcome WriteNew(const std::string& target, bool asNobody) {
    if (!asNobody) {
        Outcome outcome;
        ReplacingFile file(target);
        outcome.openErrno = errno;
        outcome.opened = file.IsOpen();
        outcome.inPlace = file.InPlace();
        outcome.canSeek = file.CanSeek();
        outcome.error = file.error();
        if (outcome.opened) {
            std::fputs("new", file.get());
            outcome.committed = file.Commit();
        }
        return outcome;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody, Nobody, Nobody) != 0 ||
            ::setresuid(Nobody, Nobody, Nobody) != 0) {
            ::_exit(100);
        }
        ReplacingFile file(target);
        if (!file.IsOpen()) ::_exit(errno == EACCES ? 1 : 2);
        std::fputs("new", file.get());
        ::_exit(file.Commit() ? 0 : 3);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    EXPECT_NE(code, 100) << "could not become another user";
    const bool opened = code == 0 || code == 3;  // a sibling of its own, which seeks
    const int error = code == 1 ? EACCES : 0;
    return {.opened = opened,
            .inPlace = false,
            .committed = code == 0,
            .canSeek = opened,
            .openErrno = error,
            .error = error};
}

// A target of every kind the policy tells apart, and what writing it must do.
TEST(ReplacingFile, PolicyForEveryKindOfTarget) {
    const ScopedUmask umask(022);
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        bool needsRoot = false;  // makes files of other users or device nodes
        bool asNobody = false;   // written by another user
        // Makes the target in `dir` and returns its name.
        std::function<std::string(const ScratchDir& dir)> make;
        bool opens = true;
        bool inPlace = false;
        int openErrno = 0;  // when it does not open
        // Looks at what the write left, given the target's name.
        std::function<void(const ScratchDir& dir, const std::string& target)> check;
    };
    const Case Cases[] = {
        // clang-format off
        {.name = "missing: a new file with the mode a new file gets",
         .make = [](const ScratchDir& d) { return d.File("new.bmp"); },
         .check =
             [](const ScratchDir&, const std::string& t) {
                 EXPECT_EQ(FileText(t), "new");
                 EXPECT_EQ(LinkStatus(t).st_mode, S_IFREG | 0644);
             }},
        {.name = "regular file: replaced, keeping its mode",
         .make =
             [](const ScratchDir& d) {
                 WriteBytes(d.File("old.bmp"), {'o', 'l', 'd'});
                 fs::permissions(d.File("old.bmp"), fs::perms(0640));
                 return d.File("old.bmp");
             },
         .check =
             [](const ScratchDir&, const std::string& t) {
                 EXPECT_EQ(FileText(t), "new");
                 EXPECT_EQ(LinkStatus(t).st_mode, S_IFREG | 0640);
             }},
        {.name = "regular file of another user: keeps owner, group and mode",
         .needsRoot = true,
         .make =
             [](const ScratchDir& d) {
                 WriteBytes(d.File("theirs.bmp"), {'o', 'l', 'd'});
                 EXPECT_EQ(::chown(d.File("theirs.bmp").c_str(), Nobody, Nobody), 0);
                 fs::permissions(d.File("theirs.bmp"), fs::perms(0640));
                 return d.File("theirs.bmp");
             },
         .check =
             [](const ScratchDir&, const std::string& t) {
                 EXPECT_EQ(FileText(t), "new");
                 const struct stat info = LinkStatus(t);
                 EXPECT_EQ(info.st_uid, Nobody);
                 EXPECT_EQ(info.st_gid, Nobody);
                 EXPECT_EQ(info.st_mode, S_IFREG | 0640);
             }},
        {.name = "read-only file the writer could not open: refused",
         .asNobody = true,
         .make =
             [](const ScratchDir& d) {
                 fs::permissions(d.path(), fs::perms(0777));  // anyone may make files here
                 WriteBytes(d.File("ro.bmp"), {'o', 'l', 'd'});
                 fs::permissions(d.File("ro.bmp"), fs::perms(0444));
                 return d.File("ro.bmp");
             },
         .opens = false,
         .openErrno = EACCES,
         .check =
             [](const ScratchDir& d, const std::string& t) {
                 EXPECT_EQ(FileText(t), "old");
                 EXPECT_EQ(test::Listing(d.path()).size(), 1u);
             }},
        {.name = "FIFO: written in place",
         .make =
             [](const ScratchDir& d) {
                 EXPECT_EQ(::mkfifo(d.File("pipe").c_str(), 0600), 0);
                 return d.File("pipe");
             },
         .inPlace = true,
         .check =
             [](const ScratchDir&, const std::string& t) {
                 EXPECT_TRUE(S_ISFIFO(LinkStatus(t).st_mode));
             }},
        {.name = "character device: written in place",
         .make =
             [](const ScratchDir& d) {
                 // A node of our own for root, whom nothing would stop from replacing /dev/null.
                 if (::geteuid() != 0) return std::string("/dev/null");
                 EXPECT_EQ(::mknod(d.File("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
                 return d.File("null");
             },
         .inPlace = true,
         .check =
             [](const ScratchDir& d, const std::string& t) {
                 EXPECT_TRUE(S_ISCHR(LinkStatus(t).st_mode));
                 EXPECT_LE(test::Listing(d.path()).size(), 1u);
             }},
        {.name = "directory: refused",
         .make =
             [](const ScratchDir& d) {
                 fs::create_directory(d.path() / "folder");
                 return d.File("folder");
             },
         .opens = false,
         .openErrno = EISDIR,
         .check =
             [](const ScratchDir& d, const std::string& t) {
                 EXPECT_TRUE(fs::is_empty(t));
                 EXPECT_EQ(test::Listing(d.path()).size(), 1u);
             }},
        {.name = "socket: refused",
         .make =
             [](const ScratchDir& d) {
                 const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                 sockaddr_un address{};
                 address.sun_family = AF_UNIX;
                 const std::string path = d.File("socket");
                 path.copy(address.sun_path, sizeof address.sun_path - 1);
                 EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                 ::close(s);
                 return path;
             },
         .opens = false,
         .openErrno = EINVAL,
         .check =
             [](const ScratchDir&, const std::string& t) {
                 EXPECT_TRUE(S_ISSOCK(LinkStatus(t).st_mode));
             }},
        {.name = "block device: refused",
         .needsRoot = true,
         .make =
             [](const ScratchDir& d) {
                 EXPECT_EQ(::mknod(d.File("disk").c_str(), S_IFBLK | 0600, ::makedev(7, 250)), 0);
                 return d.File("disk");
             },
         .opens = false,
         .openErrno = EINVAL,
         .check =
             [](const ScratchDir&, const std::string& t) {
                 EXPECT_TRUE(S_ISBLK(LinkStatus(t).st_mode));
             }},
        {.name = "link to a file elsewhere: that file is replaced, the link stays",
         .make =
             [](const ScratchDir& d) {
                 fs::create_directory(d.path() / "real");
                 WriteBytes(d.File("real/a.bmp"), {'o', 'l', 'd'});
                 fs::create_symlink("real/a.bmp", d.path() / "link.bmp");
                 return d.File("link.bmp");
             },
         .check =
             [](const ScratchDir& d, const std::string& t) {
                 EXPECT_TRUE(fs::is_symlink(t));
                 EXPECT_EQ(FileText(d.File("real/a.bmp")), "new");
             }},
        {.name = "another user's link in a sticky shared directory: refused",
         .needsRoot = true,
         .make =
             [](const ScratchDir& d) {
                 fs::create_directory(d.path() / "shared");
                 fs::permissions(d.path() / "shared", fs::perms(01777));
                 WriteBytes(d.File("victim.bmp"), {'o', 'l', 'd'});
                 fs::create_symlink(d.File("victim.bmp"), d.path() / "shared/planted.bmp");
                 EXPECT_EQ(::lchown(d.File("shared/planted.bmp").c_str(), Nobody, Nobody), 0);
                 return d.File("shared/planted.bmp");
             },
         .opens = false,
         .openErrno = EACCES,
         .check =
             [](const ScratchDir& d, const std::string& t) {
                 EXPECT_TRUE(fs::is_symlink(t));
                 EXPECT_EQ(FileText(d.File("victim.bmp")), "old");
             }},
        {.name = "the shared directory's owner's link there: followed",
         .needsRoot = true,
         .make =
             [](const ScratchDir& d) {
                 fs::create_directory(d.path() / "shared");
                 fs::permissions(d.path() / "shared", fs::perms(01777));
                 EXPECT_EQ(::chown(d.File("shared").c_str(), Nobody, Nobody), 0);
                 WriteBytes(d.File("mine.bmp"), {'o', 'l', 'd'});
                 fs::create_symlink(d.File("mine.bmp"), d.path() / "shared/link.bmp");
                 EXPECT_EQ(::lchown(d.File("shared/link.bmp").c_str(), Nobody, Nobody), 0);
                 return d.File("shared/link.bmp");
             },
         .check =
             [](const ScratchDir& d, const std::string& t) {
                 EXPECT_TRUE(fs::is_symlink(t));
                 EXPECT_EQ(FileText(d.File("mine.bmp")), "new");
             }},
        // clang-format on
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) {
            std::printf("[ SKIPPED  ] row \"%s\" needs root\n", c.name);
            continue;
        }
        ScratchDir dir;
        const std::string target = c.make(dir);
        // The FIFO's reader is there first, so that opening it for writing does not wait.
        struct stat before {};
        const bool fifo = ::lstat(target.c_str(), &before) == 0 && S_ISFIFO(before.st_mode);
        const int reader = fifo ? ::open(target.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        const Outcome outcome = WriteNew(target, c.asNobody && root);
        EXPECT_EQ(outcome.opened, c.opens);
        EXPECT_EQ(outcome.committed, c.opens);
        EXPECT_EQ(outcome.inPlace, c.inPlace);
        // Bytes are placed at offsets only in a file of our own, never into a pipe or device.
        EXPECT_EQ(outcome.canSeek, c.opens && !c.inPlace);
        if (!c.opens) {
            EXPECT_EQ(outcome.openErrno, c.openErrno);
            EXPECT_EQ(outcome.error, c.openErrno);
        }
        if (fifo) {
            ASSERT_GE(reader, 0);
            ::fcntl(reader, F_SETFL, 0);
            std::string piped;
            char buffer[16];
            for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) {
                piped.append(buffer, static_cast<std::size_t>(got));
            }
            ::close(reader);
            EXPECT_EQ(piped, "new") << "what the pipe's reader got";
        }
        c.check(dir, target);
        for (const auto& name : test::Listing(dir.path())) {
            EXPECT_EQ(name.find(".part"), std::string::npos) << "sibling left: " << name;
        }
    }
}

// While it is written, the new file is the writer's alone, whatever it is to become.
TEST(ReplacingFile, TheSiblingIsPrivateUntilComplete) {
    const ScopedUmask umask(022);
    ScratchDir dir;
    const std::string target = dir.File("shared.bmp");
    WriteBytes(target, {1});
    fs::permissions(target, fs::perms(0664));
    ReplacingFile file(target);
    ASSERT_TRUE(file.IsOpen());
    std::fputs("secret", file.get());
    std::fflush(file.get());
    // It has no name in the folder yet, and only we may read it.
    EXPECT_EQ(test::Listing(dir.path()), std::vector<std::string>{"shared.bmp"});
    struct stat open {};
    ASSERT_EQ(::fstat(::fileno(file.get()), &open), 0);
    EXPECT_EQ(open.st_mode, S_IFREG | 0600);
    EXPECT_EQ(open.st_nlink, 0u);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(LinkStatus(target).st_mode, S_IFREG | 0664);
    EXPECT_EQ(FileText(target), "secret");
}

// A program killed while it writes (SIGKILL, or a power cut) leaves nothing behind: the file
// being written has no name until it is complete. Before, a hidden ".part" sibling stayed.
TEST(ReplacingFile, AKilledWriterLeavesNothingBehind) {
    for (const ExistingTarget existing : {ExistingTarget::Replace, ExistingTarget::Keep}) {
        ScratchDir dir;
        const std::string target = dir.File("photo.bmp");
        if (existing == ExistingTarget::Replace) WriteBytes(target, {'o', 'l', 'd'});
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ReplacingFile file(target, existing);
            if (!file.IsOpen()) ::_exit(1);
            std::fputs("half of it", file.get());
            std::fflush(file.get());
            ::raise(SIGKILL);
            ::_exit(2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        if (existing == ExistingTarget::Replace) {
            EXPECT_EQ(test::Listing(dir.path()), std::vector<std::string>{"photo.bmp"});
            EXPECT_EQ(FileText(target), "old");
        } else {
            EXPECT_THAT(test::Listing(dir.path()), ::testing::IsEmpty());
        }
    }
}

// Without --overwrite the complete file is linked at the target's name, which fails by itself
// when the name exists; with it, the file replaces the target in one rename. No other name is
// left in the folder either way.
TEST(ReplacingFile, CommitLeavesOnlyTheTarget) {
    ScratchDir dir;
    for (const ExistingTarget existing : {ExistingTarget::Replace, ExistingTarget::Keep}) {
        const std::string target = dir.File("new.jpg");
        fs::remove(target);
        ReplacingFile file(target, existing);
        ASSERT_TRUE(file.IsOpen());
        std::fputs("done", file.get());
        ASSERT_TRUE(file.Commit());
        EXPECT_EQ(FileText(target), "done");
        EXPECT_EQ(test::Listing(dir.path()), std::vector<std::string>{"new.jpg"});
    }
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

// Positioned writes land at their offsets, after what the stream held went out, and move
// neither the stream nor its buffer: a header through the stream, rows placed from the end.
TEST(ReplacingFile, WriteAtPlacesBytesBesideTheStream) {
    ScratchDir dir;
    const std::string target = dir.File("placed.bmp");
    ReplacingFile file(target);
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(file.CanSeek());
    std::fputs("head", file.get());  // still in the stream's buffer
    const std::uint8_t last[] = {'7', '8'};
    const std::uint8_t first[] = {'5', '6'};
    EXPECT_TRUE(file.WriteAt(last, sizeof last, 6));
    EXPECT_TRUE(file.WriteAt(first, sizeof first, 4));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(FileText(target), "head5678");
}

// A staging file of our own, given as a descriptor, is written in place from its start and
// kept open for its owner to read back; no name is made for it anywhere.
TEST(ReplacingFile, WritesIntoAStagingFileGivenAsADescriptor) {
    const UniqueDescriptor staging = CreateAnonymousFile();
    ASSERT_TRUE(staging.IsOpen());
    {
        ReplacingFile file(Duplicate(staging.get()));
        ASSERT_TRUE(file.IsOpen());
        EXPECT_TRUE(file.InPlace());
        EXPECT_TRUE(file.CanSeek());
        std::fputs("rows", file.get());
        const std::uint8_t head[] = {'H', 'D'};
        EXPECT_TRUE(file.WriteAt(head, sizeof head, 0));
        EXPECT_TRUE(file.Commit());
    }
    char back[8] = {};
    EXPECT_EQ(::pread(staging.get(), back, sizeof back, 0), 4);
    EXPECT_STREQ(back, "HDws");
    struct stat info {};
    ASSERT_EQ(::fstat(staging.get(), &info), 0);
    EXPECT_EQ(info.st_nlink, 0u) << "the staging file has no name";

    ReplacingFile none{UniqueDescriptor()};
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(none.error(), EBADF);
}

// An output opened ahead of its writer keeps why it failed, and leaves errno alone, so that a
// message said before the writer comes to it carries no reason that is not its own.
TEST(OpenOutput, KeepsTheReasonAndLeavesErrno) {
    ScratchDir dir;
    errno = 0;
    const ReplacingFile out = OpenOutput(dir.File("missing/out.bmp"));
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(out.error(), ENOENT);
    EXPECT_EQ(errno, 0);
}

// Keeping what exists: a file that appears while ours is written stays, and ours goes.
TEST(ReplacingFile, KeepNeverReplacesAFileThatAppeared) {
    ScratchDir dir;
    const std::string target = dir.File("out.bmp");
    {
        ReplacingFile file(target, ExistingTarget::Keep);
        ASSERT_TRUE(file.IsOpen());
        std::fputs("ours", file.get());
        WriteBytes(target, {'t', 'h', 'e', 'i', 'r', 's'});
        EXPECT_FALSE(file.Commit());
        EXPECT_TRUE(file.TargetAppeared());
    }
    EXPECT_EQ(FileText(target), "theirs");
    EXPECT_EQ(test::Listing(dir.path()).size(), 1u);

    ReplacingFile fresh(dir.File("fresh.bmp"), ExistingTarget::Keep);
    ASSERT_TRUE(fresh.IsOpen());
    std::fputs("ours", fresh.get());
    EXPECT_TRUE(fresh.Commit());
    EXPECT_FALSE(fresh.TargetAppeared());
    EXPECT_EQ(FileText(dir.File("fresh.bmp")), "ours");
}

TEST(PlaceWithoutReplacing, NeverReplacesAFileThatAppeared) {
    ScratchDir dir;
    const std::string done = dir.File(".done.tmp");
    const std::string target = dir.File("out.bmp");

    WriteBytes(done, Bytes{'n', 'e', 'w'});
    EXPECT_EQ(PlaceWithoutReplacing(done, target), PlaceResult::Placed);
    EXPECT_EQ(FileText(target), "new");
    EXPECT_FALSE(fs::exists(done));

    // Another program made the output after our first look: it stays, ours goes.
    WriteBytes(done, Bytes{'o', 'u', 'r', 's'});
    EXPECT_EQ(PlaceWithoutReplacing(done, target), PlaceResult::TargetExists);
    EXPECT_EQ(FileText(target), "new");
    EXPECT_FALSE(fs::exists(done));

    // A dangling link is something that exists too.
    fs::create_symlink(dir.File("nowhere"), dir.File("link.bmp"));
    WriteBytes(done, Bytes{'x'});
    EXPECT_EQ(PlaceWithoutReplacing(done, dir.File("link.bmp")), PlaceResult::TargetExists);
    EXPECT_TRUE(fs::is_symlink(dir.File("link.bmp")));
    EXPECT_FALSE(fs::exists(dir.File("nowhere")));
}

TEST(ReplacingFile, MissingDirectoryCannotBeWritten) {
    ScratchDir dir;
    ReplacingFile file(dir.File("no/such/dir/x.bmp"));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Commit());
    EXPECT_FALSE(fs::exists(dir.path() / "no"));
}

TEST(ReplacingFile, ReadOnlyDirectoryCannotBeWritten) {
    ScratchDir dir;
    {
        const test::ReadOnlyFolder folder(dir.File("ro"));
        ASSERT_TRUE(folder.locked());
        ReplacingFile file(dir.File("ro/x.bmp"));
        EXPECT_FALSE(file.IsOpen());
        EXPECT_FALSE(file.Commit());
    }
    EXPECT_TRUE(fs::is_empty(dir.path() / "ro"));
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
