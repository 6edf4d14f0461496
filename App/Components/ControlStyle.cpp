#include "Components/ControlStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace {

// The share of the text colour in an outline: 3:1 needs about a third; half keeps a margin on every fill.
constexpr double outlineOpacity = 0.55;
constexpr double cornerRadius = 3;

QColor mixed(const QColor& over, const QColor& under, double share)
{
    const auto channel = [share](int a, int b) { return static_cast<int>(std::lround(share * a + (1 - share) * b)); };
    return QColor(
        channel(over.red(), under.red()), channel(over.green(), under.green()), channel(over.blue(), under.blue()));
}

double luminance(const QColor& colour)
{
    const auto linear
        = [](double value) { return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// A pen stroked on the pixel grid: a one-pixel line on the outermost pixels of `rect`.
QRectF strokeRect(const QRect& rect)
{
    return QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
}

QColor groupColour(const QStyleOption& option, QPalette::ColorRole role)
{
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
        : (option.state & QStyle::State_Active)                                ? QPalette::Active
                                                                               : QPalette::Inactive;
    return option.palette.color(group, role);
}

// The outline over a control's own fill: the text colour at the outline's share.
QColor outlineOver(const QStyleOption& option, QPalette::ColorRole textRole, const QColor& fill)
{
    return mixed(groupColour(option, textRole), fill, outlineOpacity);
}

void drawField(const QStyleOption& option, QPainter& painter, bool filled)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = groupColour(option, QPalette::Base);
    const QRectF bounds = strokeRect(option.rect);
    if (filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(base);
        painter.drawRoundedRect(bounds, cornerRadius, cornerRadius);
    }
    const bool focused = (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Enabled);
    painter.setPen(
        QPen(focused ? groupColour(option, QPalette::Highlight) : outlineOver(option, QPalette::Text, base), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.restore();
}

} // namespace

ControlStyle::ControlStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    setObjectName(QStringLiteral("quillet"));
}

QColor ControlStyle::outline(const QPalette& palette, QPalette::ColorRole textRole, const QColor& background)
{
    return mixed(palette.color(QPalette::Active, textRole), background, outlineOpacity);
}

QColor ControlStyle::textOn(const QColor& fill)
{
    return contrast(fill, Qt::black) >= contrast(fill, Qt::white) ? QColor(Qt::black) : QColor(Qt::white);
}

double ControlStyle::contrast(const QColor& a, const QColor& b)
{
    const double first = luminance(a) + 0.05;
    const double second = luminance(b) + 0.05;
    return std::max(first, second) / std::min(first, second);
}

void ControlStyle::drawPrimitive(PrimitiveElement element,
    const QStyleOption* option,
    QPainter* painter,
    const QWidget* widget) const
{
    switch (element) {
    case PE_PanelLineEdit: {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (frame && frame->lineWidth > 0) {
            drawField(*option, *painter, true);
            return;
        }
        break;
    }
    case PE_FrameLineEdit:
    case PE_Frame:
        drawField(*option, *painter, false);
        return;
    case PE_IndicatorCheckBox: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF box = strokeRect(option->rect);
        const bool marked = option->state & (State_On | State_NoChange);
        const QColor fill = marked ? groupColour(*option, QPalette::Highlight) : groupColour(*option, QPalette::Base);
        painter->setBrush(fill);
        painter->setPen(QPen(marked ? fill : outlineOver(*option, QPalette::Text, fill), 1));
        painter->drawRoundedRect(box, 2, 2);
        if (marked) {
            QPen mark(textOn(fill), std::max(1.5, box.width() / 8));
            mark.setCapStyle(Qt::RoundCap);
            mark.setJoinStyle(Qt::RoundJoin);
            painter->setPen(mark);
            painter->setBrush(Qt::NoBrush);
            const QRectF inner
                = box.adjusted(box.width() / 4.5, box.height() / 4.5, -box.width() / 4.5, -box.height() / 4.5);
            if (option->state & State_NoChange) {
                painter->drawLine(
                    QPointF(inner.left(), inner.center().y()), QPointF(inner.right(), inner.center().y()));
            } else {
                QPainterPath tick;
                tick.moveTo(inner.left(), inner.top() + inner.height() * 0.55);
                tick.lineTo(inner.left() + inner.width() * 0.38, inner.bottom());
                tick.lineTo(inner.right(), inner.top());
                painter->drawPath(tick);
            }
        }
        painter->restore();
        return;
    }
    case PE_IndicatorRadioButton: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF circle = strokeRect(option->rect);
        const bool marked = option->state & State_On;
        const QColor base = groupColour(*option, QPalette::Base);
        painter->setBrush(base);
        painter->setPen(
            QPen(marked ? groupColour(*option, QPalette::Highlight) : outlineOver(*option, QPalette::Text, base), 1));
        painter->drawEllipse(circle);
        if (marked) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(groupColour(*option, QPalette::Highlight));
            const double inset = circle.width() / 4;
            painter->drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
        }
        painter->restore();
        return;
    }
    case PE_PanelButtonCommand: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = strokeRect(option->rect);
        const bool selected = option->state & State_On;
        QColor fill = selected ? groupColour(*option, QPalette::Highlight) : groupColour(*option, QPalette::Button);
        if (option->state & State_Sunken)
            fill = fill.darker(115);
        else if ((option->state & State_MouseOver) && (option->state & State_Enabled))
            fill = fill.lighter(106);
        painter->setBrush(fill);
        const bool focused = (option->state & State_HasFocus) && (option->state & State_Enabled);
        const QColor edge = focused ? groupColour(*option, QPalette::Highlight)
            : selected              ? fill.darker(130)
                                    : outlineOver(*option, QPalette::ButtonText, fill);
        painter->setPen(QPen(edge, 1));
        painter->drawRoundedRect(bounds, cornerRadius, cornerRadius);
        painter->restore();
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ControlStyle::drawControl(ControlElement element,
    const QStyleOption* option,
    QPainter* painter,
    const QWidget* widget) const
{
    // A selected segment's title is drawn in the colour that reads on its highlight fill.
    if (element == CE_PushButtonLabel && (option->state & State_On)) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            QStyleOptionButton copy(*button);
            const QColor text = textOn(groupColour(*option, QPalette::Highlight));
            for (const auto group : {QPalette::Active, QPalette::Inactive})
                copy.palette.setColor(group, QPalette::ButtonText, text);
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ControlStyle::drawComplexControl(ComplexControl control,
    const QStyleOptionComplex* option,
    QPainter* painter,
    const QWidget* widget) const
{
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    // Fusion frames spin boxes and pickers with the window-derived outline; they get a readable one on top.
    if (control == CC_SpinBox && (option->subControls & SC_SpinBoxFrame)) {
        const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
        if (spin && spin->frame)
            drawField(*option, *painter, false);
    } else if (control == CC_ComboBox) {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (combo && combo->frame) {
            if (combo->editable) {
                drawField(*option, *painter, false);
            } else {
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                const bool focused = (option->state & State_HasFocus) && (option->state & State_Enabled);
                painter->setPen(
                    QPen(focused ? groupColour(*option, QPalette::Highlight)
                                 : outlineOver(*option, QPalette::ButtonText, groupColour(*option, QPalette::Button)),
                        1));
                painter->setBrush(Qt::NoBrush);
                painter->drawRoundedRect(strokeRect(option->rect), cornerRadius, cornerRadius);
                painter->restore();
            }
        }
    }
}
