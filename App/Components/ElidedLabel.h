#pragma once

#include <QLabel>

// A one-line plain-text label that shows the start and the end of a text too long for its width, with an
// ellipsis in the middle, and the whole text as its tooltip.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // Sets the full text and its tooltip.
    void setFullText(const QString& text);
    // What is drawn at the current width.
    QString displayedText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
