// The main of the non-widget test executables: one QCoreApplication per
// process, so timers, sockets and SQL work as in the program. Widget tests
// link a main of their own that creates a QApplication instead.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
