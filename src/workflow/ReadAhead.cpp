// SPDX-License-Identifier: MIT
#include "workflow/ReadAhead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "image/Orientation.h"
#include "image/Reporter.h"
#include "io/Processors.h"
#include "workflow/Conversion.h"
#include "workflow/Stages.h"
#include "workflow/StreamExtent.h"

namespace pixelbay {
namespace {

// A source bit depth no reader sets: the read left the field alone.
constexpr std::int32_t UntouchedDepth = -1;

// The preview is the smallest reduction whose longer side still has this many pixels: a whole
// view's worth on a common screen, so that Best Fit shows it nearly as it will be.
constexpr std::int64_t PreviewSide = 1280;

// The library's largest reduction (of 1/2, 1/4 and 1/8, which its fast DCT makes) that leaves
// the longer side at least PreviewSide, in eighths; 8 (none) when even a half is shorter.
int PreviewEighths(std::int64_t width, std::int64_t height) {
    const std::int64_t longer = std::max(width, height);
    for (const int eighths : {1, 2, 4}) {
        if (longer * eighths / 8 >= PreviewSide) return eighths;
    }
    return 8;
}

// What the preview's decode reports goes nowhere: the full read reports it once.
class SilentSink final : public ReportSink {
public:
    void Show(const std::string&) override {}
    Answer Ask(const std::string&) override { return Answer::Cancel; }
    void ShowLibraryMessage(const std::string&) override {}
};

// `path` opened once more, for the preview made beside the full read: only a regular file,
// which reads the same however often it is opened (a pipe would give its bytes to one reader
// only, and opening a FIFO would wait for a writer). Anything else is not opened at all: even
// a non-blocking open of a FIFO counts as its reader, so a writer waiting for the full read
// would start, and its writes would break once this reader closed.
InputFile OpenRegularFile(const std::string& path) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return InputFile{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return InputFile{};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return InputFile{};
    }
    StreamExtent extent;
    return InputFile::Adopt(fd, extent);
}

struct Preview {
    Picture picture;
    std::int32_t width = 0;  // of the picture it stands for
    std::int32_t height = 0;
};

// The preview of `input`: a JPEG file of at least `from` pixels, decoded reduced and through
// the stages the full read takes; no pixels otherwise.
Preview MakePreview(const InputFile& input, const std::string& name, std::int64_t from) {
    Preview preview;
    if (from <= 0) return preview;
    SilentSink silent;
    const ScopedReportSink scope(silent);
    int eighths = 8;
    {
        // The header alone, read as for the smallest preview: a picture too large to be had
        // whole may still have one, and the full read says why it cannot be opened.
        OpenedRows header;
        if (OpenRows(header, input, name, 1) != 1 || header.kind != FileKind::Jpeg) return preview;
        const JpegRowSource& jpeg = *header.jpeg();
        const auto width = static_cast<std::int64_t>(jpeg.FullWidth());
        const auto height = static_cast<std::int64_t>(jpeg.FullHeight());
        if (width * height < from) return preview;
        eighths = PreviewEighths(width, height);
        if (eighths == 8) return preview;
    }
    OpenedRows opened;
    if (OpenRows(opened, input, name, eighths) != 1 || opened.kind != FileKind::Jpeg) {
        return preview;
    }
    const JpegRowSource& jpeg = *opened.jpeg();
    auto width = static_cast<std::int32_t>(jpeg.FullWidth());
    auto height = static_cast<std::int32_t>(jpeg.FullHeight());
    PictureStages stages;
    RowSource& rows = stages.Build(opened, ConvertSettings{}, FileKind::None);
    Block pixels = rows.ReadAll();
    if (!pixels || opened.EndReading() != 1) return preview;
    if (stages.photo().turned && SwapsSides(stages.photo().orientation)) {
        std::swap(width, height);
    }
    preview.picture.pixels = std::move(pixels);
    preview.picture.width = static_cast<std::int32_t>(rows.Width());
    preview.picture.height = static_cast<std::int32_t>(rows.Height());
    preview.picture.info = stages.TakePhoto();
    preview.width = width;
    preview.height = height;
    return preview;
}

}  // namespace

// Keeps what the read reports, with its errno, to be reported again by Take.
class ReadAhead::RecordingSink final : public ReportSink {
public:
    explicit RecordingSink(std::vector<Message>& messages) : messages_(messages) {}

    void Show(const std::string& text) override { Keep(Channel::Report, text); }
    // Reading never asks; were it to, nobody is there to answer yet.
    Answer Ask(const std::string& text) override {
        Keep(Channel::Report, text);
        return Answer::Cancel;
    }
    void ShowLibraryMessage(const std::string& text) override { Keep(Channel::Library, text); }
    void ShowWarning(const std::string& text) override { Keep(Channel::Warning, text); }

private:
    void Keep(Channel channel, const std::string& text) {
        const int error = errno;
        messages_.push_back(Message{channel, text, error});
        errno = error;
    }

    std::vector<Message>& messages_;
};

ReadAhead::ReadAhead(std::string path, Options options)
    : path_(std::move(path)), options_(std::move(options)) {
    picture_.sourceBitDepth = UntouchedDepth;
    // The preview has a processor of its own when there is one to spare beside the full read;
    // otherwise the full read makes it first (see Read).
    if (options_.previewFrom > 0 && options_.previewBeside && ProcessorCount() >= 2) {
        previewStarted_ =
            pthread_create(&previewThread_, nullptr, &ReadAhead::PreviewMain, this) == 0;
    }
    started_ = pthread_create(&thread_, nullptr, &ReadAhead::ReadMain, this) == 0;
    running_ = started_ || previewStarted_;
}

ReadAhead::~ReadAhead() {
    NotifyWhenDone({});
    Join();
}

void* ReadAhead::ReadMain(void* self) {
    static_cast<ReadAhead*>(self)->Read(true);
    return nullptr;
}

void* ReadAhead::PreviewMain(void* self) {
    auto& ahead = *static_cast<ReadAhead*>(self);
    const InputFile input = OpenRegularFile(ahead.path_);
    ahead.ReadPreview(input.IsOpen() ? &input : nullptr);
    return nullptr;
}

void ReadAhead::ReadPreview(const InputFile* input) {
    Preview made;
    if (input != nullptr) made = MakePreview(*input, path_, options_.previewFrom);
    const std::lock_guard lock(mutex_);
    if (made.picture.pixels) {
        preview_ = std::move(made.picture);
        previewWidth_ = made.width;
        previewHeight_ = made.height;
        previewReady_ = true;
    }
    previewEnded_ = true;
    changed_.notify_all();
}

void ReadAhead::Read(bool threaded) {
    RecordingSink sink(messages_);
    std::int32_t result = 0;
    {
        const ScopedReportSink scope(sink);
        const InputFile input = OpenInputFile(path_);
        if (threaded && !previewStarted_) {
            // Made first, from the same input, the full read reusing what was read of it.
            ReadPreview(input.IsOpen() ? &input : nullptr);
        }
        if (threaded && options_.beforeFullRead) options_.beforeFullRead();
        errno = 0;  // a failure without a system reason borrows none
        if (input.IsOpen()) {
            result = OpenPicture(picture_, input, path_, kind_);
        } else {
            // Opened again to be reported as OpenPicture reports it, with its reason.
            result = OpenPicture(picture_, path_, kind_);
        }
    }
    std::function<void()> notify;
    {
        const std::lock_guard lock(mutex_);
        result_ = result;
        done_ = true;
        changed_.notify_all();
    }
    const std::lock_guard notifying(notifying_);
    {
        const std::lock_guard lock(mutex_);
        notify = notify_;
    }
    if (notify) notify();
}

void ReadAhead::Join() {
    if (!running_) return;
    if (started_) pthread_join(thread_, nullptr);
    if (previewStarted_) pthread_join(previewThread_, nullptr);
    running_ = false;
}

bool ReadAhead::WaitForPreview() {
    if (!started_) return false;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return previewReady_ || previewEnded_ || done_; });
    return previewReady_ && preview_.pixels && !done_;
}

bool ReadAhead::TakePreview(Picture& preview, std::int32_t& width, std::int32_t& height) {
    const std::lock_guard lock(mutex_);
    if (!preview_.pixels) return false;
    preview = std::move(preview_);
    preview_ = Picture{};
    width = previewWidth_;
    height = previewHeight_;
    return true;
}

bool ReadAhead::Done() {
    if (!started_) return true;  // Take reads it at once
    const std::lock_guard lock(mutex_);
    return done_;
}

void ReadAhead::NotifyWhenDone(std::function<void()> notify) {
    const std::lock_guard notifying(notifying_);
    bool now = false;
    {
        const std::lock_guard lock(mutex_);
        notify_ = std::move(notify);
        now = done_ || !started_;
    }
    if (now && notify_) notify_();
}

std::int32_t ReadAhead::Take(Picture& picture, FileKind& kind) {
    kind = FileKind::None;
    if (taken_) return 0;
    taken_ = true;
    if (started_) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
    } else {
        Read(false);  // no thread could be started: here and now
    }
    const std::int32_t depth = picture.sourceBitDepth;
    picture = std::move(picture_);
    picture_ = Picture{};
    if (picture.sourceBitDepth == UntouchedDepth) picture.sourceBitDepth = depth;
    kind = kind_;
    for (const Message& message : messages_) {
        errno = message.error;
        switch (message.channel) {
            case Channel::Report:
                Reporter{}.Report("%s", Arg(message.text));
                break;
            case Channel::Library:
                Reporter{}.LibraryMessage(message.text);
                break;
            case Channel::Warning:
                Reporter{}.Warning(message.text);
                break;
        }
    }
    messages_.clear();
    return result_;
}

}  // namespace pixelbay
