// SPDX-License-Identifier: MIT
// ReadAhead.h: reads a picture file on a thread of its own, started before whoever opens it is
// ready; the window program starts it before its window is made, so that the decode runs while
// the window starts. Whoever opens that file then takes the picture in place of reading it, and
// what the read reported is reported again at that moment, on the taker's thread, in the same
// order and each with the errno it had. Owns the thread (joined at the latest when the object
// goes) and the picture until it is taken.
//
// A large JPEG photo is first decoded reduced in the library's DCT, which costs a fraction of
// the full decode, as a preview to show while the picture itself is read: turned upright and
// converted to sRGB as the picture will be, with the picture's own size beside it. The preview
// reports nothing: what there is to report, the full read finds and reports. The preview is
// made beside the full read, on a thread of its own, when the process may run on processors for
// both (its affinity mask, not the machine's count: taskset or a container's CPU set may leave it
// one); otherwise first, then the full read.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "image/Picture.h"
#include "workflow/FileKind.h"

namespace pixelbay {

class InputFile;

class ReadAhead {
public:
    struct Options {
        // Only a JPEG picture of at least this many pixels gets a preview; 0 = none at all.
        std::int64_t previewFrom = std::int64_t{8} << 20;
        // Called on the reading thread before the full read starts (when the preview is made
        // first: once it is ready); tests hold the read there.
        std::function<void()> beforeFullRead;
        // Whether the preview may be made beside the full read (when the process may run on two
        // processors or more) rather than first.
        bool previewBeside = true;
    };

    // Starts reading `path` as the window opens a file (Pipeline::ReadPicture). When no thread can
    // be started, the file is read by Take instead, without a preview.
    explicit ReadAhead(std::string path) : ReadAhead(std::move(path), Options{}) {}
    ReadAhead(std::string path, Options options);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    const std::string& path() const { return path_; }

    // Waits until a preview is ready or the read has ended, whichever comes first; true when a
    // preview is there to take.
    bool WaitForPreview();
    // Moves the preview into `preview` (its pixels, size and what its file said), and the size
    // the picture will have into `width` and `height`. Once; false, changing nothing, when there
    // is none (not made yet, none to be made, or taken).
    bool TakePreview(Picture& preview, std::int32_t& width, std::int32_t& height);

    // Whether the full read has ended: Take then waits no more.
    bool Done();
    // Calls `notify` once the full read has ended: on the reading thread, or here and now when
    // it has ended already. Replaces the one before; an empty one stops the notice, waiting for
    // one that is being given to return.
    void NotifyWhenDone(std::function<void()> notify);

    // Waits for the read to end and gives what Pipeline::ReadPicture would have: the result (1, 0
    // or a BMP status), the kind, and the picture (its source bit depth only when the read set one,
    // as the read leaves it alone for a JPEG file); then reports again what the read
    // reported. Once: a second call reads nothing, reports nothing and returns 0.
    std::int32_t Take(Picture& picture, FileKind& kind);

private:
    enum class Channel { Report, Library, Warning };
    struct Message {
        Channel channel;
        std::string text;
        int error;  // errno as it was reported
    };
    class RecordingSink;

    static void* ReadMain(void* self);
    static void* PreviewMain(void* self);
    // The full read, on the reading thread (`threaded`) or in Take when none could be started.
    void Read(bool threaded);
    // Makes the preview from `input` (none when null) and says that it is made.
    void ReadPreview(const InputFile* input);
    void Join();

    const std::string path_;
    const Options options_;
    // Written by the reading thread until done_, then read by the taker.
    Picture picture_;
    FileKind kind_ = FileKind::None;
    std::int32_t result_ = 0;
    std::vector<Message> messages_;

    std::mutex mutex_;  // guards what follows
    std::condition_variable changed_;
    Picture preview_;
    std::int32_t previewWidth_ = 0;
    std::int32_t previewHeight_ = 0;
    bool previewReady_ = false;  // a preview was made; stays true once taken
    bool previewEnded_ = false;  // the preview was made, or will not be
    bool done_ = false;
    std::function<void()> notify_;
    std::mutex notifying_;  // held while notify_ runs

    pthread_t thread_{};
    pthread_t previewThread_{};
    bool started_ = false;         // a thread reads it
    bool previewStarted_ = false;  // a thread of its own makes the preview
    bool running_ = false;         // the threads are not yet joined
    bool taken_ = false;
};

}  // namespace pixelbay
