#pragma once

#include <QColor>
#include <QWidget>

// The detail column: the chosen screen over the pane's background colour.
class DetailPane : public QWidget
{
public:
    using QWidget::QWidget;

    void setBackground(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_background;
};
