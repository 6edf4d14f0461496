#pragma once

#include "Catalog/Catalog.h"

#include <QWidget>

#include <string>

// A task's coloured tile: its symbol in the category colour, centred on a rounded square of the same colour at
// 10 % opacity. Reads only the definition's symbol and category; hidden from assistive technologies.
class WorkflowIcon : public QWidget
{
    Q_OBJECT

public:
    struct Geometry
    {
        // The edge of the square the symbol is fitted into.
        double symbolSize = 0;
        double cornerRadius = 0;
    };

    static constexpr double tileOpacity = 0.1;

    // size: edge of the square tile in px.
    WorkflowIcon(const Quillet::WorkflowDefinition& workflow, double size, QWidget* parent = nullptr);

    static Geometry geometry(double size) noexcept;

    const std::string& symbol() const noexcept { return m_symbol; }
    Quillet::WorkflowCategory category() const noexcept { return m_category; }
    double tileSize() const noexcept { return m_size; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
    Quillet::WorkflowCategory m_category;
    double m_size;
};
