/*
 * Builds the fonts, text colours, symbol images and dividers that widgets draw with. The functions
 * keep no state, and several build on one another: serifFont starts from font, useSecondaryColour
 * works out a colour and hands it to useColour, and symbolIcon and symbolLabel both get their
 * images from symbolPixmap. Sizes arrive as fractional logical pixels and are turned into whole
 * ones here, rounded for text and rounded up for images.
 */
#include "WorkspaceStyle.h"

#include "Accessibility.h"
#include "Palette.h"
#include "SymbolIcons.h"

#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace WorkspaceStyle {

QFont font(const QFont& base, double size, QFont::Weight weight)
{
    QFont result = base;
    // The layout's measures are logical pixels; text sizes are given in the same unit.
    result.setPixelSize(static_cast<int>(std::lround(size)));
    result.setWeight(weight);
    return result;
}

QFont serifFont(const QFont& base, double size, QFont::Weight weight)
{
    QFont result = font(base, size, weight);
    result.setFamilies({QStringLiteral("serif")});
    // The hint steers Qt's font matching towards a serif face if the family name finds nothing.
    result.setStyleHint(QFont::Serif);
    return result;
}

QFont monospacedFont(double size)
{
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    result.setPixelSize(static_cast<int>(std::lround(size)));
    return result;
}

void useSecondaryColour(QWidget* widget)
{
    // From the parent's palette, so repeated calls do not compound the opacity.
    const QPalette source = widget->parentWidget() ? widget->parentWidget()->palette() : widget->palette();
    useColour(widget, Palette::secondaryForeground(source));
}

void useColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    // Setting a palette can send a palette change event, so an unchanged colour must stop here
    // when syncs repeat.
    if (palette.color(QPalette::WindowText) == colour && palette.color(QPalette::ButtonText) == colour)
        return;
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

QPixmap symbolPixmap(std::string_view symbol, const QColor& colour, double size, qreal devicePixelRatio)
{
    // Rounds up so that the symbol is not cut off: size 15 at ratio 1.25 gives 18.75, hence 19
    // device pixels. The painter still works in logical units.
    const int pixels = static_cast<int>(std::ceil(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    if (!SymbolIcons::paint(painter, symbol, QRectF(0, 0, size, size), colour))
        return {};
    return pixmap;
}

QIcon symbolIcon(std::string_view symbol, const QColor& colour, double size)
{
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap pixmap = symbolPixmap(symbol, colour, size, ratio);
        // An unmapped symbol adds nothing at either ratio, so the caller gets a null icon.
        if (!pixmap.isNull())
            icon.addPixmap(pixmap);
    }
    return icon;
}

QLabel* symbolLabel(std::string_view symbol, const QColor& colour, double size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    Accessibility::present(label, Accessibility::Presentation::hidden);
    label->setPixmap(symbolPixmap(symbol, colour, size, label->devicePixelRatioF()));
    label->setFixedSize(static_cast<int>(std::ceil(size)), static_cast<int>(std::ceil(size)));
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    // A plain horizontal line is drawn in WindowText, so that role sets the divider's colour.
    palette.setColor(QPalette::WindowText, Palette::foreground(palette, 0.1));
    line->setPalette(palette);
    return line;
}

} // namespace WorkspaceStyle
