#pragma once

#include <QPainterPath>

class QColor;
class QPainter;
class QRectF;

// The maker's logo: a raven's head in profile. A template: only its shape counts, painted in whatever colour the
// caller passes.
namespace CorvelsLabsLogo {

// The shape on its 1 × 1 canvas (origin top-left, y downwards).
QPainterPath shape();

// Fills the shape in colour, its canvas scaled to fit frame (aspect kept) and centred in it.
void paint(QPainter& painter, const QRectF& frame, const QColor& colour);

} // namespace CorvelsLabsLogo
