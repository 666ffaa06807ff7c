// FuzzInput.h: what every fuzz target needs to hand its input to a reader that takes a path:
// a report sink that drops the messages, and one scratch file per process that holds the input.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// The scratch file, made on the first call under TMPDIR (or /tmp) with a name that starts with
// `name`, and removed at exit. Later calls return the same path whatever `name` they give.
inline const std::string& ScratchPath(const char* name) {
    static const std::string path = [name] {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern =
            std::string(dir != nullptr ? dir : "/tmp") + "/" + name + "-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) std::abort();
        ::close(fd);
        std::atexit([] { ::unlink(ScratchPath("").c_str()); });
        return pattern;
    }();
    return path;
}

// Writes the input into the scratch file and returns its path; any failure aborts.
inline const std::string& WriteScratch(const char* name, const std::uint8_t* data,
                                       std::size_t size) {
    const std::string& path = ScratchPath(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    if (std::fclose(file) != 0) std::abort();
    return path;
}

}  // namespace fuzz
