/*
 * Creates QApplication before any window exists, then runs the event loop, whose result becomes
 * the exit code.
 */
#include "Shell/QuilletApplication.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    QuilletApplication quillet;
    quillet.watchTerminationSignal();
    quillet.window().show();
    return QApplication::exec();
}
