/*
 * Works out and draws the frame of a crop: paint fills the path from shade, then outlines the
 * rectangle from innerRect, on which both rest.
 */
#include "Workspace/CropOverlay.h"

#include <QPainter>

namespace {

constexpr float shadeOpacity = 0.35f;

} // namespace

QRectF CropOverlay::innerRect(const QRectF& space) const
{
    // At 10 percent, a 200 by 100 space loses 20 at the left and right and 10 at the top and
    // bottom, leaving 160 by 80.
    const double share = static_cast<double>(m_percent) / 100;
    const double dx = space.width() * share;
    const double dy = space.height() * share;
    return space.adjusted(dx, dy, -dx, -dy);
}

QPainterPath CropOverlay::shade(const QRectF& space) const
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(space);
    path.addRect(innerRect(space));
    return path;
}

void CropOverlay::paint(QPainter& painter, const QRectF& space) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor dim(Qt::black);
    dim.setAlphaF(shadeOpacity);
    painter.fillPath(shade(space), dim);
    painter.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(innerRect(space));
    painter.restore();
}
