// quillet-icon FILE: writes the product mark as the scalable icon the desktop entry names.
#include "Components/QuilletMark.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QSvgGenerator>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillet-icon FILE.svg\n");
        return 2;
    }
    // A build step: no display is needed to draw vectors.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    constexpr int size = 256;
    QSvgGenerator generator;
    generator.setFileName(QString::fromLocal8Bit(argv[1]));
    generator.setSize(QSize(size, size));
    generator.setViewBox(QRect(0, 0, size, size));
    generator.setTitle(QStringLiteral("Quillet"));
    QPainter painter;
    if (!painter.begin(&generator)) {
        std::fprintf(stderr, "quillet-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    // The mark is drawn on a light background's palette, as launchers mostly are.
    QuilletMark::paint(painter, QPointF(0, 0), size, QPalette(Qt::white));
    return painter.end() ? 0 : 1;
}
