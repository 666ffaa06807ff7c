// SPDX-License-Identifier: MIT
// SIGINT, SIGTERM and SIGHUP remove the files the program is writing (siblings of outputs) and
// the window's temporary file, and still end the program by that signal; files it has given up
// (kept) and names it never made stay.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "image/Picture.h"
#include "io/ReplacingFile.h"
#include "io/SignalCleanup.h"
#include "io/UniqueFile.h"
#include "support/ScriptedShell.h"
#include "support/TestFiles.h"
#include "workflow/ConvertSettings.h"
#include "workflow/Document.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

TEST(SignalCleanup, RemovesWhatIsBeingWrittenAndEndsByTheSignal) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        ScratchDir dir;
        fs::create_directory(dir.path() / "tmp");
        test::WriteBytes(dir.File("target.bmp"), {'o', 'l', 'd'});
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            InstallSignalCleanup();
            ::setenv("TMPDIR", dir.File("tmp").c_str(), 1);
            Picture picture;
            ConvertSettings settings;
            test::ScriptedShell shell;
            Document document(picture, settings, shell);
            if (!document.MakeTempFile("jpg")) ::_exit(2);
            ReplacingFile sibling(dir.File("target.bmp"));
            ReplacingFile fresh(dir.File("new.bmp"));
            UniqueFile kept = UniqueFile::Create(dir.path().string(), "kept", ".tmp", 0600, 0);
            kept.Keep();
            if (!sibling.IsOpen() || !fresh.IsOpen()) ::_exit(3);
            std::fputs("half", sibling.get());
            ::raise(signal);
            ::_exit(4);  // not reached: the signal ends the program
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_TRUE(fs::is_empty(dir.path() / "tmp")) << "the temporary file was left";
        const auto names = test::Listing(dir.path());
        ASSERT_EQ(names.size(), 3u) << "siblings left: " << ::testing::PrintToString(names);
        EXPECT_EQ(names[0].rfind("kept", 0), 0u);
        EXPECT_EQ(names[1], "target.bmp");
        EXPECT_EQ(names[2], "tmp");
    }
}

// Registration follows the file: a name given up, or moved to another owner, is registered
// once, and the table frees its slots.
TEST(SignalCleanup, RegistrationFollowsTheOwner) {
    RemoveOnSignal a("/nonexistent/a");
    EXPECT_TRUE(a.IsRegistered());
    RemoveOnSignal b(std::move(a));
    EXPECT_FALSE(a.IsRegistered());  // NOLINT(bugprone-use-after-move): the moved-from state
    EXPECT_TRUE(b.IsRegistered());
    b.Reset();
    EXPECT_FALSE(b.IsRegistered());
    for (int i = 0; i < 10000; ++i) {
        RemoveOnSignal many("/nonexistent/" + std::to_string(i));
        ASSERT_TRUE(many.IsRegistered()) << "slots are not given back";
    }
    EXPECT_FALSE(RemoveOnSignal(std::string(5000, 'x')).IsRegistered()) << "longer than a path";
}

}  // namespace
}  // namespace pixelbay
