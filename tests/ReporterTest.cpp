// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "image/Reporter.h"
#include "support/RecordingReporter.h"

namespace pixelbay {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A surplus argument is dropped, and a placeholder without an argument becomes empty text: "%s and
// %s" given only "one" yields "one and ". A doubled percent sign comes out as one.
TEST(FormatMessageText, PlaceholdersAsPrintf) {
    const struct {
        const char* format;
        ReportArg first, second;
        const char* text;
    } Cases[] = {
        // clang-format off
        {"Read error", {}, {}, "Read error"},
        {"File type is not supported!", Arg("/x/a.bin"), {}, "File type is not supported!"},
        {"The maximum number of color for %d-bit is %d", Arg(4), Arg(16),
         "The maximum number of color for 4-bit is 16"},
        {"This image is converted to %s image. \rDo you want to save this image as %s?",
         Arg("JPG"), Arg("/p/a.jpg"),
         "This image is converted to JPG image. \rDo you want to save this image as /p/a.jpg?"},
        {"100%% %s", Arg("done"), {}, "100% done"},
        {"%s and %s", Arg("one"), {}, "one and "},
        // clang-format on
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(FormatMessageText(c.format, c.first, c.second), c.text);
    }
}

TEST(Reporter, GoesToTheSinkOfItsOwnThread) {
    test::RecordingReporter outer;
    Reporter{}.Report("Read error");
    // The outer recorder is still alive here, yet this message must reach only the recorder made
    // on the new thread; the check of outer.texts below would show a leak.
    std::thread other([] {
        test::RecordingReporter inner;
        Reporter{}.Report("Corrupt palette");
        EXPECT_THAT(inner.texts, ElementsAre("Corrupt palette"));
    });
    other.join();
    {
        // On the same thread the newer recorder takes over until this block ends; the library
        // message after it shows that outer receives again.
        test::RecordingReporter nested;
        // Queued before Ask, which has to return this answer.
        nested.answers.push_back(Answer::Yes);
        EXPECT_EQ(Reporter{}.Ask("Sure %s?", Arg("x")), Answer::Yes);
        EXPECT_THAT(nested.questions, ElementsAre("Sure x?"));
    }
    Reporter{}.LibraryMessage("Empty input file");
    EXPECT_THAT(outer.texts, ElementsAre("Read error"));
    EXPECT_THAT(outer.libraryTexts, ElementsAre("Empty input file"));
    // Stays empty because the question was asked while nested was receiving.
    EXPECT_THAT(outer.questions, IsEmpty());
}

}  // namespace
}  // namespace pixelbay
