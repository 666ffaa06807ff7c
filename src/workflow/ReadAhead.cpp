// SPDX-License-Identifier: MIT
#include "workflow/ReadAhead.h"

#include <cerrno>
#include <utility>

#include "image/Reporter.h"
#include "workflow/Conversion.h"

namespace pixelbay {
namespace {

// A source bit depth no reader sets: the read left the field alone.
constexpr std::int32_t UntouchedDepth = -1;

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

ReadAhead::ReadAhead(std::string path) : path_(std::move(path)) {
    picture_.sourceBitDepth = UntouchedDepth;
    started_ = pthread_create(&thread_, nullptr, &ReadAhead::ThreadMain, this) == 0;
    running_ = started_;
}

ReadAhead::~ReadAhead() { Join(); }

void* ReadAhead::ThreadMain(void* self) {
    static_cast<ReadAhead*>(self)->Read();
    return nullptr;
}

void ReadAhead::Read() {
    RecordingSink sink(messages_);
    const ScopedReportSink scope(sink);
    errno = 0;  // a failure without a system reason borrows none
    result_ = OpenPicture(picture_, path_, kind_);
}

void ReadAhead::Join() {
    if (!running_) return;
    pthread_join(thread_, nullptr);
    running_ = false;
}

std::int32_t ReadAhead::Take(Picture& picture, FileKind& kind) {
    kind = FileKind::None;
    if (taken_) return 0;
    taken_ = true;
    if (started_) {
        Join();
    } else {
        Read();  // no thread could be started: here and now
    }
    picture.pixels = std::move(picture_.pixels);
    picture.width = picture_.width;
    picture.height = picture_.height;
    if (picture_.sourceBitDepth != UntouchedDepth) picture.sourceBitDepth = picture_.sourceBitDepth;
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
