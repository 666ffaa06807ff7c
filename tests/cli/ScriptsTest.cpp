// SPDX-License-Identifier: MIT
// The README's two commands, scripts/start.sh then scripts/check.sh, run in that order: check.sh
// must test builds that hold tests, whatever start.sh left in build/'s cache, and a ctest that
// finds no test must fail rather than pass empty. The scripts run for real in a copy of the
// tree whose cmake and ctest only write down how they were called, and whose other scripts do
// nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;
using ::testing::Contains;

void WriteScript(const fs::path& path, const std::string& body) {
    const std::string text = "#!/usr/bin/env bash\n" + body;
    test::WriteBytes(path.string(), test::Bytes(text.begin(), text.end()));
    fs::permissions(path, fs::perms::owner_all);
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The value after `option` among `words`, or "" when it is not there.
std::string ValueOf(const std::vector<std::string>& words, const std::string& option) {
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == option) return words[i + 1];
    }
    return "";
}

TEST(Scripts, CheckAfterStartTestsEveryBuildAndNeverPassesEmpty) {
    const test::ScratchDir scratch;
    const fs::path tree = scratch.path() / "tree";
    const fs::path bin = scratch.path() / "bin";
    const fs::path log = scratch.path() / "calls.log";
    fs::create_directories(tree / "scripts");
    fs::create_directories(bin);
    for (const char* script : {"start.sh", "check.sh"}) {
        fs::copy_file(fs::path(PIXELBAY_SOURCE_DIR) / "scripts" / script,
                      tree / "scripts" / script);
    }
    for (const char* script :
         {"install-deps.sh", "check-sources.sh", "check-package.sh", "fuzz-smoke.sh"}) {
        WriteScript(tree / "scripts" / script, "exit 0\n");
    }
    for (const char* tool : {"cmake", "ctest"}) {
        WriteScript(bin / tool,
                    std::string("echo ") + tool + " \"$@\" >> " + ShellQuote(log.string()) + "\n");
    }
    const std::string path = "PATH=" + ShellQuote(bin.string()) + ":\"$PATH\" ";
    // start.sh ends with no display here; only its configuring matters.
    test::RunCommand("cd " + ShellQuote(tree.string()) + " && env -u DISPLAY -u WAYLAND_DISPLAY " +
                     path + "bash scripts/start.sh --no-install >/dev/null 2>&1");
    ASSERT_EQ(test::RunCommand("cd " + ShellQuote(tree.string()) + " && " + path +
                               "bash scripts/check.sh --no-install >/dev/null 2>&1"),
              0);

    const test::Bytes bytes = test::ReadBytes(log.string());
    std::istringstream calls(std::string(bytes.begin(), bytes.end()));
    std::map<std::string, std::vector<std::string>> lastConfigure;  // by build directory
    int testRuns = 0;
    for (std::string line; std::getline(calls, line);) {
        const std::vector<std::string> words = Words(line);
        SCOPED_TRACE(line);
        if (words.at(0) == "cmake" && !ValueOf(words, "-B").empty()) {
            lastConfigure[ValueOf(words, "-B")] = words;
        } else if (words.at(0) == "ctest") {
            ++testRuns;
            const std::string directory = ValueOf(words, "--test-dir");
            ASSERT_TRUE(lastConfigure.count(directory)) << "tests a build it did not configure";
            EXPECT_THAT(lastConfigure[directory], Contains("-DPIXELBAY_BUILD_TESTS=ON"));
            EXPECT_THAT(words, Contains("--no-tests=error"));
        }
    }
    EXPECT_GE(testRuns, 2) << "the normal and the sanitizer build are both tested";

    // And ctest itself fails on a build without tests when told so.
    const fs::path empty = scratch.path() / "empty-build";
    fs::create_directories(empty);
    EXPECT_NE(test::RunCommand("ctest --test-dir " + ShellQuote(empty.string()) +
                               " --no-tests=error >/dev/null 2>&1"),
              0);
}

}  // namespace
}  // namespace pixelbay
