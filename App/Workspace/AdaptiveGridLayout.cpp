/*
 * Places widgets in a grid whose number of columns follows from the width. Measuring and placing
 * share arrange, so the height reported for a width is the height the rows then take. The items
 * are kept in insertion order, which fills the rows from left to right, and setWidgets replaces
 * them all at once.
 */
#include "Workspace/AdaptiveGridLayout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumnWidth, int columnSpacing, int rowSpacing, QWidget* parent)
    : QLayout(parent)
    , m_minimumColumnWidth(minimumColumnWidth)
    , m_columnSpacing(columnSpacing)
    , m_rowSpacing(rowSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout()
{
    qDeleteAll(m_items);
}

int AdaptiveGridLayout::columns(int width, int minimumColumnWidth, int columnSpacing)
{
    // A row of n columns has n - 1 gaps; adding one gap to the width lets a plain division count
    // them. With a minimum of 200 and spacing of 16, width 632 gives 648 / 216 = 3 columns and
    // width 631 gives 2.
    return std::max(1, (width + columnSpacing) / (minimumColumnWidth + columnSpacing));
}

void AdaptiveGridLayout::setWidgets(const std::vector<QWidget*>& widgets)
{
    // Deletes the layout items, not the widgets they stand for.
    qDeleteAll(m_items);
    m_items.clear();
    for (QWidget* widget : widgets)
        addWidget(widget);
    invalidate();
}

void AdaptiveGridLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int AdaptiveGridLayout::count() const
{
    return static_cast<int>(m_items.size());
}

QLayoutItem* AdaptiveGridLayout::itemAt(int index) const
{
    // Qt walks a layout by raising the index until it gets null, so an index past the end must
    // return null.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* AdaptiveGridLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations AdaptiveGridLayout::expandingDirections() const
{
    return Qt::Horizontal;
}

bool AdaptiveGridLayout::hasHeightForWidth() const
{
    return true;
}

int AdaptiveGridLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize AdaptiveGridLayout::minimumSize() const
{
    const auto margins = contentsMargins();
    return QSize(m_minimumColumnWidth + margins.left() + margins.right(), heightForWidth(m_minimumColumnWidth));
}

QSize AdaptiveGridLayout::sizeHint() const
{
    // Room for four columns when nothing else decides.
    const int width = 4 * m_minimumColumnWidth + 3 * m_columnSpacing;
    // This width gives exactly four columns, as the added gap makes the division in columns come
    // out even.
    return QSize(width, heightForWidth(width));
}

void AdaptiveGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int AdaptiveGridLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int columnTotal = columnCount(area.width());
    const double cellWidth
        = std::max(0.0, static_cast<double>(area.width() - (columnTotal - 1) * m_columnSpacing) / columnTotal);
    // Items of hidden widgets count as empty; leaving them out closes the gap they would make in
    // the grid.
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            shown.push_back(item);

    int y = area.top();
    for (std::size_t start = 0; start < shown.size(); start += static_cast<std::size_t>(columnTotal)) {
        const std::size_t end = std::min(shown.size(), start + static_cast<std::size_t>(columnTotal));
        int rowHeight = 0;
        for (std::size_t index = start; index < end; ++index)
            rowHeight = std::max(rowHeight, shown[index]->sizeHint().height());
        if (apply) {
            for (std::size_t index = start; index < end; ++index) {
                const auto column = static_cast<double>(index - start);
                // Both edges are cut to whole pixels from the exact position, so rounding does not
                // add up along the row. For two columns in 101 px with spacing 10, a cell is 45.5
                // wide: the first spans 0 to 45, the second 55 to 101.
                const int left = area.left() + static_cast<int>(column * (cellWidth + m_columnSpacing));
                const int right = area.left() + static_cast<int>(column * (cellWidth + m_columnSpacing) + cellWidth);
                const int height = shown[index]->sizeHint().height();
                shown[index]->setGeometry(QRect(left, y + (rowHeight - height) / 2, right - left, height));
            }
        }
        y += rowHeight;
        if (end < shown.size())
            y += m_rowSpacing;
    }
    const auto margins = contentsMargins();
    return y - area.top() + margins.top() + margins.bottom();
}
