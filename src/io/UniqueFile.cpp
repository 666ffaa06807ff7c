// SPDX-License-Identifier: MIT
#include "io/UniqueFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

}  // namespace pixelbay
