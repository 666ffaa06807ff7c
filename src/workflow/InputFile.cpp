// SPDX-License-Identifier: MIT
#include "workflow/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "io/CopyDescriptor.h"
#include "io/UniqueFile.h"
#include "workflow/StreamExtent.h"

namespace pixelbay {
namespace {

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether the descriptor's name in /proc opens the same file (it does wherever /proc is
// mounted, which is everywhere the program runs but in some bare chroots).
bool DescriptorPathWorks(int fd) {
    struct stat byFd {};
    struct stat byName {};
    return ::fstat(fd, &byFd) == 0 && ::stat(DescriptorPath(fd).c_str(), &byName) == 0 &&
           byFd.st_dev == byName.st_dev && byFd.st_ino == byName.st_ino;
}

std::string TemporaryDirectory() {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    return !error && !directory.empty() ? directory.string() : std::string("/tmp");
}

// A new temporary file that has no name, readable and writable by us only; -1 with errno.
int AnonymousFile() {
    const std::string directory = TemporaryDirectory();
    const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A file system without unnamed files: make a named one, open it for reading and writing
    // and let its name go at once (with `named`).
    const UniqueFile named = UniqueFile::Create(directory, "pixelbay-input-", ".tmp", 0600, 0);
    if (!named.IsOpen()) return -1;
    return ::open(named.path().c_str(), O_RDWR | O_CLOEXEC);
}

// Copies what is left to read of `from` into a new anonymous file, but no more than the
// readers can need of it (see StreamExtent): an endless stream stops there instead of filling
// the disk, and one that is neither BMP nor JPEG after its first two bytes. -1 with errno on
// failure.
int CopyToAnonymousFile(int from) {
    const int to = AnonymousFile();
    if (to < 0) return -1;
    StreamExtent extent;
    std::uint8_t buffer[1 << 16];
    while (!extent.Done()) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 ||
            !WriteToDescriptor(to, buffer, extent.Take(buffer, static_cast<std::size_t>(got)))) {
            const int saved = errno;
            ::close(to);
            errno = saved;
            return -1;
        }
    }
    return to;
}

}  // namespace

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_), path_(std::move(other.path_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
        path_ = std::move(other.path_);
    }
    return *this;
}

InputFile InputFile::Failed(int error) {
    InputFile file;
    file.error_ = error != 0 ? error : EIO;
    return file;
}

InputFile InputFile::Open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Failed(errno);
    return Adopt(fd, path);
}

InputFile InputFile::StandardInput() {
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return Failed(errno);
    return Adopt(fd, std::string());
}

InputFile InputFile::Adopt(int fd, const std::string& path) {
    InputFile file;
    struct stat info {};
    const bool stated = ::fstat(fd, &info) == 0;
    // A file that seeks is used where it is, when it stands at its start (a name opens it
    // from there); anything else is copied once, from where it stands.
    const bool direct = stated &&
                        (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode) || S_ISDIR(info.st_mode)) &&
                        ::lseek(fd, 0, SEEK_CUR) == 0;
    if (direct) {
        file.fd_ = fd;
        // Without /proc the name is all there is; standard input then has to be copied.
        if (DescriptorPathWorks(fd)) {
            file.path_ = DescriptorPath(fd);
            return file;
        }
        if (!path.empty()) {
            file.path_ = path;
            return file;
        }
        file.fd_ = -1;
    }
    const int copy = CopyToAnonymousFile(fd);
    const int saved = errno;
    ::close(fd);
    if (copy < 0) return Failed(saved);
    file.fd_ = copy;
    file.path_ = DescriptorPath(copy);
    return file;
}

}  // namespace pixelbay
