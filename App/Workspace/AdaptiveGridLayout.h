#pragma once

#include <QLayout>
#include <QList>

#include <vector>

// Rows of as many columns of at least `minimumColumnWidth` as fit, sharing the width, with fixed spacing
// between columns and rows. Every widget takes its cell's width and its own height, centred in the row; the
// layout's height follows its width. Owns its items, never the widgets.
class AdaptiveGridLayout : public QLayout
{
    Q_OBJECT

public:
    AdaptiveGridLayout(int minimumColumnWidth, int columnSpacing, int rowSpacing, QWidget* parent = nullptr);
    ~AdaptiveGridLayout() override;

    // How many columns a width holds: at least one.
    static int columns(int width, int minimumColumnWidth, int columnSpacing);
    int columnCount(int width) const { return columns(width, m_minimumColumnWidth, m_columnSpacing); }

    // Lays out exactly `widgets`, in this order; widgets it held before and not in the list are left where they
    // are, for the caller to hide or delete.
    void setWidgets(const std::vector<QWidget*>& widgets);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    int m_minimumColumnWidth;
    int m_columnSpacing;
    int m_rowSpacing;
    QList<QLayoutItem*> m_items;
};
