// SPDX-License-Identifier: MIT
#include "ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QThread>

namespace pixelbay::test {
namespace {

// Drives modal windows from a 10 ms timer. Poll looks at the active modal window, and one that has
// not had a step yet takes the front of the step queue. A match gets the step's action; a mismatch
// is recorded in failures and closed, and so is a window still open past the time limit. Actions
// and closings are posted as zero-delay calls, so Poll returns before they run.
std::string Describe(QWidget* w) {
    std::string text = w->metaObject()->className();
    text += " \"" + w->windowTitle().toStdString() + "\"";
    if (auto* box = qobject_cast<QMessageBox*>(w)) text += ": " + box->text().toStdString();
    return text;
}

// The guard turns null if the window is destroyed before the posted call runs, and the call then
// does nothing.
void Close(QWidget* w) {
    QPointer<QWidget> guard(w);
    QTimer::singleShot(0, [guard] {
        if (!guard) return;
        if (auto* dialog = qobject_cast<QDialog*>(guard.data())) {
            dialog->done(QDialog::Rejected);
        } else {
            guard->close();
        }
    });
}

}  // namespace

ModalDriver::ModalDriver(int giveUpMs) : giveUpMs_(giveUpMs) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(10);
}

ModalDriver::~ModalDriver() { timer_.stop(); }

void ModalDriver::AnswerMessage(QMessageBox::StandardButton button,
                                std::function<void()> meanwhile) {
    Expect<QMessageBox>("message box", [this, button, meanwhile](QMessageBox* box) {
        // Recorded before meanwhile and the click, so the texts are kept even if the box is gone
        // afterwards.
        boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->informativeText()});
        if (meanwhile) meanwhile();
        if (QAbstractButton* b = box->button(button)) {
            b->click();
        } else {
            failures.push_back("message box without the expected button: " + Describe(box));
            box->done(QDialog::Rejected);
        }
    });
}

QStringList ModalDriver::BoxTexts() const {
    QStringList texts;
    for (const Box& b : boxes) texts << b.text;
    return texts;
}

void ModalDriver::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    if (modal != current_) {
        // A window that shows up, or comes back from under another one, takes the next step.
        current_ = modal;
        handled_ = nullptr;
        since_.start();
    }
    // A window takes one step while it stays on top; handled_ is cleared when another modal window
    // becomes current.
    if (modal != handled_ && !steps_.empty()) {
        Step step = std::move(steps_.front());
        steps_.pop_front();
        if (!step.matches(modal)) {
            failures.push_back("expected " + step.what + ", got " + Describe(modal));
            handled_ = modal;
            Close(modal);
            return;
        }
        // Set before the action is posted: the timer keeps firing while the window is open, and
        // the next tick would otherwise spend another step on it.
        handled_ = modal;
        QPointer<QWidget> guard(modal);
        // Run from the window's own loop, not from this timer, so that the action may open
        // further modal windows that this driver then answers.
        QTimer::singleShot(0, [guard, act = std::move(step.act)] {
            if (guard) act(guard.data());
        });
        return;
    }
    if (since_.elapsed() > giveUpMs_) {
        failures.push_back("nobody answered " + Describe(modal));
        // Restarting the clock keeps a window that is slow to close from being reported again at
        // each tick.
        since_.start();
        Close(modal);
    }
}

void TypeFileName(QWidget* fileDialog, const QString& name) {
    auto* edit = fileDialog->findChild<QLineEdit*>("fileNameEdit");
    if (edit != nullptr) edit->setText(name);
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds returns true even with
    // ms at 0.
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace pixelbay::test
