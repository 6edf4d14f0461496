#pragma once

#include <QBoxLayout>
#include <QWidget>

#include <map>
#include <type_traits>
#include <utility>
#include <vector>

namespace KeyedRows {

// Brings `rows` in line with `items`, matched by key (`rowKey(row)`, `itemKey(item)`): the row of a key seen
// before is kept (with whatever the user is doing in it), a new key gets `make(item)`, each row gets
// `syncRow(row, item, position)` and takes the item's position in `layout`. Rows whose key is gone leave the widget
// tree at once and are deleted later, so a row's own button may be what removed it. With repeated keys, rows are
// matched in order.
template <typename Row, typename Items, typename RowKey, typename ItemKey, typename Make, typename Sync>
void sync(std::vector<Row*>& rows,
    const Items& items,
    QBoxLayout* layout,
    RowKey rowKey,
    ItemKey itemKey,
    Make make,
    Sync syncRow)
{
    std::multimap<std::decay_t<decltype(itemKey(*items.begin()))>, Row*> existing;
    for (auto* row : rows)
        existing.emplace(rowKey(*row), row);

    std::vector<Row*> kept;
    for (const auto& item : items) {
        const auto match = existing.find(itemKey(item));
        Row* row = nullptr;
        if (match != existing.end()) {
            row = match->second;
            existing.erase(match);
        } else {
            row = make(item);
            // Shown now, not on the layout's later turn, so what was just added can be used at once.
            row->show();
        }
        syncRow(*row, item, kept.size());
        kept.push_back(row);
    }
    for (const auto& entry : existing) {
        Row* row = entry.second;
        layout->removeWidget(row);
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
    }

    for (int index = 0; index < static_cast<int>(kept.size()); ++index) {
        QWidget* row = kept[static_cast<std::size_t>(index)];
        QLayoutItem* item = layout->itemAt(index);
        if (!item || item->widget() != row) {
            layout->removeWidget(row);
            layout->insertWidget(index, row);
        }
    }
    rows = std::move(kept);
}

} // namespace KeyedRows
