// SPDX-License-Identifier: MIT
#include "io/StandardDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pixelbay {

ClosedStandardDescriptors GuardStandardDescriptors() {
    ClosedStandardDescriptors result;
    // In order from 0: open() takes the lowest free number, which is the one being filled.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        result.closed[static_cast<std::size_t>(fd)] = true;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) ::close(opened);  // cannot happen, but never leak it
    }
    return result;
}

}  // namespace pixelbay
