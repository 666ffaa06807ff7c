// SPDX-License-Identifier: MIT
#include "io/UniqueDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pixelbay {

bool UniqueDescriptor::Close() {
    const int fd = std::exchange(fd_, -1);
    if (fd < 0) return true;
    const int saved = errno;
    if (::close(fd) == 0) {
        errno = saved;
        return true;
    }
    return false;
}

UniqueDescriptor Duplicate(int fd) {
    // Above the standard streams, so that a duplicate never stands in for one of them.
    return UniqueDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
}

}  // namespace pixelbay
