#include <QGuiApplication>
#include <gtest/gtest.h>

// One application for the whole binary: key events and the platform name
// need it. Offscreen unless told otherwise, so that listing the tests at
// build time needs no display either.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
