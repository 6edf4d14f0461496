#include "Shell/DetailPane.h"

#include <QPainter>
#include <QPalette>

void DetailPane::setBackground(const QColor& colour)
{
    if (colour == m_background)
        return;
    m_background = colour;
    // The screens' scroll areas fill their viewports with the window colour: they inherit this one.
    QPalette own;
    own.setColor(QPalette::Window, colour);
    setPalette(own);
    update();
}

void DetailPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
}
