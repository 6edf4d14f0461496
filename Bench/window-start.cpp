// Starts the window as the program does and quits as soon as it is shown and its first events are
// handled, so that Bench/startup-comparison can time the window's start from exec. Not shipped.
#include "Shell/QuilletApplication.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    QuilletApplication quillet;
    quillet.window().show();
    QTimer::singleShot(0, &app, &QApplication::quit);
    return QApplication::exec();
}
