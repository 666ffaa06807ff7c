// SPDX-License-Identifier: MIT
// UniqueFile.h: a new file under a name nobody else has, and the directory part of a path. A
// UniqueFile owns its descriptor and its file: both go when it goes, unless the file was kept.
// While it owns the file, the name is registered for removal should a signal end the program.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "io/SignalCleanup.h"
#include "io/UniqueDescriptor.h"

namespace pixelbay {

// The directory that holds `path`: "." for a bare name, "/" for a name in the root.
std::string DirectoryOf(const std::string& path);

// The directory for temporary files: TMPDIR when set, else /tmp. When it is not a usable
// directory the name is still made there, so that whoever tries it reports why.
std::string TemporaryDirectory();

// A new, empty temporary file that has no name, open for reading and writing, private to us:
// nothing is left of it however the program ends. Where the file system of the temporary
// directory cannot make such files, a named one is made and its name let go at once. Nothing,
// with errno, on failure.
UniqueDescriptor CreateAnonymousFile();

// The sign that a live process of ours still uses the temporary file at `path`: an open
// descriptor holding flock(LOCK_EX) on the file, released by the system when the process ends,
// however it ends (SIGKILL, a crash). Not open when the file cannot be opened or locked. A file
// replaced under the name (a new inode) needs a lock of its own.
UniqueDescriptor LockTemporaryFile(const std::string& path);

// Removes from `directory` the temporary files a process of ours left when it was killed, and
// only those: regular files named one of `prefixes`, 1 to 8 lower-case hexadecimal digits and
// `suffix` (as UniqueFile::Create names them with `digits` 0), owned by this user, mode 0600,
// with one link, unchanged for a minute (so that one just made and not yet locked is left),
// empty or holding a JPEG or BMP file, and locked by no process (see LockTemporaryFile). Links
// are never followed. Returns how many it removed.
std::size_t RemoveStaleTemporaryFiles(const std::string& directory,
                                      std::span<const std::string_view> prefixes,
                                      std::string_view suffix);

class UniqueFile {
public:
    // Creates a new, empty file in `directory` named `prefix`, a random hexadecimal number and
    // `suffix`, opened write-only with `mode` (the umask applies). It is created exclusively, so
    // nothing that already exists, not even a link, is ever written through; a name that is
    // taken is tried again with another number. `digits` is the width of the number, with
    // leading zeros; 0 writes a 32-bit number without them. On failure IsOpen() is false, errno
    // is kept (EEXIST when every name tried was taken) and path() holds the last name tried.
    static UniqueFile Create(const std::string& directory, std::string_view prefix,
                             std::string_view suffix, mode_t mode, int digits);

    UniqueFile() = default;  // owns nothing
    // Closes the descriptor and removes the file unless it was kept.
    ~UniqueFile();
    UniqueFile(UniqueFile&& other) noexcept;
    UniqueFile& operator=(UniqueFile&& other) noexcept;
    UniqueFile(const UniqueFile&) = delete;
    UniqueFile& operator=(const UniqueFile&) = delete;

    // Whether the file was made and is still ours.
    bool IsOpen() const { return owned_; }
    const std::string& path() const { return path_; }
    // The open descriptor, or -1 once it was closed or handed over.
    int descriptor() const { return fd_.get(); }
    // Hands the descriptor over (to fdopen, say): the caller closes it from then on. The file
    // itself stays ours.
    int ReleaseDescriptor();
    // Closes the descriptor; the file stays ours. False when close reported an error.
    bool CloseDescriptor();
    // Gives the file up: it stays where it is, under its name, and is no longer removed by us
    // (nor on a signal). Closes the descriptor if we still hold it. Returns the name.
    std::string Keep();
    // Closes the descriptor and removes the file now; errno is kept.
    void Remove();

private:
    UniqueDescriptor fd_;
    bool owned_ = false;
    std::string path_;
    RemoveOnSignal onSignal_;
};

}  // namespace pixelbay
