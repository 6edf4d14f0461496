/*
 * Places child widgets in equal-width columns, row by row, through one routine that both measures
 * and positions. The size queries run it as a dry run, while a new item list, a resize or a layout
 * request runs it for real at the current width. A row's height depends on the column width, so a
 * changed item also makes the parent layout ask for the height again.
 */
#include "Search/TaskGrid.h"

#include <QEvent>

#include <algorithm>

TaskGrid::TaskGrid(QWidget* parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TaskGrid::setItems(std::vector<QWidget*> items)
{
    // Children that stay in the list are not hidden in between, so they keep the keyboard focus.
    for (auto* item : m_items) {
        if (std::ranges::find(items, item) == items.end())
            item->hide();
    }
    m_items = std::move(items);
    // Placed before they are shown, so that a new item does not first appear at its old position.
    arrange(width(), true);
    for (auto* item : m_items)
        item->show();
    updateGeometry();
}

int TaskGrid::columnCount(int width) noexcept
{
    // The added spacing makes up for the gap that the last column lacks: width 514 gives 528 / 264
    // = 2 columns, 513 gives 1.
    return std::max(1, (width + spacing) / (minimumColumnWidth + spacing));
}

int TaskGrid::arrange(int width, bool apply) const
{
    if (m_items.empty())
        return 0;
    const int columns = columnCount(width);
    const int columnWidth = std::max(1, (width - (columns - 1) * spacing) / columns);
    int top = 0;
    for (std::size_t first = 0; first < m_items.size(); first += static_cast<std::size_t>(columns)) {
        const std::size_t last = std::min(m_items.size(), first + static_cast<std::size_t>(columns));
        int rowHeight = 0;
        for (std::size_t index = first; index < last; ++index) {
            auto* item = m_items[index];
            const int height
                = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
            rowHeight = std::max({rowHeight, height, item->minimumHeight()});
        }
        if (apply) {
            for (std::size_t index = first; index < last; ++index) {
                const int column = static_cast<int>(index - first);
                m_items[index]->setGeometry(column * (columnWidth + spacing), top, columnWidth, rowHeight);
            }
        }
        top += rowHeight + spacing;
    }
    // Every row added a gap below itself; the last one is taken off.
    return top - spacing;
}

int TaskGrid::heightForWidth(int width) const
{
    return arrange(width, false);
}

QSize TaskGrid::sizeHint() const
{
    const int width = 2 * minimumColumnWidth + spacing;
    return {width, heightForWidth(width)};
}

QSize TaskGrid::minimumSizeHint() const
{
    return {minimumColumnWidth, 0};
}

bool TaskGrid::event(QEvent* event)
{
    // An item's size hint changed (new text, font or palette): place everything again.
    if (event->type() == QEvent::LayoutRequest) {
        arrange(width(), true);
        updateGeometry();
    }
    return QWidget::event(event);
}

void TaskGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(width(), true);
}
