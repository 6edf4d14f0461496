/*
 * Computes the mark's shapes as fractions of one size and paints them back to front. geometry()
 * holds the proportions, roundedRect() builds the body's outline, and the static paint() combines
 * them on whatever painter it is given; the widget only calls it with its own size and palette.
 * Fill and cream are fixed colours, while the wisps follow the palette's appearance.
 */
#include "Components/QuilletMark.h"

#include "Components/Accessibility.h"
#include "Components/CorvelsLabsLogo.h"
#include "Components/Palette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

QuilletMark::QuilletMark(double size, QWidget* parent) : QWidget(parent), m_size(size)
{
    setObjectName(QStringLiteral("quilletMark"));
    Accessibility::present(this, Accessibility::Presentation::hidden);
    // sizeHint() reads m_size, which the initialiser list has already set.
    setFixedSize(sizeHint());
}

QuilletMark::Geometry QuilletMark::geometry(double s)
{
    Geometry geometry;

    geometry.handle.moveTo(0.69 * s, 0.47 * s);
    // The control points sit at 1.01 s, just outside the square; the curve itself reaches about 0.93 s.
    geometry.handle.cubicTo(1.01 * s, 0.38 * s, 1.01 * s, 0.83 * s, 0.69 * s, 0.77 * s);
    geometry.handleWidth = 0.065 * s;

    // At size 100 the body spans x 12 to 75 and y 40 to 92. The handle's ends at x = 69 lie inside
    // it, so no gap shows at the joints.
    geometry.body = QRectF(0.12 * s, 0.40 * s, 0.63 * s, 0.52 * s);
    geometry.bodyRadii = {0.04 * s, 0.04 * s, 0.13 * s, 0.13 * s};
    // The rim's centre line is at 0.41 s, close to the body's top at 0.40 s, so its lower half
    // overlaps the body and its upper half rises above it.
    geometry.rim = QRectF(0.12 * s, 0.35 * s, 0.63 * s, 0.12 * s);
    geometry.surface = QRectF(0.19 * s, 0.38 * s, 0.49 * s, 0.055 * s);
    // Centred on x = 0.435 s, as are the body, the rim and the surface; moving one of them alone
    // breaks the symmetry.
    geometry.emblem = QRectF(0.245 * s, 0.48 * s, 0.38 * s, 0.38 * s);

    // Three separate curves in one path, each from 0.28 s up to 0.05 s, which keeps them above the
    // rim's top at 0.35 s.
    for (double x : {0.28, 0.44, 0.60}) {
        geometry.wisps.moveTo(x * s, 0.28 * s);
        geometry.wisps.cubicTo((x - 0.12) * s, 0.20 * s, (x + 0.10) * s, 0.14 * s, x * s, 0.05 * s);
    }
    geometry.wispWidth = 0.035 * s;
    return geometry;
}

QPainterPath QuilletMark::roundedRect(const QRectF& rect, const CornerRadii& radii)
{
    // Half the shorter side is the most two neighbouring corners can share without overlapping: a
    // 63 × 52 body allows up to 26.
    auto limit = std::min(rect.width(), rect.height()) / 2;
    auto clamp = [limit](double radius) { return std::clamp(radius, 0.0, limit); };
    double tl = clamp(radii.topLeft), tr = clamp(radii.topRight), br = clamp(radii.bottomRight),
           bl = clamp(radii.bottomLeft);

    QPainterPath path;
    path.moveTo(rect.left() + tl, rect.top());
    path.lineTo(rect.right() - tr, rect.top());
    // arcTo() takes the box of the full circle, hence twice the radius, and counts angles
    // anticlockwise from three o'clock; -90 therefore turns clockwise, the direction the outline
    // runs in.
    path.arcTo(rect.right() - 2 * tr, rect.top(), 2 * tr, 2 * tr, 90, -90);
    path.lineTo(rect.right(), rect.bottom() - br);
    path.arcTo(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br, 0, -90);
    path.lineTo(rect.left() + bl, rect.bottom());
    path.arcTo(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl, 270, -90);
    path.lineTo(rect.left(), rect.top() + tl);
    path.arcTo(rect.left(), rect.top(), 2 * tl, 2 * tl, 180, -90);
    path.closeSubpath();
    return path;
}

void QuilletMark::paint(QPainter& painter, QPointF origin, double size, const QPalette& palette)
{
    auto shape = geometry(size);
    const auto& fill = Palette::actionFill();
    auto cream = Palette::cream();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(origin);

    QPen handlePen(fill, shape.handleWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    handlePen.setMiterLimit(miterLimit);
    painter.strokePath(shape.handle, handlePen);

    // Drawn after the handle, in the same colour, so the handle's round caps merge into the body.
    painter.fillPath(roundedRect(shape.body, shape.bodyRadii), fill);

    QPainterPath rim;
    rim.addEllipse(shape.rim);
    painter.fillPath(rim, fill);

    QPainterPath surface;
    surface.addEllipse(shape.surface);
    painter.fillPath(surface, cream);

    CorvelsLabsLogo::paint(painter, shape.emblem, cream);

    auto wispColour = Palette::accent().resolved(palette);
    wispColour.setAlphaF(static_cast<float>(wispOpacity));
    QPen wispPen(wispColour, shape.wispWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    wispPen.setMiterLimit(miterLimit);
    // A single stroke for all three wisps, at one opacity.
    painter.strokePath(shape.wisps, wispPen);

    painter.restore();
}

QSize QuilletMark::sizeHint() const
{
    // Rounded up, so a size of 22.5 gets a 23 px widget; painting still uses 22.5.
    auto edge = static_cast<int>(std::ceil(m_size));
    return {edge, edge};
}

void QuilletMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QPointF(0, 0), m_size, palette());
}
