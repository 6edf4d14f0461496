/*
 * Builds the outline in unit coordinates and fills it in a single colour. The painter's transform
 * does the scaling, so the same path serves every size.
 */
#include "Components/CorvelsLabsLogo.h"

#include <QColor>
#include <QPainter>
#include <QRectF>

#include <algorithm>

namespace CorvelsLabsLogo {

QPainterPath shape()
{
    // Head and crown feathers as one outline, the beak pointing right, the eye cut out.
    QPainterPath head;
    head.moveTo(0.70, 0.40);
    head.cubicTo(0.66, 0.22, 0.52, 0.12, 0.36, 0.13);
    head.lineTo(0.30, 0.06);
    head.lineTo(0.26, 0.15);
    head.cubicTo(0.14, 0.21, 0.08, 0.34, 0.09, 0.48);
    head.cubicTo(0.10, 0.64, 0.20, 0.78, 0.30, 0.94);
    head.lineTo(0.58, 0.94);
    head.cubicTo(0.52, 0.80, 0.54, 0.68, 0.66, 0.60);
    head.lineTo(0.97, 0.47);
    head.closeSubpath();

    QPainterPath eye;
    eye.addEllipse(QPointF(0.47, 0.36), 0.055, 0.055);
    // The eye is a real hole: whatever lies behind the logo shows through it.
    return head.subtracted(eye);
}

void paint(QPainter& painter, const QRectF& frame, const QColor& colour)
{
    auto edge = std::min(frame.width(), frame.height());
    // An empty frame draws nothing.
    if (edge <= 0)
        return;
    // The largest square that fits: a 40 × 20 frame gives an edge of 20, starting 10 px in from
    // the left.
    QRectF canvas(0, 0, edge, edge);
    canvas.moveCenter(frame.center());

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(canvas.topLeft());
    painter.scale(edge, edge);
    painter.fillPath(shape(), colour);
    painter.restore();
}

} // namespace CorvelsLabsLogo
