// SPDX-License-Identifier: MIT
#include "io/ReplacingFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>
#include <system_error>

namespace pixelbay {
namespace {

namespace fs = std::filesystem;

enum class TargetKind { Missing, Regular, InPlace, Refused, Unreachable };

// The kernel's protected_symlinks rule, applied whatever the system's setting: in a sticky
// directory that everyone may write, a link is followed only when its owner is the caller or
// the directory's owner, so that nobody can plant a link there that makes us write elsewhere.
bool MayFollow(const std::string& link, const struct stat& linkInfo) {
    struct stat directory {};
    if (::stat(DirectoryOf(link).c_str(), &directory) != 0) return false;
    const bool shared = (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
    return !shared || linkInfo.st_uid == ::geteuid() || linkInfo.st_uid == directory.st_uid;
}

bool ReadLink(const std::string& link, std::string& to) {
    std::error_code error;
    const fs::path value = fs::read_symlink(link, error);
    if (error) {
        errno = error.value();
        return false;
    }
    to = value.string();
    return true;
}

// What `path` names, after the links that may be followed (with Keep, none is); `path` becomes
// the name finally reached and `info` its status. Unreachable and Refused set errno.
TargetKind Classify(std::string& path, struct stat& info, ExistingTarget existing) {
    for (int links = 0; links < 40; ++links) {
        if (::lstat(path.c_str(), &info) != 0) {
            return errno == ENOENT ? TargetKind::Missing : TargetKind::Unreachable;
        }
        if (S_ISLNK(info.st_mode)) {
            if (existing == ExistingTarget::Keep) return TargetKind::Regular;  // it is there
            if (!MayFollow(path, info)) {
                errno = EACCES;
                return TargetKind::Unreachable;
            }
            std::string to;
            if (!ReadLink(path, to)) return TargetKind::Unreachable;
            path = !to.empty() && to.front() == '/' ? to : DirectoryOf(path) + "/" + to;
            continue;
        }
        if (S_ISREG(info.st_mode)) return TargetKind::Regular;
        if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) return TargetKind::InPlace;
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return TargetKind::Refused;
    }
    errno = ELOOP;
    return TargetKind::Unreachable;
}

// The process's umask, read without changing it (umask(2) can only be read by setting it,
// which would race with the other threads' files).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        constexpr std::string_view Key = "Umask:";
        if (line.compare(0, Key.size(), Key) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + Key.size(), nullptr, 8) & 0777);
        }
    }
    return 022;
}

// Gives the file on `fd` the owner and group of the file it replaces, as far as we may: only
// root can give a file away, and a group only to one of its members. Permission bits that
// would then go to someone the old file did not grant them to are taken out of `mode`.
void KeepOwners(int fd, const struct stat& replaced, mode_t& mode) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return;
    if (now.st_uid == replaced.st_uid && now.st_gid == replaced.st_gid) return;
    if (::fchown(fd, replaced.st_uid, replaced.st_gid) == 0) return;
    bool groupKept = now.st_gid == replaced.st_gid;
    if (!groupKept) groupKept = ::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) == 0;
    if (now.st_uid != replaced.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    if (!groupKept) mode &= ~static_cast<mode_t>(S_ISGID | S_IRWXG);
}

}  // namespace

ReplacingFile::ReplacingFile(const std::string& target, ExistingTarget existing)
    : target_(target), existing_(existing) {
    struct stat info {};
    bool opened = false;
    switch (Classify(target_, info, existing)) {
        case TargetKind::Missing:
            opened = OpenSibling();
            break;
        case TargetKind::Regular:
            if (existing == ExistingTarget::Replace) {
                // Only what the user could have overwritten in place is replaced.
                if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) break;
                replacing_ = true;
                replaced_ = info;
            }
            opened = OpenSibling();
            break;
        case TargetKind::InPlace:
            opened = OpenInPlace();
            break;
        case TargetKind::Refused:
        case TargetKind::Unreachable:
            break;
    }
    if (!opened) error_ = errno != 0 ? errno : EIO;
}

ReplacingFile::ReplacingFile(UniqueDescriptor staging) : existing_(ExistingTarget::Replace) {
    inPlace_ = true;
    if (!staging.IsOpen()) errno = EBADF;
    if (!staging.IsOpen() || !OpenStream(std::move(staging))) error_ = errno != 0 ? errno : EIO;
}

namespace {

// A name for the unnamed file `fd` in `directory`, made by linking it there under a hidden
// unique name; empty with errno on failure. `onSignal` registers the name while it exists.
std::string LinkUnderUniqueName(int fd, const std::string& directory, RemoveOnSignal& onSignal) {
    std::random_device seed;
    std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
    const std::string from = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char number[24];
        std::snprintf(number, sizeof number, "%012llx",
                      static_cast<unsigned long long>(random() & 0xffffffffffffULL));
        std::string name = directory;
        if (name.empty() || name.back() != '/') name += '/';
        name.append(".pixelbay-").append(number).append(".part");
        onSignal.Reset(name);
        if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return name;
        }
        const int saved = errno;
        onSignal.Reset();
        errno = saved;
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

// Whether /proc/self/fd names the open file `fd`, so that it can be linked by that name.
bool DescriptorNameWorks(int fd) {
    struct stat byFd {};
    struct stat byName {};
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    return ::fstat(fd, &byFd) == 0 && ::stat(name.c_str(), &byName) == 0 &&
           byFd.st_dev == byName.st_dev && byFd.st_ino == byName.st_ino;
}

}  // namespace

// Takes `fd` as the output's stream, fully buffered: rows go out in pieces of a few
// kilobytes, and a larger buffer saves system calls.
bool ReplacingFile::OpenStream(UniqueDescriptor fd) {
    struct stat info {};
    seekable_ = ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
    file_.reset(::fdopen(fd.get(), "wb"));
    if (!file_) return false;
    fd.Release();  // the stream closes it now
    std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 16);
    return true;
}

bool ReplacingFile::OpenSibling() {
    // Private until complete: whatever it will hold, nobody else reads it half-written. First
    // a file without a name, which nothing can leave behind.
    UniqueDescriptor fd(
        ::open(DirectoryOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (fd.IsOpen() && DescriptorNameWorks(fd.get())) {
        if (!OpenStream(std::move(fd))) return false;
        unnamed_ = true;
        return true;
    }
    if (fd.IsOpen()) {
        fd.Close();
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return false;  // the directory itself is the problem (missing, not writable)
    }
    sibling_ = UniqueFile::Create(DirectoryOf(target_), ".pixelbay-", ".part", 0600, 12);
    if (!sibling_.IsOpen()) return false;
    if (!OpenStream(UniqueDescriptor(sibling_.ReleaseDescriptor()))) {
        sibling_.Remove();
        return false;
    }
    return true;
}

bool ReplacingFile::OpenInPlace() {
    UniqueDescriptor fd(::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!fd.IsOpen() || !OpenStream(std::move(fd))) return false;
    inPlace_ = true;
    return true;
}

bool ReplacingFile::WriteAt(const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) {
    if (!file_ || !seekable_) {
        errno = EBADF;
        return false;
    }
    if (std::fflush(file_.get()) != 0) return false;
    const int fd = ::fileno(file_.get());
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return false;
        if (done == 0) {
            errno = EIO;
            return false;
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

ReplacingFile::~ReplacingFile() { Discard(); }

void ReplacingFile::Discard() {
    file_.reset();
    sibling_.Remove();
}

bool ReplacingFile::Commit() {
    if (!file_) return false;
    bool ok = std::fflush(file_.get()) == 0 && !std::ferror(file_.get());
    if (inPlace_) return (std::fclose(file_.release()) == 0) && ok;

    const int fd = ::fileno(file_.get());
    mode_t mode = 0;
    if (!replacing_) {
        mode = 0666 & ~CurrentUmask();  // what a new file gets
    } else {
        mode = replaced_.st_mode & 07777;
        // Owners first: a change of owner clears the set-id bits that the mode then sets.
        if (ok) KeepOwners(fd, replaced_, mode);
        // The new data must be on the disk before the old file's name is taken away from it.
        ok = ok && (replaced_.st_size == 0 || ::fsync(fd) == 0);
    }
    ok = ok && ::fchmod(fd, mode) == 0;
    if (unnamed_) {
        // The name is given to the file while a descriptor of it is still open; the stream's
        // own close must succeed first.
        const UniqueDescriptor kept = ok ? Duplicate(fd) : UniqueDescriptor();
        ok = (std::fclose(file_.release()) == 0) && kept.IsOpen() && ok;
        return ok && CommitUnnamed(kept.get());
    }
    ok = (std::fclose(file_.release()) == 0) && ok;
    if (!ok) {
        sibling_.Remove();
        return false;
    }
    if (existing_ == ExistingTarget::Keep) {
        const PlaceResult placed = PlaceWithoutReplacing(sibling_.path(), target_);
        sibling_.Keep();  // gone either way: renamed, or removed by PlaceWithoutReplacing
        targetAppeared_ = placed == PlaceResult::TargetExists;
        return placed == PlaceResult::Placed;
    }
    if (::rename(sibling_.path().c_str(), target_.c_str()) != 0) {
        sibling_.Remove();
        return false;
    }
    sibling_.Keep();
    return true;
}

// Gives the complete unnamed file `fd` its name: the target's itself without replacing
// anything (the link fails by itself when the name exists), or else a unique name renamed onto
// the target.
bool ReplacingFile::CommitUnnamed(int fd) {
    if (existing_ == ExistingTarget::Keep) {
        const std::string from = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return true;
        }
        targetAppeared_ = errno == EEXIST;
        return false;
    }
    RemoveOnSignal onSignal;
    const std::string name = LinkUnderUniqueName(fd, DirectoryOf(target_), onSignal);
    if (name.empty()) return false;
    if (::rename(name.c_str(), target_.c_str()) != 0) {
        const int saved = errno;
        ::unlink(name.c_str());
        errno = saved;
        return false;
    }
    return true;
}

ReplacingFile OpenOutput(const std::string& target, ExistingTarget existing) {
    // Puts errno back once the result is made.
    struct KeptErrno {
        int saved = errno;
        ~KeptErrno() { errno = saved; }
    } kept;
    return ReplacingFile(target, existing);
}

PlaceResult PlaceWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return PlaceResult::Placed;
    }
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        // A file system without that rename: a hard link refuses an existing name just as well.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return PlaceResult::Placed;
        }
        if (errno == EPERM || errno == EOPNOTSUPP) {
            // Nor hard links (FAT and the like): look, then rename; the best that is left.
            struct stat info {};
            if (::lstat(to.c_str(), &info) == 0) {
                errno = EEXIST;
            } else if (::rename(from.c_str(), to.c_str()) == 0) {
                return PlaceResult::Placed;
            }
        }
    }
    const int saved = errno;
    ::unlink(from.c_str());
    errno = saved;
    return saved == EEXIST ? PlaceResult::TargetExists : PlaceResult::Failed;
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
    std::error_code error;
    if (fs::equivalent(from, to, error) && !error) return false;
    FileHandle source(std::fopen(from.c_str(), "rb"));
    if (!source) return false;
    ReplacingFile target(to);
    if (!target.IsOpen()) return false;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, source.get());
        if (got > 0 && std::fwrite(buffer, 1, got, target.get()) != got) return false;
        if (got < sizeof buffer) break;
    }
    if (std::ferror(source.get())) return false;
    return target.Commit();
}

}  // namespace pixelbay
