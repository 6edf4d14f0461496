/*
 * Measures and paints a logo with a name beside it. sizeHint() and paintEvent() use the same edge,
 * spacing and font, so the text fits the width that was asked for. There is no translator here, so
 * only a font change calls for a new measurement.
 */
#include "Components/PublisherCredit.h"

#include "Components/Accessibility.h"
#include "Components/CorvelsLabsLogo.h"
#include "Components/ViewStyle.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

QString name()
{
    // The apostrophe is not ASCII, so the bytes have to be decoded as UTF-8.
    return QString::fromUtf8(PublisherCredit::makerName);
}

} // namespace

PublisherCredit::PublisherCredit(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("publisherCredit"));
    // Before anything that may ask for the accessible interface, which is then cached.
    Accessibility::present(this, Accessibility::Presentation::staticText);
    setFont(ViewStyle::pixelFont(font(), 12, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The logo is decorative, so the combined name is the text alone.
    setAccessibleName(name());
}

QSize PublisherCredit::sizeHint() const
{
    QFontMetricsF metrics(font());
    // A name 100.3 px wide gives 28 + 8 + 100.3 = 136.3, rounded up to 137; the height is 28
    // unless the font is taller.
    auto width = logoEdge + spacing + metrics.horizontalAdvance(name());
    auto height = std::max<double>(logoEdge, metrics.height());
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QSize PublisherCredit::minimumSizeHint() const
{
    return sizeHint();
}

void PublisherCredit::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void PublisherCredit::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    auto foreground = palette().color(QPalette::WindowText);
    auto midline = height() / 2.0;

    // Centred on the widget's real height: at 40 px the logo starts at 20 - 14 = 6.
    CorvelsLabsLogo::paint(painter, QRectF(0, midline - logoEdge / 2.0, logoEdge, logoEdge), foreground);

    painter.setFont(font());
    painter.setPen(foreground);
    // Starts at x = 36, after logo and gap, and spans the full height so that AlignVCenter uses
    // the same midline as the logo.
    QRectF text(logoEdge + spacing, 0, width() - logoEdge - spacing, height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name());
}
