#include "Components/SymbolIcons.h"

#include "Common/TextConversion.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

// Outside every namespace, as Q_INIT_RESOURCE requires. The resource lives in a static library: referencing its
// initialiser keeps it linked in.
static void initialiseSymbolIconResources()
{
    Q_INIT_RESOURCE(SymbolIcons);
}

namespace SymbolIcons {

namespace {

// The theme's only up-and-right arrow is a U-turn hook: this one is drawn here, a shaft from the lower left
// corner with its head at the upper right, in the stroke weight of the theme's symbols.
void drawArrowUpRight(QPainter& painter, const QSizeF& size)
{
    const double edge = std::min(size.width(), size.height());
    QPen pen(Qt::black, edge / 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const double inset = edge * 0.22;
    const QPointF tip(size.width() - inset, inset);
    painter.drawLine(QPointF(inset, size.height() - inset), tip);
    painter.drawPolyline(
        QPolygonF{QPointF(tip.x() - edge * 0.42, tip.y()), tip, QPointF(tip.x(), tip.y() + edge * 0.42)});
}

} // namespace

QString resourcePath(std::string_view symbol)
{
    static const bool initialised = (initialiseSymbolIconResources(), true);
    (void)initialised;
    if (symbol.empty() || symbol.find('/') != std::string_view::npos)
        return {};
    auto path = QStringLiteral(":/symbols/") + qText(symbol) + QStringLiteral(".svg");
    return QFile::exists(path) ? path : QString();
}

bool paint(QPainter& painter, std::string_view symbol, const QRectF& target, const QColor& colour)
{
    auto path = resourcePath(symbol);
    if (path.isEmpty())
        return false;
    QSvgRenderer renderer(path);
    if (!renderer.isValid() || target.isEmpty())
        return false;

    auto fitted = QSizeF(renderer.viewBoxF().size()).scaled(target.size(), Qt::KeepAspectRatio);
    QRectF frame(QPointF(), fitted);
    frame.moveCenter(target.center());

    // The theme's own colours are ignored: the icon is a mask (its alpha) filled with the colour.
    qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QSize pixels(
        static_cast<int>(std::ceil(frame.width() * scale)), static_cast<int>(std::ceil(frame.height() * scale)));
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        if (symbol == "arrow.up.right")
            drawArrowUpRight(maskPainter, QSizeF(pixels));
        else
            renderer.render(&maskPainter, QRectF(QPointF(), QSizeF(pixels)));
        maskPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        maskPainter.fillRect(mask.rect(), colour);
    }
    mask.setDevicePixelRatio(scale);
    painter.drawImage(frame, mask);
    return true;
}

} // namespace SymbolIcons
