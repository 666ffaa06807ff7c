// SPDX-License-Identifier: MIT
// BackgroundWork.h: runs a piece of long file work (reading or writing a picture) on a thread of
// its own while the window's thread goes on handling events, so the window repaints instead of
// freezing. Meanwhile the user's input to the window is held off (dropped), so that no command
// starts in the middle of another. What the work reports is shown by the window thread's report
// sink, one message at a time while the work waits for the user, naming the file the work
// concerns and the system's reason for the failure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QObject>
#include <QPointer>

class QWidget;

namespace pixelbay {

class BackgroundWork final : public QObject {
    Q_OBJECT

public:
    // Input to `window` and everything in it is held off while work runs.
    explicit BackgroundWork(QWidget* window);

    // Runs `work` on a new thread and returns its result when it has finished; this thread
    // handles its events meanwhile. `path` is the file the work reads or writes. One piece of
    // work at a time: not to be called while running().
    std::int32_t Run(const std::string& path, const std::function<std::int32_t()>& work);
    bool running() const { return running_; }

signals:
    void started();
    void finished();

protected:
    bool eventFilter(QObject* target, QEvent* event) override;

private:
    bool InWindow(QObject* target) const;

    QPointer<QWidget> window_;
    bool running_ = false;
};

}  // namespace pixelbay
