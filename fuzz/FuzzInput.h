// SPDX-License-Identifier: MIT
// FuzzInput.h: what every fuzz target needs to hand its input to a reader that takes a path:
// a report sink that drops the messages, and a scratch file that holds the input.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "image/Reporter.h"

namespace fuzz {

class SilentSink final : public pixelbay::ReportSink {
public:
    void Show(const std::string&) override {}
    pixelbay::Answer Ask(const std::string&) override { return pixelbay::Answer::Cancel; }
    void ShowLibraryMessage(const std::string&) override {}
};

// Writes the input into this process's scratch file and returns a path that opens it. The
// file is made under TMPDIR (or /tmp) with a name that starts with `name` and is unlinked at
// once, so that nothing is left behind however the process ends; it is reached through its
// descriptor. Any failure aborts.
inline std::string WriteScratch(const char* name, const std::uint8_t* data, std::size_t size) {
    static const int fd = [name] {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir != nullptr ? dir : "/tmp") + "/" + name + "-XXXXXX";
        const int made = ::mkstemp(pattern.data());
        if (made < 0 || ::unlink(pattern.c_str()) != 0) std::abort();
        return made;
    }();
    if (::ftruncate(fd, 0) != 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t wrote = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (wrote <= 0) std::abort();
        done += static_cast<std::size_t>(wrote);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

// Whether any start-of-frame marker in the data declares more than 16 megapixels. The JPEG
// reader accepts pictures up to 2 GB; decoding one is a memory test, not a search for faults.
inline bool DeclaresHugeFrame(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i + 9 <= size; ++i) {
        if (data[i] != 0xff) continue;
        const std::uint8_t m = data[i + 1];
        if (m < 0xc0 || m > 0xcf || m == 0xc4 || m == 0xc8 || m == 0xcc) continue;
        const std::uint64_t height = (data[i + 5] << 8) | data[i + 6];
        const std::uint64_t width = (data[i + 7] << 8) | data[i + 8];
        if (width * height > 4096u * 4096u) return true;
    }
    return false;
}

}  // namespace fuzz
