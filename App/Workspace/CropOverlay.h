#pragma once

#include <QPainterPath>
#include <QRectF>

class QPainter;

// Shades what a crop of `percent` of each edge cuts away from a picture and outlines what stays. Drawn by the
// thumbnail it lies on, over the space the picture was fitted into, so it takes no input and is not seen by
// assistive technologies. Meant for 1 to 40 percent; beyond 49 the inner rectangle has no area.
class CropOverlay
{
public:
    explicit CropOverlay(qint64 percent) noexcept : m_percent(percent) { }

    qint64 percent() const noexcept { return m_percent; }

    // The part that stays: `space` inset by `percent` of its width on the left and right and of its height at the
    // top and bottom, unrounded and unclamped.
    QRectF innerRect(const QRectF& space) const;
    // The margins: the whole space and the inner rectangle, filled with the even-odd rule.
    QPainterPath shade(const QRectF& space) const;
    // The shade in black at 35 % opacity, then the inner rectangle's outline in white, 1 px centred on its edge.
    void paint(QPainter& painter, const QRectF& space) const;

private:
    qint64 m_percent;
};
