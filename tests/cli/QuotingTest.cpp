// SPDX-License-Identifier: MIT
// How the converter shows file names: a name that a terminal would act upon is printed in the
// form a shell reads back as the very bytes, and holds no control byte itself.
#include "cli/Quoting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/Console.h"
#include "image/Block.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

struct NameCase {
    const char* what;
    std::string name;
    std::string shown;  // as messages and the progress line show it
};

const NameCase Cases[] = {
    // clang-format off
    {.what = "plain", .name = "photo.jpg", .shown = "photo.jpg"},
    {.what = "spaces and quotes stay", .name = "my 'best' photo.jpg",
     .shown = "my 'best' photo.jpg"},
    {.what = "UTF-8 letters stay", .name = "caf\xc3\xa9.jpg", .shown = "caf\xc3\xa9.jpg"},
    {.what = "newline", .name = "a\nb.jpg", .shown = "'a'$'\\n''b.jpg'"},
    {.what = "escape sequence", .name = "x\033[2J.bmp", .shown = "'x'$'\\033''[2J.bmp'"},
    {.what = "control first and last", .name = "\tname\r", .shown = "$'\\t''name'$'\\r'"},
    {.what = "delete", .name = "a\x7f", .shown = "'a'$'\\177'"},
    {.what = "C1 control U+009B (CSI)", .name = "a\xc2\x9b" "2J",
     .shown = "'a'$'\\302\\233''2J'"},
    {.what = "byte that is not UTF-8", .name = "odd\xe9.bmp", .shown = "'odd'$'\\351''.bmp'"},
    {.what = "cut UTF-8 sequence", .name = "a\xe2\x82", .shown = "'a'$'\\342\\202'"},
    {.what = "UTF-16 surrogate", .name = "\xed\xa0\x80", .shown = "$'\\355\\240\\200'"},
    {.what = "UTF-8 letter beside a control", .name = "\xc3\xa9t\xc3\xa9\n",
     .shown = "'\xc3\xa9t\xc3\xa9'$'\\n'"},
    {.what = "quote beside a control", .name = "it's\n", .shown = "'it'\\''s'$'\\n'"},
    // clang-format on
};

TEST(Quoting, NamesATerminalWouldActUponAreShellQuoted) {
    for (const NameCase& c : Cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ShownName(c.name), c.shown);
        const bool printable = c.shown == c.name;
        EXPECT_EQ(IsPrintableName(c.name), printable);
        EXPECT_EQ(QuotedName(c.name), printable ? "'" + c.name + "'" : c.shown);
    }
}

TEST(Quoting, TheShellReadsEveryEscapedNameBackAsItsBytes) {
    ASSERT_TRUE(test::HaveProgram("/bin/bash"));
    for (const NameCase& c : Cases) {
        if (IsPrintableName(c.name)) continue;  // shown as they are, for people to read
        SCOPED_TRACE(c.what);
        const std::string quoted = ShownName(c.name);
        EXPECT_TRUE(IsPrintableName(quoted)) << quoted;
        // printf's own %q is not used: the shell itself must give back the name.
        EXPECT_EQ(test::CommandOutput("/bin/bash -c " + test::ShellQuote("printf %s " + quoted)),
                  c.name);
    }
}

TEST(Quoting, MessagesAndTheProgressLineShowTheQuotedForm) {
    test::ScratchDir dir;
    const std::string log = dir.File("log");
    {
        const FileHandle stream(std::fopen(log.c_str(), "w"));
        ASSERT_TRUE(stream);
        Console console(stream.get(), true, 2);
        console.Started("a\nb.jpg");
        JobSink sink(console, ConversionJob{"x\033[2J.bmp", "out.jpg"});
        sink.Show("Not a JPEG file");
        console.Finished();
        console.Close();
    }
    const test::Bytes bytes = test::ReadBytes(log);
    const std::string shown(bytes.begin(), bytes.end());
    EXPECT_NE(shown.find("pixelbay-convert: 0/2 'a'$'\\n''b.jpg'"), std::string::npos) << shown;
    EXPECT_NE(shown.find("pixelbay-convert: 'x'$'\\033''[2J.bmp': Not a JPEG file\n"),
              std::string::npos)
        << shown;
    // The only escape sequences are the progress line's own "erase the line".
    std::string rest = shown;
    for (std::size_t at; (at = rest.find("\r\033[K")) != std::string::npos;) rest.erase(at, 4);
    EXPECT_EQ(rest.find('\033'), std::string::npos) << rest;
    EXPECT_EQ(rest.find("a\nb"), std::string::npos);
}

TEST(Quoting, JsonKeepsEveryByte) {
    EXPECT_EQ(JsonString("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\u0001\"");
    EXPECT_EQ(JsonString("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
    // Bytes that are not UTF-8 use the escapes Python's os.fsencode turns back into them.
    EXPECT_EQ(JsonString("odd\xe9"), "\"odd\\udce9\"");
}

}  // namespace
}  // namespace pixelbay
