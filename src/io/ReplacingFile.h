// SPDX-License-Identifier: MIT
// ReplacingFile.h: the one policy for writing a file that a user named. A regular file (or a
// name that does not exist yet) is written beside its target and put in place only when
// complete, so that a failed write never destroys what the target held; a FIFO or a character
// device is written in place; anything else is refused before a byte is written. Owns the open
// output and the sibling, which is removed on every path that does not commit.
//
//   target (after links)   | what happens
//   -----------------------+----------------------------------------------------------------
//   missing                | new sibling (mode 0600) in the target's directory, renamed onto
//                          | the name when complete; it then gets the mode a new file gets
//   regular file           | the same, and it keeps the target's mode, owner and group (owner
//                          | and group where the system lets us); refused when the user could
//                          | not open the target itself for writing
//   FIFO, character device | opened and written in place; nothing renamed, nothing removed
//   directory, socket,     | refused: IsOpen() is false (errno EISDIR for a directory, EINVAL
//   block device           | for the others)
//   symbolic link          | followed to what it names, except where the kernel's
//                          | protected_symlinks rule would not follow it: in a sticky
//                          | world-writable directory, a link owned by neither the caller nor
//                          | the directory's owner is refused (EACCES)
//
// A staging file of our own (an open regular file, see CreateAnonymousFile) is given as a
// descriptor instead of a name, and is written in place from its start.
//
// The sibling has no name while it is written, where the file system can make such files
// (O_TMPFILE): it is linked into the directory only when complete, so that nothing is left
// behind even when the program is killed or the power fails. Without --overwrite that link is
// made at the target's name and fails by itself when the name exists; with it, the file is
// linked under a hidden unique name and renamed onto the target. Where unnamed files cannot be
// made, the sibling is a hidden file named ".pixelbay-NNNNNNNNNNNN.part" from the start, and a
// signal that ends the program removes it.
//
// With ExistingTarget::Keep nothing that exists is ever replaced: links are not followed, and
// a regular file, link or other entry that exists when the file is complete (even one that
// appeared while it was written) stays, and Commit fails with TargetAppeared().
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "image/Block.h"
#include "io/UniqueDescriptor.h"
#include "io/UniqueFile.h"

namespace pixelbay {

enum class ExistingTarget { Replace, Keep };

class ReplacingFile {
public:
    // Applies the policy to `target` and opens what is to be written. IsOpen() tells whether
    // that worked; errno is kept from the failing step.
    explicit ReplacingFile(const std::string& target,
                           ExistingTarget existing = ExistingTarget::Replace);
    // Writes into `staging`, an empty file of ours open for writing at its start, in place:
    // Commit flushes and closes it, nothing is renamed or removed. The caller may keep another
    // descriptor of the file to read it back.
    explicit ReplacingFile(UniqueDescriptor staging);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    // The errno of the step that failed to open the output; 0 when it is open.
    int error() const { return error_; }
    // The stream to write to, fully buffered; null when nothing could be opened.
    std::FILE* get() const { return file_.get(); }
    // Whether the output is the target itself (a FIFO or a device), written in place.
    bool InPlace() const { return inPlace_; }

    // Whether bytes can be placed at offsets of the file (WriteAt): a regular file can, a
    // FIFO or a device cannot.
    bool CanSeek() const { return seekable_; }
    // Writes `size` bytes at byte `offset` of the file, after what the stream holds went out;
    // neither the stream's position nor its buffer moves. Only where CanSeek(). False with
    // errno on failure.
    bool WriteAt(const std::uint8_t* bytes, std::size_t size, std::uint64_t offset);

    // Flushes and closes the output. A sibling gets its final mode (and owner and group), is
    // synced when it replaces data, and is renamed onto the target. False when anything
    // failed; the target is then as it was, apart from what an in-place write already sent.
    bool Commit();
    // True after a Commit with ExistingTarget::Keep that failed because the target exists.
    bool TargetAppeared() const { return targetAppeared_; }

    // Closes the output and removes the sibling; the target stays as it was. Also done by the
    // destructor.
    void Discard();

private:
    bool OpenSibling();
    bool OpenInPlace();
    bool OpenStream(UniqueDescriptor fd);
    bool CommitUnnamed(int fd);

    std::string target_;  // the name finally written (links resolved where followed)
    ExistingTarget existing_;
    bool replacing_ = false;  // a regular file is there, whose mode and owners we keep
    struct stat replaced_ {};
    bool inPlace_ = false;
    bool seekable_ = false;
    bool targetAppeared_ = false;
    int error_ = 0;
    UniqueFile sibling_;    // the named sibling, where no unnamed file could be made
    bool unnamed_ = false;  // the sibling has no name yet (O_TMPFILE)
    FileHandle file_;
};

// A ReplacingFile for `target` opened ahead of its writer, as the constructor opens it but with
// errno left as it was: why it could not be opened is kept in error(), for the writer to say
// when it comes to writing.
ReplacingFile OpenOutput(const std::string& target,
                         ExistingTarget existing = ExistingTarget::Replace);

enum class PlaceResult { Placed, TargetExists, Failed };

// Renames the finished file `from` to `to` unless `to` exists, in one step where the file
// system allows it. `from` is gone afterwards, whatever the result; errno tells why it Failed.
PlaceResult PlaceWithoutReplacing(const std::string& from, const std::string& to);

// Copies `from` onto `to` byte for byte, replacing `to` only when the copy is complete. Copying
// a file onto itself fails and leaves it intact. No message; false on failure.
bool CopyFileReplacing(const std::string& from, const std::string& to);

}  // namespace pixelbay
