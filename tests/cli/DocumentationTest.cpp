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
#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "quantize/FixedPalette.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

using test::ShellQuote;
using ::testing::HasSubstr;

// Checks the packaged documents against the code they describe. SourceFile reads them from the
// source tree, and TableOptions supplies the parser's own option names, so an option added to the
// table but left out of a document fails here. ExampleCommands cuts the documented examples into
// words, which go through ParseCommandLine without converting a picture. The remaining tests run
// man, bash, appstreamcli and the window program as child processes and compare their output or
// exit status. The tests share no state.
std::string SourceFile(const std::string& relative) {
    const test::Bytes bytes = test::ReadBytes(std::string(PIXELBAY_SOURCE_DIR) + "/" + relative);
    return std::string(bytes.begin(), bytes.end());
}

// Every option of the converter's option table: "--name" and "-x".
std::set<std::string> TableOptions() {
    // Kept in a local so that begin and end belong to the same vector.
    const std::vector<std::string> names = OptionNames();
    return {names.begin(), names.end()};
}

TEST(Documentation, ManPageAndCompletionKnowEveryOption) {
    const std::set<std::string> options = TableOptions();
    // Without a lower bound, an empty table would let the loop below pass without checking
    // anything.
    ASSERT_GE(options.size(), 20u) << "the table holds the options";
    const std::string help = HelpText(2);
    std::string manual = SourceFile("packaging/man/pixelbay-convert.1");
    // The page's source writes a hyphen as a backslash and a hyphen, so its \-\-bits has to become
    // --bits before the search.
    manual = std::regex_replace(manual, std::regex(R"(\\-)"), "-");
    const std::string bash = SourceFile("packaging/completion/pixelbay-convert.bash");
    const std::string zsh = SourceFile("packaging/completion/_pixelbay-convert");
    const std::string fish = SourceFile("packaging/completion/pixelbay-convert.fish");
    for (const std::string& option : options) {
        SCOPED_TRACE(option);
        EXPECT_THAT(help, HasSubstr(option));
        EXPECT_THAT(manual, HasSubstr(option));
        // Short options are looked for only in the help and the manual; rfind with position 0
        // tests just the start of the string.
        if (option.rfind("--", 0) != 0) continue;
        const std::string name = option.substr(2);
        EXPECT_THAT(bash, HasSubstr(option));
        EXPECT_THAT(zsh, HasSubstr(option));
        // Fish takes a long option's name after -l without its dashes. The closing space keeps a
        // name from matching a longer one that begins with it.
        EXPECT_THAT(fish, HasSubstr("-l " + name + " "));
    }
    // Standard input and output are described too.
    EXPECT_THAT(manual, HasSubstr("Standard input and output"));
}

// The pixelbay-convert commands of a text's examples, as words: lines joined at a trailing
// backslash, each command up to a pipe, a redirection or the line's end.
std::vector<std::vector<std::string>> ExampleCommands(const std::string& text) {
    std::vector<std::vector<std::string>> commands;
    std::string joined;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\\') {
            joined += line.substr(0, line.size() - 1);
            continue;
        }
        joined += line;
        // The name must follow a line start, white space or a slash, so ./pixelbay-convert counts
        // too. From "pixelbay-convert --bits 16 a.jpg | x" the second group takes "--bits 16 a.jpg
        // ".
        static const std::regex Command(R"((^|[\s/])pixelbay-convert ([^|<>;&]*))");
        for (std::sregex_iterator it(joined.begin(), joined.end(), Command), end; it != end; ++it) {
            // Words are split at white space alone; quotes get no special treatment.
            std::istringstream words((*it)[2].str());
            std::vector<std::string> args;
            for (std::string word; words >> word;) args.push_back(word);
            commands.push_back(std::move(args));
        }
        // The regex iterator points into joined, so it may be cleared only after the loop over the
        // matches.
        joined.clear();
    }
    return commands;
}

TEST(Documentation, ExamplesAreCommandsTheConverterTakes) {
    // The README's indented code and the man page's EXAMPLES section.
    std::string readme;
    std::istringstream lines(SourceFile("README.md"));
    for (std::string line; std::getline(lines, line);) {
        // getline drops the newline; it is put back so that ExampleCommands still sees separate
        // lines.
        if (line.rfind("    ", 0) == 0) readme += line + "\n";
    }
    std::string manual = SourceFile("packaging/man/pixelbay-convert.1");
    const std::size_t examples = manual.find(".SH EXAMPLES");
    ASSERT_NE(examples, std::string::npos);
    // The search starts one past the heading, to find the next section. If none follows, the count
    // becomes huge and substr stops at the end of the text.
    manual = manual.substr(examples, manual.find("\n.SH ", examples + 1) - examples);
    manual = std::regex_replace(manual, std::regex(R"(\\-)"), "-");
    // A printed backslash is written \e in the source. Once replaced, one at a line's end makes
    // ExampleCommands join the next line. This comes after the hyphens, or the backslash of a
    // literal \e- would be lost.
    manual = std::regex_replace(manual, std::regex(R"(\\e)"), "\\");

    // A palette file that an example names is made here, as the example makes it.
    test::ScratchDir dir;
    const std::string palette = dir.File("palette.txt");
    test::WriteBytes(palette, {'#', '0', '0', '0', '0', '0', '0', '\n'});
    // A --files-from list names pictures below the --keep-tree base, as it would.
    std::string base = ".";
    // base is captured by reference, so the reader sees the value that the loop below sets just
    // before parsing. With --keep-tree photos it returns photos/a.jpg and photos/b.jpg.
    const NameListReader names = [&base](const std::string&, bool, std::string&) {
        return std::optional<std::vector<std::string>>({base + "/a.jpg", base + "/b.jpg"});
    };
    for (const auto& [source, text] : {std::pair{"README.md", readme}, {"man page", manual}}) {
        SCOPED_TRACE(source);
        const auto commands = ExampleCommands(text);
        EXPECT_GE(commands.size(), 5u);
        std::set<std::string> seen;  // palettes and depths
        // A copy, because words are replaced below.
        for (auto args : commands) {
            std::string shown;
            for (const std::string& word : args) (shown += word) += ' ';
            SCOPED_TRACE(shown);
            // Writing i + 1 < size keeps args[i + 1] in range and also holds for an empty command,
            // where size - 1 would wrap around.
            for (std::size_t i = 0; i + 1 < args.size(); ++i) {
                if (args[i] == "--palette" || args[i] == "--bits") {
                    // Stored as the example writes it, such as "--bits 16", before a palette's
                    // file name is replaced.
                    seen.insert((std::string(args[i]) += ' ') += args[i + 1]);
                }
                if (args[i] == "--palette" && !BuiltInPalette(args[i + 1])) args[i + 1] = palette;
                if (args[i] == "--keep-tree") base = args[i + 1];
            }
            const ParsedCommandLine parsed = ParseCommandLine(args, 2, names);
            EXPECT_EQ(parsed.action, CommandLineAction::Convert) << parsed.error;
        }
        // Pictures for displays: an e-paper panel in colour and in black and white, an LCD's
        // 16 bits.
        for (const char* example : {"--palette epaper7", "--palette bw", "--bits 16"}) {
            // Looked up for each text separately, so both the README and the man page must show
            // all three.
            EXPECT_EQ(seen.count(example), 1u) << example;
        }
    }
}

TEST(Documentation, ManPagesFormatWithoutWarnings) {
    PIXELBAY_NEEDS(test::HaveProgram("/usr/bin/man"), "man");
    for (const char* page : {"pixelbay-convert.1", "pixelbay.1"}) {
        SCOPED_TRACE(page);
        const std::string path = std::string(PIXELBAY_SOURCE_DIR) + "/packaging/man/" + page;
        // The order of the redirections matters: errors go to the captured output first, then the
        // formatted page is discarded, leaving only the warnings.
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
    for (const char* name : {"a.jpg", "b.png", "c.BMP", "d.jpeg", "e.gif"}) {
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
    EXPECT_EQ(complete("pixelbay-convert --to ''"), "bmp c jpeg lvgl png raw xbm ");
    EXPECT_EQ(complete("pixelbay-convert --layout mono-v"), "mono-v mono-v-msb ");
    EXPECT_EQ(complete("pixelbay-convert --bits ''"), "1 16 24 4 8 ");
    EXPECT_EQ(complete("pixelbay-convert --palette e"), "epaper7 ");
    EXPECT_EQ(complete("pixelbay-convert --dither ''"),
              "atkinson bayer blue-noise burkes fs jjn none sierra sierra-lite stucki ");
    EXPECT_EQ(complete("pixelbay-convert --sk"), "--skip-existing ");
    EXPECT_EQ(complete("pixelbay-convert ''"), "a.jpg b.png c.BMP d.jpeg sub ");
}

TEST(Documentation, AppStreamDataValidates) {
    PIXELBAY_NEEDS(test::HaveProgram("/usr/bin/appstreamcli"), "appstreamcli");
    const std::string path = std::string(PIXELBAY_SOURCE_DIR) + "/packaging/pixelbay.metainfo.xml";
    // With --no-net the result does not depend on a network connection.
    EXPECT_EQ(test::RunCommand("/usr/bin/appstreamcli validate --no-net " + ShellQuote(path) +
                               " >/dev/null 2>&1"),
              0);
}

#ifdef PIXELBAY_WINDOW_PROGRAM
TEST(Documentation, WindowProgramAnswersWithoutADisplay) {
    // QT_QPA_PLATFORM is removed as well, so a platform set for the test run cannot take the place
    // of a display.
    const std::string program = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                ShellQuote(PIXELBAY_WINDOW_PROGRAM);
    for (const char* option : {"--help", "-h"}) {
        const std::string help = test::CommandOutput(program + " " + option + " 2>&1");
        // The usage line must come first; with errors captured too, a message printed before it
        // fails the test.
        EXPECT_EQ(help.rfind("Usage: pixelbay [OPTIONS] [FILE...]\n", 0), 0u) << help;
    }
    // The whole output is compared, so this text has to change together with the program's
    // version.
    EXPECT_EQ(test::CommandOutput(program + " --version 2>&1"), "pixelbay 1.0.1.1\n");
    EXPECT_EQ(test::RunCommand(program + " --version >/dev/null 2>&1"), 0);
}
#endif

}  // namespace
}  // namespace pixelbay
