// SPDX-License-Identifier: MIT
#include "ui/BackgroundWork.h"

#include <cerrno>
#include <thread>

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QWidget>

#include "image/Reporter.h"
#include "ui/QtReportSink.h"

namespace pixelbay {
namespace {

// The work thread's report sink. Hands each message to the window thread, where the sink
// installed there shows it, and waits until the user has answered. The reason for a failure
// is the work thread's errno as the message is reported, right after the failing call.
class ForwardingSink final : public ReportSink {
public:
    ForwardingSink(QObject* home, const std::string& path) : home_(home), path_(path) {}

    void Show(const std::string& text) override {
        const int error = errno;
        Deliver([&] {
            ScopedMessageFile file(path_, error);
            Reporter{}.Report("%s", Arg(text));
        });
        errno = error;  // for a second message about the same failure
    }

    Answer Ask(const std::string& text) override {
        const int error = errno;
        Answer answer = Answer::Cancel;
        Deliver([&] { answer = Reporter{}.Ask("%s", Arg(text)); });
        errno = error;
        return answer;
    }

    void ShowLibraryMessage(const std::string& text) override {
        const int error = errno;
        Deliver([&] {
            ScopedMessageFile file(path_, error);
            Reporter{}.LibraryMessage(text);
        });
        errno = error;
    }

private:
    void Deliver(const std::function<void()>& show) {
        QMetaObject::invokeMethod(home_, show, Qt::BlockingQueuedConnection);
    }

    QObject* home_;
    const std::string& path_;
};

}  // namespace

BackgroundWork::BackgroundWork(QWidget* window) : window_(window) {}

std::int32_t BackgroundWork::Run(const std::string& path,
                                 const std::function<std::int32_t()>& work) {
    running_ = true;
    QCoreApplication::instance()->installEventFilter(this);
    emit started();

    QEventLoop loop;
    std::int32_t result = 0;
    std::thread worker([this, &path, &work, &result, &loop] {
        ForwardingSink sink(this, path);
        ScopedReportSink messages(sink);
        errno = 0;  // so that a failure without a system reason does not borrow an old one
        result = work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // The loop runs until the work has finished: the quit is queued, so it is not lost when
    // the work is done before the loop starts.
    loop.exec();
    worker.join();

    QCoreApplication::instance()->removeEventFilter(this);
    running_ = false;
    emit finished();
    return result;
}

bool BackgroundWork::InWindow(QObject* target) const {
    const auto* widget = qobject_cast<QWidget*>(target);
    return widget != nullptr && window_ != nullptr && widget->window() == window_;
}

bool BackgroundWork::eventFilter(QObject* target, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Taken as the widget's own key, so that no shortcut runs a command.
            if (!InWindow(target)) return false;
            event->accept();
            return true;
        case QEvent::Shortcut:
            return qobject_cast<QAction*>(target) != nullptr;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return InWindow(target);
        default:
            return false;
    }
}

}  // namespace pixelbay
