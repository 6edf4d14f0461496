#pragma once

#include <QFrame>

class QVBoxLayout;

// A container: the caller's content with 22 px of padding, on a rounded rectangle (radius 16) of the palette's
// base colour with a 1 px hairline of the text colour at 7 % drawn inside its edge. Holds no state of its own.
class Card : public QFrame
{
    Q_OBJECT

public:
    static constexpr int padding = 22;
    static constexpr double cornerRadius = 16;
    static constexpr double borderWidth = 1;
    static constexpr double borderOpacity = 0.07;

    explicit Card(QWidget* parent = nullptr);

    // The padded layout the caller fills. Owned by the card.
    QVBoxLayout* contentLayout() const noexcept { return m_layout; }
    // Replaces whatever the layout holds with one widget; the card takes ownership. The old content is deleted.
    void setContent(QWidget* content);

    // The hairline's centre line for a card of the given bounds: inset by half the line width so the whole
    // line lies inside the card.
    static QRectF borderRect(const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout;
};
