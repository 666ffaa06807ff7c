// SPDX-License-Identifier: MIT
// InputFile.h: an input file opened once. The name is looked up once, and a file that cannot
// seek (a pipe, a FIFO, standard input from another program, a terminal) is read once, at
// opening, into an unlinked temporary file, as far as the readers can need it (StreamExtent.h:
// an endless stream is not copied to its end). Readers then open it again by `path()`, a name of
// the file already open (/proc/self/fd/N): each reader starts at its first byte, the BMP probe
// and the JPEG reader see the same bytes, and nothing is ever read twice from a pipe. Owns the
// descriptor; the temporary copy goes when it is closed.
#pragma once

#include <string>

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

    bool IsOpen() const { return fd_ >= 0; }
    int error() const { return error_; }
    // The name that opens this very file again from its first byte.
    const std::string& path() const { return path_; }

private:
    // Makes `fd` (owned) readable by name from its start, copying it when it cannot seek.
    static InputFile Adopt(int fd, const std::string& path);
    static InputFile Failed(int error);

    int fd_ = -1;
    int error_ = 0;
    std::string path_;
};

}  // namespace pixelbay
