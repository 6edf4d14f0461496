#pragma once

#include <QWidget>

// The sidebar column, which the split view starts at its ideal width.
class Sidebar : public QWidget
{
public:
    Sidebar(int idealWidth, QWidget* parent) : QWidget(parent), m_idealWidth(idealWidth) { }

    QSize sizeHint() const override { return {m_idealWidth, QWidget::sizeHint().height()}; }

private:
    int m_idealWidth;
};
