// ReplacingFile.h: writes a file beside its target and puts it in place only when complete, so
// that a failed write never destroys what the target held. Owns the open sibling file; the
// sibling is removed on every path that does not commit.
#pragma once

#include <cstdio>
#include <string>

#include "image/Block.h"

namespace pixelbay {

class ReplacingFile {
public:
    // Creates a new, empty sibling of `target` in the target's directory (a symbolic link is
    // followed, so the file it points to is the one replaced). IsOpen() tells whether that
    // worked; errno is kept from the failing call.
    explicit ReplacingFile(const std::string& target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    // The stream to write to, fully buffered; null when the sibling could not be created.
    std::FILE* get() const { return file_.get(); }

    // Flushes and closes the sibling and renames it over the target. An existing target keeps
    // its permission bits. False when anything failed; the target is then as it was.
    bool Commit();

    // Closes and removes the sibling; the target stays as it was. Also done by the destructor.
    void Discard();

private:
    std::string target_;   // the file that is replaced (links resolved)
    std::string sibling_;  // the file being written; empty once it is gone
    FileHandle file_;
};

// Copies `from` onto `to` byte for byte, replacing `to` only when the copy is complete. Copying
// a file onto itself fails and leaves it intact. No message; false on failure.
bool CopyFileReplacing(const std::string& from, const std::string& to);

}  // namespace pixelbay
