// SPDX-License-Identifier: MIT
// The GUI suites run headless: without a platform chosen they use Qt's offscreen one.
#include <cstdlib>

#include <gtest/gtest.h>
#include <QSettings>
#include <QTemporaryDir>

#include "ui/Application.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The user's own settings (the recent files) are never read or written: the suites keep
    // theirs in a scratch directory of their own, which goes with them.
    QTemporaryDir settings;
    if (!settings.isValid()) return 1;
    setenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit().constData(), 1);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
#ifdef PIXELBAY_UI_TEST_SCALE
    // A high-density screen: every logical pixel is this many device pixels.
    setenv("QT_SCALE_FACTOR", PIXELBAY_UI_TEST_SCALE, 1);
#endif
    pixelbay::Application app(argc, argv);  // the window program's own, outer edge included
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
