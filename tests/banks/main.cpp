#include <QCoreApplication>
#include <gtest/gtest.h>

// One application for the whole binary: the store's timers and queued calls
// need its event loop.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
