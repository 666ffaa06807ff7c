// SPDX-License-Identifier: MIT
// What is installed besides the programs tells the truth about them: the man page and the
// shell completion know every option that --help shows, the man pages format without
// warnings, the completion completes, the AppStream data validates, and the window program
// answers --help and --version without a display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

using test::ShellQuote;
using ::testing::HasSubstr;

std::string SourceFile(const std::string& relative) {
    const test::Bytes bytes = test::ReadBytes(std::string(PIXELBAY_SOURCE_DIR) + "/" + relative);
    return std::string(bytes.begin(), bytes.end());
}

// Every option of the converter's option table: "--name" and "-x".
std::set<std::string> TableOptions() {
    const std::vector<std::string> names = OptionNames();
    return {names.begin(), names.end()};
}

TEST(Documentation, ManPageAndCompletionKnowEveryOption) {
    const std::set<std::string> options = TableOptions();
    ASSERT_GE(options.size(), 20u) << "the table holds the options";
    const std::string help = HelpText(2);
    std::string manual = SourceFile("packaging/man/pixelbay-convert.1");
    manual = std::regex_replace(manual, std::regex(R"(\\-)"), "-");
    const std::string bash = SourceFile("packaging/completion/pixelbay-convert.bash");
    const std::string zsh = SourceFile("packaging/completion/_pixelbay-convert");
    const std::string fish = SourceFile("packaging/completion/pixelbay-convert.fish");
    for (const std::string& option : options) {
        SCOPED_TRACE(option);
        EXPECT_THAT(help, HasSubstr(option));
        EXPECT_THAT(manual, HasSubstr(option));
        if (option.rfind("--", 0) != 0) continue;
        const std::string name = option.substr(2);
        EXPECT_THAT(bash, HasSubstr(option));
        EXPECT_THAT(zsh, HasSubstr(option));
        EXPECT_THAT(fish, HasSubstr("-l " + name + " "));
    }
    // Standard input and output are described too.
    EXPECT_THAT(manual, HasSubstr("Standard input and output"));
}

TEST(Documentation, ManPagesFormatWithoutWarnings) {
    PIXELBAY_NEEDS(test::HaveProgram("/usr/bin/man"), "man");
    for (const char* page : {"pixelbay-convert.1", "pixelbay.1"}) {
        SCOPED_TRACE(page);
        const std::string path = std::string(PIXELBAY_SOURCE_DIR) + "/packaging/man/" + page;
        const std::string warnings = test::CommandOutput("MANWIDTH=80 /usr/bin/man --warnings -l " +
                                                         ShellQuote(path) + " 2>&1 >/dev/null");
        EXPECT_EQ(warnings, "");
        const std::string text =
            test::CommandOutput("MANWIDTH=80 /usr/bin/man -l " + ShellQuote(path) + " 2>/dev/null");
        for (const char* section : {"NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "FILES"}) {
            EXPECT_THAT(text, HasSubstr(section));
        }
    }
}

TEST(Documentation, BashCompletionCompletes) {
    const std::string library = "/usr/share/bash-completion/bash_completion";
    PIXELBAY_NEEDS(test::HaveProgram("/bin/bash") && std::filesystem::exists(library),
                   "bash-completion");
    test::ScratchDir dir;
    for (const char* name : {"a.jpg", "b.png", "c.BMP", "d.jpeg"}) {
        test::WriteBytes(dir.File(name), {});
    }
    std::filesystem::create_directory(dir.path() / "sub");
    const std::string script =
        std::string(PIXELBAY_SOURCE_DIR) + "/packaging/completion/pixelbay-convert.bash";
    // Completes the words given, the last one being the one under the cursor.
    const auto complete = [&](const std::string& words) {
        const std::string line = "cd " + ShellQuote(dir.path().string()) + " && source " +
                                 ShellQuote(library) + " && source " + ShellQuote(script) +
                                 " && COMP_WORDS=(" + words +
                                 ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && "
                                 "COMP_LINE=\"${COMP_WORDS[*]}\" && COMP_POINT=${#COMP_LINE} && "
                                 "_pixelbay_convert && printf '%s\\n' \"${COMPREPLY[@]}\" | sort | "
                                 "tr '\\n' ' '";
        return test::CommandOutput("/bin/bash -c " + ShellQuote(line) + " 2>&1");
    };
    EXPECT_EQ(complete("pixelbay-convert --to ''"), "bmp jpeg ");
    EXPECT_EQ(complete("pixelbay-convert --bits ''"), "1 16 24 4 8 ");
    EXPECT_EQ(complete("pixelbay-convert --palette e"), "epaper7 ");
    EXPECT_EQ(complete("pixelbay-convert --dither ''"), "atkinson fs none ");
    EXPECT_EQ(complete("pixelbay-convert --sk"), "--skip-existing ");
    EXPECT_EQ(complete("pixelbay-convert ''"), "a.jpg c.BMP d.jpeg sub ");
}

TEST(Documentation, AppStreamDataValidates) {
    PIXELBAY_NEEDS(test::HaveProgram("/usr/bin/appstreamcli"), "appstreamcli");
    const std::string path = std::string(PIXELBAY_SOURCE_DIR) + "/packaging/pixelbay.metainfo.xml";
    EXPECT_EQ(test::RunCommand("/usr/bin/appstreamcli validate --no-net " + ShellQuote(path) +
                               " >/dev/null 2>&1"),
              0);
}

#ifdef PIXELBAY_WINDOW_PROGRAM
TEST(Documentation, WindowProgramAnswersWithoutADisplay) {
    const std::string program = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                ShellQuote(PIXELBAY_WINDOW_PROGRAM);
    for (const char* option : {"--help", "-h"}) {
        const std::string help = test::CommandOutput(program + " " + option + " 2>&1");
        EXPECT_EQ(help.rfind("Usage: pixelbay [OPTIONS] [FILE...]\n", 0), 0u) << help;
    }
    EXPECT_EQ(test::CommandOutput(program + " --version 2>&1"), "pixelbay 1.0.1.1\n");
    EXPECT_EQ(test::RunCommand(program + " --version >/dev/null 2>&1"), 0);
}
#endif

}  // namespace
}  // namespace pixelbay
