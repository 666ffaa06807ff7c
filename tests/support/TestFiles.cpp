// SPDX-License-Identifier: MIT
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "support/PillowBatch.h"

namespace pixelbay::test {

namespace fs = std::filesystem;

// Gives tests a temporary folder, whole-file reading and writing, shell commands and picture
// decoding to plain RGB. Decoding one file goes through the Pillow batch, which uses the scratch
// folder, command runner and quoting from here and returns to ReadPnm for the result. Some helpers
// throw on failure, while others return an empty value or record a test failure, so callers need
// to know which applies.
ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "pixelbay-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string holds the real path only after
    // this call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // Every filesystem call takes the error code, since an exception leaving a destructor would
    // end the test program.
    std::error_code error;
    // Tests may have made parts read-only; give write access back before removing.
    for (auto it = fs::recursive_directory_iterator(path_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // The iterator opens a folder only on the next increment, so access granted here comes in
        // time for the descent.
        if (it->is_directory(error)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path_, error);
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened looks the same to the caller as an empty one.
    if (!in) return {};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Listing(const fs::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<fs::path> CorpusDir() {
    const char* fromEnv = std::getenv("PIXELBAY_CORPUS_DIR");
    // The environment variable wins over the path compiled in. Either subfolder is enough to
    // accept the directory.
    const fs::path dir = fromEnv != nullptr ? fs::path(fromEnv) : fs::path(PIXELBAY_CORPUS_DIR);
    std::error_code error;
    if (fs::is_directory(dir / "bmpsuite", error) || fs::is_directory(dir / "jpeg", error)) {
        return dir;
    }
    ADD_FAILURE() << "the shared test images are not in " << dir
                  << " (set PIXELBAY_CORPUS_DIR to the folder that holds bmpsuite/ and jpeg/)";
    return std::nullopt;
}

int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1) return -1;
    // A command ended by a signal has no exit code and gives -1, as does a failure to start the
    // shell.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CommandOutput(const std::string& command) {
    // The deleter closes the pipe on every path out. The command's exit status is dropped, so
    // failure shows only in the output.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {};
    std::string out;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, got);
    return out;
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
            // added and a new one opened: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

bool HaveProgram(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

bool HavePillow() {
    // Python is started for this check once per process; later calls reuse the answer.
    static const bool have = RunCommand("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
    return have;
}

std::optional<RgbImage> DecodeWithPillow(const std::string& path) {
    std::vector<std::optional<RgbImage>> images = DecodeAllWithPillow({path});
    // An empty list means Pillow could not run; a refused file is an empty element instead. Both
    // end as nullopt.
    if (images.empty()) return std::nullopt;
    return std::move(images.front());
}

std::optional<RgbImage> ReadPnm(const std::string& path) {
    const Bytes bytes = ReadBytes(path);
    std::size_t pos = 0;
    auto skipSpace = [&] {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else if (std::isspace(bytes[pos])) {
                ++pos;
            } else {
                break;
            }
        }
    };
    auto number = [&]() -> long {
        skipSpace();
        long value = 0;
        bool any = false;
        while (pos < bytes.size() && std::isdigit(bytes[pos])) {
            value = value * 10 + (bytes[pos++] - '0');
            any = true;
        }
        // No digits gives -1, which the header check rejects, so a truncated header is not taken
        // for a size of 0.
        return any ? value : -1;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '6' && bytes[1] != '5')) {
        return std::nullopt;
    }
    const bool grey = bytes[1] == '5';
    pos = 2;
    const long width = number();
    const long height = number();
    const long maxValue = number();
    if (width < 0 || height < 0 || maxValue != 255) return std::nullopt;
    // Exactly one byte is skipped, because pixel bytes that look like whitespace or '#' may
    // follow.
    ++pos;  // the single whitespace after the header
    const std::size_t channels = grey ? 1 : 3;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (bytes.size() < pos + count * channels) return std::nullopt;
    RgbImage image{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), {}};
    image.rgb.resize(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            // A grey sample is repeated into all three channels, so both formats give the same
            // layout.
            image.rgb[3 * i + k] = bytes[pos + i * channels + (grey ? 0 : k)];
        }
    }
    return image;
}

Bytes CanonicalToRgb(const std::uint8_t* pixels, std::int32_t width, std::int32_t height) {
    Bytes rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::int32_t y = 0; y < height; ++y) {
        // Stored rows run bottom to top without padding: with height 2, output row 0 comes from
        // stored row 1. The bytes of each pixel are reversed from BGR to RGB below.
        const std::uint8_t* row = pixels + static_cast<std::size_t>(height - 1 - y) * width * 3;
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* out = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            out[0] = row[3 * x + 2];
            out[1] = row[3 * x + 1];
            out[2] = row[3 * x];
        }
    }
    return rgb;
}

}  // namespace pixelbay::test
