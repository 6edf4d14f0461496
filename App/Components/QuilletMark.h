#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QWidget>

// The product mark, drawn from vector primitives in a size × size square: a handle, a body with a rim and a cream
// surface, the maker's logo as an emblem, and three wisps. Every dimension scales linearly with size; nothing is
// clipped to the square. Hidden from assistive technologies.
class QuilletMark : public QWidget
{
    Q_OBJECT

public:
    struct CornerRadii
    {
        double topLeft = 0;
        double topRight = 0;
        double bottomRight = 0;
        double bottomLeft = 0;
    };

    // Everything in px from the square's top-left corner, in painting order.
    struct Geometry
    {
        QPainterPath handle;
        double handleWidth = 0;
        QRectF body;
        CornerRadii bodyRadii;
        QRectF rim;
        QRectF surface;
        QRectF emblem;
        QPainterPath wisps;
        double wispWidth = 0;
    };

    static constexpr double wispOpacity = 0.75;
    static constexpr double miterLimit = 10;

    explicit QuilletMark(double size, QWidget* parent = nullptr);

    static Geometry geometry(double size);
    // A rectangle whose four corners have their own radii (each clamped to half the shorter side).
    static QPainterPath roundedRect(const QRectF& rect, const CornerRadii& radii);
    // Paints the mark with its top-left corner at origin; the accent resolves for the given palette.
    static void paint(QPainter& painter, QPointF origin, double size, const QPalette& palette);

    double markSize() const noexcept { return m_size; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_size;
};
