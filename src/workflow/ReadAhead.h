// SPDX-License-Identifier: MIT
// ReadAhead.h: reads a picture file on a thread of its own, started before whoever opens it is
// ready; the window program starts it before its window is made, so that the decode runs while
// the window starts. Whoever opens that file then takes the picture in place of reading it, and
// what the read reported is reported again at that moment, on the taker's thread, in the same
// order and each with the errno it had. Owns the thread (joined at the latest when the object
// goes) and the picture until it is taken.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/Picture.h"
#include "workflow/FileKind.h"

namespace pixelbay {

class ReadAhead {
public:
    // Starts reading `path` as OpenPicture does. When no thread can be started, the file is
    // read by Take instead.
    explicit ReadAhead(std::string path);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    const std::string& path() const { return path_; }

    // Waits for the read to end and gives what OpenPicture would have: the result (1, 0 or a
    // BMP status), the kind, and the picture's pixels and size (its source bit depth only when
    // the read set one, as OpenPicture leaves it alone for a JPEG file); then reports again what
    // the read reported. Once: a second call reads nothing, reports nothing and returns 0.
    std::int32_t Take(Picture& picture, FileKind& kind);

private:
    enum class Channel { Report, Library, Warning };
    struct Message {
        Channel channel;
        std::string text;
        int error;  // errno as it was reported
    };
    class RecordingSink;

    static void* ThreadMain(void* self);
    void Read();
    void Join();

    std::string path_;
    Picture picture_;
    FileKind kind_ = FileKind::None;
    std::int32_t result_ = 0;
    std::vector<Message> messages_;
    pthread_t thread_{};
    bool started_ = false;  // a thread reads it
    bool running_ = false;  // that thread is not yet joined
    bool taken_ = false;
};

}  // namespace pixelbay
