// SPDX-License-Identifier: MIT
// The GUI suites run headless: without a platform chosen they use Qt's offscreen one.
#include <cstdlib>

#include <gtest/gtest.h>

#include "ui/Application.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#ifdef PIXELBAY_UI_TEST_SCALE
    // A high-density screen: every logical pixel is this many device pixels.
    setenv("QT_SCALE_FACTOR", PIXELBAY_UI_TEST_SCALE, 1);
#endif
    pixelbay::Application app(argc, argv);  // the window program's own, outer edge included
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
