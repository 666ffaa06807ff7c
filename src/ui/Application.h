// SPDX-License-Identifier: MIT
// Application.h: the window program's QApplication. It is the program's outer edge: anything
// thrown by an event handler (nothing should be) is caught here, reported in a message box and
// the event dropped, instead of ending the program with the user's work and files. The files
// that the failed command made went with the unwinding.
#pragma once

#include <QApplication>

namespace pixelbay {

class Application final : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace pixelbay
