// SPDX-License-Identifier: MIT
#include "io/CopyDescriptor.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace pixelbay {
bool WriteToDescriptor(int fd, const void* bytes, std::size_t size) {
    const auto* data = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take only part: when 4096 of 65536 bytes go out, the next turn carries on
        // with the remaining 61440.
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool CopyDescriptor(int from, int to, std::uint64_t& copied) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || !WriteToDescriptor(to, buffer, static_cast<std::size_t>(got))) return false;
        // Counted only after the whole buffer is out, so after a failed write `copied` omits
        // whatever part of that buffer got through.
        copied += static_cast<std::uint64_t>(got);
    }
}

}  // namespace pixelbay
