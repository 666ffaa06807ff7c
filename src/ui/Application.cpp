// SPDX-License-Identifier: MIT
#include "ui/Application.h"

#include "image/Reporter.h"

namespace pixelbay {

// Passes events to Qt's own delivery; one whose handler throws is reported and counts as
// unhandled.
bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCaughtException();
    }
    return false;
}

}  // namespace pixelbay
