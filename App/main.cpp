#include "SearchWindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    SearchWindow window;
    window.show();
    return QApplication::exec();
}
