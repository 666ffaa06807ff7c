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

// Copies what is left to read of `from` into a new anonymous file, but no more than `extent`
// says the readers can need of it: an endless stream stops there instead of filling the disk.
// Nothing, with errno, on failure.
UniqueDescriptor CopyToAnonymousFile(int from, CopyExtent& extent) {
    UniqueDescriptor to = CreateAnonymousFile();
    if (!to.IsOpen()) return to;
    std::uint8_t buffer[1 << 16];
    while (!extent.Done()) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || !WriteToDescriptor(to.get(), buffer,
                                          extent.Take(buffer, static_cast<std::size_t>(got)))) {
            return {};
        }
    }
    return to;
}

}  // namespace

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
    UniqueDescriptor fd = Duplicate(STDIN_FILENO);
    if (!fd.IsOpen()) return Failed(errno);
    return Adopt(fd.Release(), extent);
}

InputFile InputFile::Adopt(int adopted, CopyExtent& extent) {
    UniqueDescriptor fd(adopted);
    if (!fd.IsOpen()) return Failed(EBADF);
    InputFile file;
    struct stat info {};
    const bool stated = ::fstat(fd.get(), &info) == 0;
    // A file that seeks is used where it is, when it stands at its start; anything else is
    // copied once, from where it stands.
    const bool direct = stated &&
                        (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode) || S_ISDIR(info.st_mode)) &&
                        ::lseek(fd.get(), 0, SEEK_CUR) == 0;
    if (direct) {
        file.fd_ = std::move(fd);
        return file;
    }
    file.fd_ = CopyToAnonymousFile(fd.get(), extent);
    if (!file.fd_.IsOpen()) return Failed(errno);
    return file;
}

FileHandle InputFile::Stream() const {
    if (!fd_.IsOpen()) {
        errno = EBADF;
        return nullptr;
    }
    // A descriptor of its own for the stream to close; the position is the input's. A
    // directory does not seek, and is read (and fails) from its start anyway.
    UniqueDescriptor fd = Duplicate(fd_.get());
    if (!fd.IsOpen()) return nullptr;
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && !S_ISDIR(info.st_mode) &&
        ::lseek(fd.get(), 0, SEEK_SET) != 0) {
        return nullptr;
    }
    FileHandle stream(::fdopen(fd.get(), "rb"));
    if (!stream) return nullptr;
    fd.Release();  // the stream closes it now
    std::setvbuf(stream.get(), nullptr, _IOFBF, 1 << 16);
    return stream;
}

}  // namespace pixelbay
