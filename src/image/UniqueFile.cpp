/*
 * Splits the directory off a path, and creates a file under a random name by letting the exclusive
 * open itself decide whether the name is free, so that no separate check can go stale before the
 * file is made.
 */
#include "image/UniqueFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>

namespace pixelbay {

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int CreateUniqueFile(const std::string& directory, std::string_view prefix,
                     std::string_view suffix, mode_t mode, int digits, std::string& path) {
    std::random_device seed;
    std::mt19937_64 random(
        (static_cast<std::uint64_t>(seed()) << 32) ^ seed() ^ static_cast<std::uint64_t>(getpid()));
    // Four bits make one hex digit, so 12 digits keep 48 random bits; from 16 digits on all 64
    // stay, as a shift by 64 would be undefined.
    const std::uint64_t mask = digits > 0 && digits < 16 ? (std::uint64_t{1} << (4 * digits)) - 1
                               : digits == 0             ? 0xffffffffULL
                                                         : ~std::uint64_t{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char number[24];
        std::snprintf(number, sizeof number, "%0*llx", digits,
                      static_cast<unsigned long long>(random() & mask));
        path = directory;
        if (path.empty() || path.back() != '/') path += '/';
        path.append(prefix).append(number).append(suffix);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // Only a taken name is worth another number; other errors return at once with errno
        // intact.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace pixelbay
