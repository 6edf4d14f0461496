#pragma once

#include <QColor>
#include <QProxyStyle>

class QPalette;

// The program's style: the platform's Fusion drawing, except for the outlines of fields, buttons, pickers and
// check boxes and the look of a selected (checked) push button. Fusion derives its outlines from the window
// colour, which on a dark card leaves a field's border and an unchecked box at about 1.2:1; these are drawn from
// the text colour instead, so they read at 3:1 or better on the card, the window and the field's own fill in both
// appearances. A checked push button (a segment of a segmented control) is filled with the highlight colour.
class ControlStyle : public QProxyStyle
{
    Q_OBJECT

public:
    ControlStyle();

    // The outline of an enabled control drawn with `palette` over `background`, made opaque.
    static QColor outline(const QPalette& palette, QPalette::ColorRole textRole, const QColor& background);
    // The text colour on a highlight fill: black or white, whichever contrasts more.
    static QColor textOn(const QColor& fill);
    // WCAG contrast ratio of two opaque colours, 1 to 21.
    static double contrast(const QColor& a, const QColor& b);

    void drawPrimitive(PrimitiveElement element,
        const QStyleOption* option,
        QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element,
        const QStyleOption* option,
        QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control,
        const QStyleOptionComplex* option,
        QPainter* painter,
        const QWidget* widget = nullptr) const override;
};
