#include <QApplication>
#include <gtest/gtest.h>

// The main of the widget suites: one QApplication for the whole binary, on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise, so that test
// discovery at build time and a run straight from a shell need no display.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
