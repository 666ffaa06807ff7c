#include "image/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "image/UniqueFile.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;

// The file a path finally names: a symbolic link is followed to what it points to.
std::string ResolveTarget(const std::string& target) {
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(target, error))) {
        const fs::path resolved = fs::weakly_canonical(target, error);
        if (!error) return resolved.string();
    }
    return target;
}

// Opens a new file next to `target` under a name nobody else has. The mode follows the umask,
// as for any new file; Commit then gives it the target's own mode where the target exists.
int CreateSibling(const std::string& target, std::string& sibling) {
    return CreateUniqueFile(DirectoryOf(target), ".pixelbay-", ".part", 0666, 12, sibling);
}

}  // namespace

ReplacingFile::ReplacingFile(const std::string& target) : target_(ResolveTarget(target)) {
    const int fd = CreateSibling(target_, sibling_);
    if (fd < 0) {
        sibling_.clear();
        return;
    }
    file_.reset(::fdopen(fd, "wb"));
    if (!file_) {
        const int saved = errno;
        ::close(fd);
        ::unlink(sibling_.c_str());
        sibling_.clear();
        errno = saved;
        return;
    }
    // Rows go out in pieces of a few kilobytes; a larger buffer saves system calls.
    std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 16);
}

ReplacingFile::~ReplacingFile() { Discard(); }

void ReplacingFile::Discard() {
    file_.reset();
    if (!sibling_.empty()) {
        ::unlink(sibling_.c_str());
        sibling_.clear();
    }
}

bool ReplacingFile::Commit() {
    if (!file_) return false;
    bool ok = std::fflush(file_.get()) == 0 && !std::ferror(file_.get());
    const int fd = ::fileno(file_.get());
    struct stat existing {};
    const bool replacing = ::stat(target_.c_str(), &existing) == 0;
    if (ok && replacing) {
        // Keep the permissions of the file being replaced, and make sure the new data is on
        // the disk before the old file's name is taken away from it.
        ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
        ok = ok && (existing.st_size == 0 || ::fsync(fd) == 0);
    }
    std::FILE* raw = file_.release();
    ok = (std::fclose(raw) == 0) && ok;
    if (ok) ok = ::rename(sibling_.c_str(), target_.c_str()) == 0;
    if (!ok) {
        const int saved = errno;
        ::unlink(sibling_.c_str());
        errno = saved;
    }
    sibling_.clear();
    return ok;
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
