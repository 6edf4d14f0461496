#pragma once

#include <QWidget>

#include <string>

// A decorative symbol drawn alone in one of the shared colours, resolved from the palette at paint time so it
// follows an appearance change. Hidden from assistive technologies: the control or text next to it names it.
class SymbolGlyph : public QWidget
{
    Q_OBJECT

public:
    enum class Tint { accent, green, secondary };

    // size: edge of the square the symbol is fitted into, in px.
    SymbolGlyph(std::string symbol, double size, Tint tint, QWidget* parent = nullptr);

    const std::string& symbol() const noexcept { return m_symbol; }
    QColor colour() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
    double m_size;
    Tint m_tint;
};
