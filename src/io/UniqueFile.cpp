// SPDX-License-Identifier: MIT
#include "io/UniqueFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <utility>

namespace pixelbay {

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string TemporaryDirectory() {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    if (!error && !directory.empty()) return directory.string();
    const char* fromEnvironment = std::getenv("TMPDIR");
    return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : "/tmp";
}

UniqueDescriptor CreateAnonymousFile() {
    const std::string directory = TemporaryDirectory();
    UniqueDescriptor fd(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.IsOpen() || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // Open the named file a second time, for reading too, and let its name go (with `named`).
    const UniqueFile named = UniqueFile::Create(directory, "pixelbay-", ".tmp", 0600, 0);
    if (!named.IsOpen()) return {};
    return UniqueDescriptor(::open(named.path().c_str(), O_RDWR | O_CLOEXEC));
}

UniqueFile UniqueFile::Create(const std::string& directory, std::string_view prefix,
                              std::string_view suffix, mode_t mode, int digits) {
    std::random_device seed;
    std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed() ^
                           static_cast<std::uint64_t>(getpid()));
    const std::uint64_t mask = digits > 0 && digits < 16 ? (std::uint64_t{1} << (4 * digits)) - 1
                               : digits == 0             ? 0xffffffffULL
                                                         : ~std::uint64_t{0};
    UniqueFile file;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char number[24];
        std::snprintf(number, sizeof number, "%0*llx", digits,
                      static_cast<unsigned long long>(random() & mask));
        file.path_ = directory;
        if (file.path_.empty() || file.path_.back() != '/') file.path_ += '/';
        file.path_.append(prefix).append(number).append(suffix);
        // Registered before it is made, so that no moment exists in which the file is there
        // and a signal would leave it. Should the name be taken, it is someone else's file for
        // as long as the failed open takes; a random name of 32 or 48 bits makes that moot.
        file.onSignal_.Reset(file.path_);
        file.fd_ = UniqueDescriptor(
            ::open(file.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (file.fd_.IsOpen()) {
            file.owned_ = true;
            return file;
        }
        const int saved = errno;
        file.onSignal_.Reset();
        errno = saved;
        if (errno != EEXIST) return file;
    }
    errno = EEXIST;
    return file;
}

UniqueFile::~UniqueFile() { Remove(); }

UniqueFile::UniqueFile(UniqueFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      owned_(std::exchange(other.owned_, false)),
      path_(std::move(other.path_)),
      onSignal_(std::move(other.onSignal_)) {}

UniqueFile& UniqueFile::operator=(UniqueFile&& other) noexcept {
    if (this != &other) {
        Remove();
        fd_ = std::move(other.fd_);
        owned_ = std::exchange(other.owned_, false);
        path_ = std::move(other.path_);
        onSignal_ = std::move(other.onSignal_);
    }
    return *this;
}

int UniqueFile::ReleaseDescriptor() { return fd_.Release(); }

bool UniqueFile::CloseDescriptor() { return fd_.Close(); }

std::string UniqueFile::Keep() {
    CloseDescriptor();
    owned_ = false;
    onSignal_.Reset();
    return path_;
}

void UniqueFile::Remove() {
    const int saved = errno;
    CloseDescriptor();
    if (owned_) ::unlink(path_.c_str());
    owned_ = false;
    onSignal_.Reset();
    errno = saved;
}

UniqueDescriptor LockTemporaryFile(const std::string& path) {
    UniqueDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.IsOpen() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return UniqueDescriptor();
    return fd;
}

namespace {

// Whether `name` is `prefix`, 1 to 8 lower-case hexadecimal digits and `suffix`.
bool NamedAsOurs(std::string_view name, std::string_view prefix, std::string_view suffix) {
    if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - suffix.size()) != suffix) {
        return false;
    }
    const std::string_view digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 8) return false;
    for (const char c : digits) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A left file is one nobody touched for this long: a live process locks its file at once.
constexpr time_t StaleSeconds = 60;

}  // namespace

std::size_t RemoveStaleTemporaryFiles(const std::string& directory,
                                      std::span<const std::string_view> prefixes,
                                      std::string_view suffix) {
    const UniqueDescriptor dir(
        ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.IsOpen()) return 0;
    const int listFd = ::dup(dir.get());
    if (listFd < 0) return 0;
    std::unique_ptr<DIR, int (*)(DIR*)> list(::fdopendir(listFd), ::closedir);
    if (!list) {
        ::close(listFd);
        return 0;
    }
    const time_t now = ::time(nullptr);
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(list.get())) {
        const std::string_view name = entry->d_name;
        bool ours = false;
        for (const std::string_view prefix : prefixes)
            ours = ours || NamedAsOurs(name, prefix, suffix);
        if (!ours) continue;
        struct stat named {};
        if (::fstatat(dir.get(), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(named.st_mode) || named.st_uid != ::getuid() ||
            (named.st_mode & 07777) != 0600 || named.st_nlink != 1 ||
            now - named.st_mtime < StaleSeconds) {
            continue;
        }
        const UniqueDescriptor file(
            ::openat(dir.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        if (!file.IsOpen() || ::fstat(file.get(), &opened) != 0 || opened.st_ino != named.st_ino ||
            opened.st_dev != named.st_dev || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;  // gone, replaced, or held by a live process
        }
        // And what we write there: nothing yet, or a picture of the kind its name says.
        std::uint8_t head[2] = {};
        const ssize_t got = ::pread(file.get(), head, sizeof head, 0);
        const bool picture = (got == 0 && opened.st_size == 0) ||
                             (got == 2 && ((head[0] == 0xFF && head[1] == 0xD8) ||
                                           (head[0] == 'B' && head[1] == 'M')));
        if (!picture) continue;
        // Still the file we looked at and locked: nothing can have taken it over since.
        struct stat again {};
        if (::fstatat(dir.get(), entry->d_name, &again, AT_SYMLINK_NOFOLLOW) == 0 &&
            again.st_ino == opened.st_ino && again.st_dev == opened.st_dev &&
            ::unlinkat(dir.get(), entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace pixelbay
