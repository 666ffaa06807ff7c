// SPDX-License-Identifier: MIT
// ModalDriver.h: answers the modal windows that a command opens, so that a test can run the
// command as the user would. Steps are taken in order, each by the next modal window that shows
// up; a step's action runs from the window's own event loop, so it may open further modal
// windows (the overwrite question of a file dialog). A modal window that no step answers within
// a few seconds is recorded as a failure and closed, so a test never hangs on it.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace pixelbay::test {

class ModalDriver {
public:
    explicit ModalDriver(int giveUpMs = 5000);
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    // The next modal window must be a T; `act` gets it and must close it.
    template <class T>
    void Expect(std::string what, std::function<void(T*)> act) {
        steps_.push_back({std::move(what),
                          [](QWidget* w) { return qobject_cast<T*>(w) != nullptr; },
                          [act = std::move(act)](QWidget* w) { act(qobject_cast<T*>(w)); }});
    }

    // The next modal window must be a message box; its title and text are recorded in
    // `boxes` and `button` is pressed. `meanwhile`, when given, runs first, with the box up.
    void AnswerMessage(QMessageBox::StandardButton button = QMessageBox::Ok,
                       std::function<void()> meanwhile = {});

    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QString informative;  // the box's informative text
    };
    std::vector<Box> boxes;
    std::vector<std::string> failures;  // unexpected or unanswered windows
    bool AllDone() const { return steps_.empty(); }
    QStringList BoxTexts() const;

private:
    struct Step {
        std::string what;
        std::function<bool(QWidget*)> matches;
        std::function<void(QWidget*)> act;
    };
    void Poll();

    std::deque<Step> steps_;
    QTimer timer_;
    int giveUpMs_;
    QPointer<QWidget> current_;  // the modal window seen last
    QPointer<QWidget> handled_;  // the one a step was given to
    QElapsedTimer since_;
};

// Presses a file dialog's accept button (QFileDialog::accept, which checks the name and may
// ask before replacing a file, is protected).
inline void AcceptFileDialog(QDialog* dialog) { dialog->accept(); }

// Types a name into a file dialog's name box, as the user would (selectFile leaves the box
// alone while it has the focus).
void TypeFileName(QWidget* fileDialog, const QString& name);

// Processes events until `done` holds or `ms` have passed; whether it holds.
bool WaitFor(const std::function<bool()>& done, int ms = 5000);

}  // namespace pixelbay::test
