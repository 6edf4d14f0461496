/*
 * Fills the pane with one colour and requests a repaint only when it changes.
 */
#include "Shell/DetailPane.h"

#include <QPainter>

void DetailPane::setBackground(const QColor& colour)
{
    if (colour == m_background)
        return;
    m_background = colour;
    update();
}

void DetailPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
}
