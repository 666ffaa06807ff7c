// SPDX-License-Identifier: MIT
// InputFile.h: an input opened once, that the readers read from its start as often as they
// need: the BMP probe, then the JPEG reader, see the same bytes. The name is looked up once,
// and an input that cannot seek (a pipe, a FIFO, standard input from another program, a
// terminal) is read once, at opening, into an unlinked temporary file. Owns the descriptor;
// the temporary copy goes when it is closed.
#pragma once

#include <string>

#include "image/Block.h"

namespace pixelbay {

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens `path` for reading. On failure IsOpen() is false and error() holds the errno of the
    // call that failed (opening, or reading and copying a pipe).
    static InputFile Open(const std::string& path);
    // Takes standard input (descriptor 0), read from where it stands.
    static InputFile StandardInput();
    // Takes `fd` (owned from here on, also on failure), read from where it stands.
    static InputFile Adopt(int fd);

    bool IsOpen() const { return fd_ >= 0; }
    int error() const { return error_; }

    // A stream of the input from its first byte, fully buffered. Streams of one input share
    // its position: one is read at a time. Null, with errno, when none can be had.
    FileHandle Stream() const;

private:
    static InputFile Failed(int error);

    int fd_ = -1;
    int error_ = 0;
};

}  // namespace pixelbay
