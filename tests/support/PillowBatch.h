// SPDX-License-Identifier: MIT
// PillowBatch.h: runs Debian's Pillow (/usr/bin/python3) once for many files, since starting
// Python costs far more than the work done on a small test image.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace pixelbay::test {

// Decodes every file as Pillow sees it, converted to RGB; nothing for a file Pillow refuses.
// Empty when Pillow cannot run at all.
std::vector<std::optional<RgbImage>> DecodeAllWithPillow(const std::vector<std::string>& paths);

// The same, each file's first frame with its transparency composited over white (Pillow's
// alpha_composite), as a viewer shows it on a page.
std::vector<std::optional<RgbImage>> DecodeAllWithPillowOnWhite(
    const std::vector<std::string>& paths);

// Runs a Python program under Debian's Pillow with the given arguments; true when it exits 0.
bool RunPillowScript(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace pixelbay::test
