// SPDX-License-Identifier: MIT
// TestFiles.h: scratch directories, whole-file reads and writes, the shared test images and
// the independent decoders that tests compare against.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Skips the test on a developer's machine that lacks `what`: a tool the suite compares with, or
// the shared test images. Fails it where everything the suite needs was installed: in CI and
// under scripts/check.sh, which set CI.
#define PIXELBAY_NEEDS(have, what)                                         \
    if (!(have)) {                                                         \
        if (std::getenv("CI") != nullptr) FAIL() << what << " is missing"; \
        GTEST_SKIP() << "needs " << what;                                  \
    }

namespace pixelbay::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);
// The names in a directory, sorted; empty when it cannot be read.
std::vector<std::string> Listing(const std::filesystem::path& directory);

// The shared public test images (PIXELBAY_CORPUS_DIR, by default ../shared/corpus). When the
// folder is absent the calling test FAILS (with a note on where the images were looked for) and
// nothing is returned, so a test that skips on nothing still counts as failed: only the tests
// that compare against that large public set need it, and a run without it must not pass
// quietly. Tests of the program's own defences build their files instead.
std::optional<std::filesystem::path> CorpusDir();

// Runs a shell command; returns its exit status (-1 when it could not run).
int RunCommand(const std::string& command);
// Runs a shell command and returns what it wrote on standard output.
std::string CommandOutput(const std::string& command);
// Quotes a path for the shell.
std::string ShellQuote(const std::string& text);
// Whether a program can be run (Debian's Pillow, cjpeg, ImageMagick...).
bool HavePillow();
bool HaveProgram(const std::string& path);

// An image decoded by Pillow (/usr/bin/python3): width, height and RGB bytes, top row first.
struct RgbImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    Bytes rgb;
};
std::optional<RgbImage> DecodeWithPillow(const std::string& path);
// Reads a binary PPM (P6) or PGM (P5, expanded to RGB) file, as djpeg and ImageMagick write.
std::optional<RgbImage> ReadPnm(const std::string& path);
// Canonical picture bytes (blue, green, red; bottom row first) as RGB top row first.
Bytes CanonicalToRgb(const std::uint8_t* pixels, std::int32_t width, std::int32_t height);

}  // namespace pixelbay::test
