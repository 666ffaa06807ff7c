// SPDX-License-Identifier: MIT
#include "io/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "io/CopyDescriptor.h"
#include "io/UniqueFile.h"

namespace pixelbay {
namespace {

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

// Copies what is left to read of `from` into a new anonymous file, but no more than `extent`
// says the readers can need of it: an endless stream stops there instead of filling the disk.
// -1 with errno on failure.
int CopyToAnonymousFile(int from, CopyExtent& extent) {
    const int to = AnonymousFile();
    if (to < 0) return -1;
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
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
    }
    return *this;
}

InputFile InputFile::Failed(int error) {
    InputFile file;
    file.error_ = error != 0 ? error : EIO;
    return file;
}

InputFile InputFile::Open(const std::string& path, CopyExtent& extent) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Failed(errno);
    return Adopt(fd, extent);
}

InputFile InputFile::StandardInput(CopyExtent& extent) {
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return Failed(errno);
    return Adopt(fd, extent);
}

InputFile InputFile::Adopt(int fd, CopyExtent& extent) {
    if (fd < 0) return Failed(EBADF);
    InputFile file;
    struct stat info {};
    const bool stated = ::fstat(fd, &info) == 0;
    // A file that seeks is used where it is, when it stands at its start; anything else is
    // copied once, from where it stands.
    const bool direct = stated &&
                        (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode) || S_ISDIR(info.st_mode)) &&
                        ::lseek(fd, 0, SEEK_CUR) == 0;
    if (direct) {
        file.fd_ = fd;
        return file;
    }
    const int copy = CopyToAnonymousFile(fd, extent);
    const int saved = errno;
    ::close(fd);
    if (copy < 0) return Failed(saved);
    file.fd_ = copy;
    return file;
}

FileHandle InputFile::Stream() const {
    if (fd_ < 0) {
        errno = EBADF;
        return nullptr;
    }
    // A descriptor of its own for the stream to close; the position is the input's. A
    // directory does not seek, and is read (and fails) from its start anyway.
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode) && ::lseek(fd, 0, SEEK_SET) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return nullptr;
    }
    FileHandle stream(::fdopen(fd, "rb"));
    if (!stream) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return nullptr;
    }
    std::setvbuf(stream.get(), nullptr, _IOFBF, 1 << 16);
    return stream;
}

}  // namespace pixelbay
