#include <QCoreApplication>
#include <gtest/gtest.h>

// The application model's tests: QtCore only, so no platform plug-in is loaded.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
