#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include <cmath>

// Helpers for the offscreen widget tests: fixed light and dark palettes and rendering onto a transparent image.
namespace WidgetRendering {

inline QPalette lightPalette()
{
    QPalette palette(QColor(236, 236, 236));
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
    palette.setColor(QPalette::Base, QColor(255, 255, 255));
    return palette;
}

inline QPalette darkPalette()
{
    QPalette palette(QColor(40, 40, 40));
    palette.setColor(QPalette::Window, QColor(40, 40, 40));
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255));
    palette.setColor(QPalette::Base, QColor(30, 30, 30));
    return palette;
}

// The widget at its size hint (unless resized already), drawn without a window background.
inline QImage render(QWidget& widget, const QPalette& palette = lightPalette())
{
    widget.setPalette(palette);
    if (!widget.testAttribute(Qt::WA_Resized))
        widget.resize(widget.sizeHint());
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

inline QColor pixel(const QImage& image, double x, double y)
{
    return image.pixelColor(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

// Within two steps of 255 per channel: antialiasing and 8-bit rounding.
inline bool sameOpaqueColour(const QColor& actual, const QColor& expected)
{
    auto close = [](int a, int b) { return std::abs(a - b) <= 2; };
    return actual.alpha() == 255 && close(actual.red(), expected.red()) && close(actual.green(), expected.green())
        && close(actual.blue(), expected.blue());
}

} // namespace WidgetRendering
