#pragma once

#include <QWidget>

#include <vector>

// Lays its items out in adaptive columns: as many columns of at least `minimumColumnWidth` as fit, sharing the
// width equally, `spacing` apart both ways. A row is as tall as its tallest item; items sit at the top of their
// cells and take the row's height. The items are the grid's children; the grid does not own any other state.
class TaskGrid : public QWidget
{
    Q_OBJECT

public:
    static constexpr int minimumColumnWidth = 250;
    static constexpr int spacing = 14;

    explicit TaskGrid(QWidget* parent = nullptr);

    // Shows exactly these children, in this order; children left out are hidden.
    void setItems(std::vector<QWidget*> items);
    const std::vector<QWidget*>& items() const noexcept { return m_items; }

    static int columnCount(int width) noexcept;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The height the items need at `width`; places them too when `apply` is set.
    int arrange(int width, bool apply) const;

    std::vector<QWidget*> m_items;
};
