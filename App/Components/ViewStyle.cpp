#include "Components/ViewStyle.h"

#include "Components/Accessibility.h"
#include "Components/Palette.h"
#include "Components/SymbolIcons.h"

#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace ViewStyle {

QFont pixelFont(const QFont& base, double size, QFont::Weight weight)
{
    // Family, slant and the other traits of the base survive; the size is rounded to a whole
    // pixel, so 12.4 gives 12 and 12.5 gives 13. It has to round to at least 1, since Qt rejects a
    // pixel size of zero or less.
    QFont result = base;
    // Text sizes are given in logical pixels, the unit of every other measure: a point of the original
    // platform is one logical pixel, while a Qt point is 4/3 of one at 96 dpi.
    result.setPixelSize(static_cast<int>(std::lround(size)));
    result.setWeight(weight);
    return result;
}

QFont serif(QFont font)
{
    // Replaces the whole family list but leaves size and weight alone; the style hint steers font
    // matching when no family goes by that name.
    font.setFamilies({QStringLiteral("serif")});
    font.setStyleHint(QFont::Serif);
    return font;
}

QFont serifFont(const QFont& base, double size, QFont::Weight weight)
{
    return serif(pixelFont(base, size, weight));
}

QFont monospacedFont(double size)
{
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    result.setPixelSize(static_cast<int>(std::lround(size)));
    return result;
}

QLabel* plainLabel(const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setTextIfChanged(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

QString literalText(QString text)
{
    // Works on the by-value copy: "Cut & paste" becomes "Cut && paste". Apply it once per text, as
    // a second pass would double the signs again.
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

void setPlainToolTip(QWidget* widget, const QString& text)
{
    // Text that does not look like markup is passed on as it is, because escaping it would put
    // entities such as &amp; in front of the user.
    widget->setToolTip(Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text);
}

void useSecondaryColour(QWidget* widget)
{
    // From the parent's palette, so repeated calls do not compound the opacity. Each colour group gets its own
    // shade: the parent's current group says only whether it is enabled at the moment of the call, and the
    // label must still be drawn right once that changes.
    QPalette source = widget->parentWidget() ? widget->parentWidget()->palette() : widget->palette();
    QPalette palette = widget->palette();
    bool changed = false;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        source.setCurrentColorGroup(group);
        const QColor colour = Palette::secondaryForeground(source);
        for (const auto role : {QPalette::WindowText, QPalette::ButtonText}) {
            if (palette.color(group, role) != colour) {
                palette.setColor(group, role, colour);
                changed = true;
            }
        }
    }
    if (changed)
        widget->setPalette(palette);
}

void syncAfterPaletteChange(QWidget* owner, const QEvent* event, std::function<void()> sync)
{
    // The owner is the timer's context object, so the call is dropped if the owner is destroyed
    // before the next turn. The callback is moved from only when it is really scheduled.
    if (event->type() == QEvent::PaletteChange)
        QTimer::singleShot(0, owner, std::move(sync));
}

void useColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    // The comparison reads the current colour group, while setColor below writes the role in every
    // group, so disabled text takes this colour as well.
    if (palette.color(QPalette::WindowText) == colour && palette.color(QPalette::ButtonText) == colour)
        return;
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

void useTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    if (palette.color(QPalette::WindowText) == colour && palette.color(QPalette::Text) == colour)
        return;
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

QPixmap
symbolPixmap(std::string_view symbol, const QColor& colour, double size, qreal devicePixelRatio, PixelRounding rounding)
{
    // At size 13 and ratio 1.25 the exact edge is 16.25 device pixels: rounding up gives 17,
    // rounding to nearest gives 16.
    const double exact = size * devicePixelRatio;
    const int pixels = rounding == PixelRounding::up ? static_cast<int>(std::ceil(exact)) : qRound(exact);
    QPixmap pixmap(pixels, pixels);
    // Has to precede the painter: from here on drawing is in logical units, which is why the
    // target below is size by size and not pixels by pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // An unmapped symbol yields a null pixmap rather than a blank transparent one, so callers can
    // tell the two apart.
    if (!SymbolIcons::paint(painter, symbol, QRectF(0, 0, size, size), colour))
        return {};
    return pixmap;
}

QIcon symbolIcon(std::string_view symbol, const QColor& colour, double size)
{
    QIcon icon;
    // One image for normal and one for double density, 10 and 20 pixels at size 10, for QIcon to
    // choose from. An unmapped symbol leaves the icon empty.
    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap pixmap = symbolPixmap(symbol, colour, size, ratio);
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
    // Rounded up so that a fractional size is not cut off: 12.5 makes a 13 px label.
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
    // A plain-shadow QFrame line is drawn in the WindowText colour, so the faint tint goes into
    // that role.
    palette.setColor(QPalette::WindowText, Palette::foreground(palette, 0.1));
    line->setPalette(palette);
    return line;
}

QToolButton* rowButton(const char* objectName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAutoRaise(true);
    button->setIconSize(QSize(10, 10));
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

int progressValue(double fraction, int steps)
{
    // The finite check comes first because NaN would pass through clamp unchanged, and infinity
    // would show a full bar. With 1000 steps, 0.25 gives 250 and 1.7 gives 1000.
    const double shown = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    return static_cast<int>(std::lround(shown * steps));
}

} // namespace ViewStyle
