// SPDX-License-Identifier: MIT
// InputFile.h: an input opened once, that the readers read from its start as often as they
// need: the BMP probe, then the JPEG reader, see the same bytes. The name is looked up once,
// and an input that cannot seek (a pipe, a FIFO, standard input from another program, a
// terminal) is read once, at opening, into an unlinked temporary file, as far as its
// CopyExtent says the readers can need it (the workflow's StreamExtent: an endless stream is
// not copied to its end). Owns the descriptor; the temporary copy goes when it is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/Block.h"
#include "io/UniqueDescriptor.h"

namespace pixelbay {

// How far the copy of an input that cannot seek goes: each piece read is shown to Take, which
// says how many of its bytes to keep; the copy ends at the input's end or once Done.
class CopyExtent {
public:
    virtual ~CopyExtent() = default;
    virtual std::size_t Take(const std::uint8_t* data, std::size_t size) = 0;
    virtual bool Done() const = 0;
};

class InputFile {
public:
    InputFile() = default;

    // Opens `path` for reading, copying it as far as `extent` says when it cannot seek. On
    // failure IsOpen() is false and error() holds the errno of the call that failed (opening,
    // or reading and copying a pipe).
    static InputFile Open(const std::string& path, CopyExtent& extent);
    // Takes standard input (descriptor 0), read from where it stands.
    static InputFile StandardInput(CopyExtent& extent);
    // Takes `fd` (owned from here on, also on failure), read from where it stands.
    static InputFile Adopt(int fd, CopyExtent& extent);

    bool IsOpen() const { return fd_.IsOpen(); }
    int error() const { return error_; }

    // A stream of the input from its first byte, fully buffered. Streams of one input share
    // its position: one is read at a time. Null, with errno, when none can be had.
    FileHandle Stream() const;

    // An input that is not open, for the reason `error` (an errno).
    static InputFile Failed(int error);

private:
    UniqueDescriptor fd_;
    int error_ = 0;
};

}  // namespace pixelbay
