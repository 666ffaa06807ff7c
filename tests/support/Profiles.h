// SPDX-License-Identifier: MIT
// Profiles.h: the ICC profiles the colour tests use, from Debian's libgs-common (installed with
// the test tools): an Adobe RGB (1998) compatible one and a press CMYK one. A missing profile
// fails the calling test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TestFiles.h"

namespace pixelbay::test {

inline constexpr const char* AdobeRgbProfile = "/usr/share/color/icc/ghostscript/a98.icc";
inline constexpr const char* CmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The profile's bytes; empty, with the test failed, when it is not installed.
inline Bytes ProfileBytes(const char* path) {
    if (!std::filesystem::exists(path)) {
        ADD_FAILURE() << path << " is missing: install libgs-common (scripts/install-deps.sh test)";
        return {};
    }
    return ReadBytes(path);
}

}  // namespace pixelbay::test
