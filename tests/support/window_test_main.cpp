// The main() of the window tests: GoogleTest's cases in a QApplication on Qt's
// offscreen platform, prepared as the program prepares its own.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/main_window.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ormeau::ui::PrepareApplication(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
