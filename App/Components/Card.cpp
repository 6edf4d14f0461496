/*
 * Lays out one content widget inside fixed padding and paints the card's background and edge from
 * the current palette. Each paint reads the colours again, and borderRect() supplies the outline
 * that paintEvent() strokes over the fill.
 */
#include "Components/Card.h"

#include "Components/Palette.h"

#include <QLayoutItem>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

Card::Card(QWidget* parent) : QFrame(parent), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("card"));
    setFrameShape(QFrame::NoFrame);
    m_layout->setContentsMargins(padding, padding, padding, padding);
}

void Card::setContent(QWidget* content)
{
    // takeAt() only detaches the item, so widget and item are deleted separately. It returns null
    // once the layout is empty, which ends the loop.
    while (auto* item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (content)
        m_layout->addWidget(content);
}

QRectF Card::borderRect(const QRectF& bounds)
{
    // A 1 px line gives an inset of 0.5: bounds of 100 × 50 become 0.5 to 99.5 by 0.5 to 49.5.
    auto inset = borderWidth / 2;
    return bounds.adjusted(inset, inset, -inset, -inset);
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF bounds = rect();

    QPainterPath background;
    background.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.fillPath(background, palette().color(QPalette::Base));

    // The radius shrinks with the inset so the hairline follows the background's edge.
    auto inset = borderWidth / 2;
    painter.setPen(QPen(Palette::foreground(palette(), borderOpacity), borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(borderRect(bounds), cornerRadius - inset, cornerRadius - inset);
}
