// The GUI suites run headless: without a platform chosen they use Qt's offscreen one.
#include <cstdlib>

#include <gtest/gtest.h>

#include "ui/Application.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    pixelbay::Application app(argc, argv);  // the window program's own, outer edge included
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
