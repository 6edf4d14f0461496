#include <QApplication>
#include <gtest/gtest.h>

// Widgets need a QApplication; ctest sets QT_QPA_PLATFORM=offscreen, and a direct run gets it too.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
