#pragma once

#include "Workspace/AdaptiveGridLayout.h"

#include <QWidget>

#include <map>
#include <set>
#include <vector>

// The tiles of a grid, one per key (a page number, a file): each made once and kept while its key is shown, so
// what it decoded and where the focus is survive every change; laid out in the order the model gives. The tiles
// are children of the grid's widget, which owns them.
template <typename Key, typename Tile> class GridTiles
{
public:
    explicit GridTiles(AdaptiveGridLayout* layout) : m_layout(layout) { }

    // The tile of `key`, or null.
    Tile* find(const Key& key) const
    {
        const auto found = m_tiles.find(key);
        return found == m_tiles.end() ? nullptr : found->second;
    }

    // The tile of `key`; `make()` makes it when there is none yet.
    template <typename Make> Tile* obtain(const Key& key, Make make)
    {
        Tile*& tile = m_tiles[key];
        if (!tile)
            tile = make();
        return tile;
    }

    // Hides and deletes (later: one of them may be sending the signal being handled) every tile whose key is not
    // in `kept`.
    void keepOnly(const std::set<Key>& kept)
    {
        for (auto tile = m_tiles.begin(); tile != m_tiles.end();) {
            if (kept.contains(tile->first)) {
                ++tile;
                continue;
            }
            tile->second->hide();
            tile->second->deleteLater();
            tile = m_tiles.erase(tile);
        }
    }

    // Lays out the tiles of `order`, which must all exist; false when that is the order already shown.
    bool layOut(const std::vector<Key>& order)
    {
        if (order == m_laidOut)
            return false;
        std::vector<QWidget*> widgets;
        for (const auto& key : order)
            widgets.push_back(m_tiles.at(key));
        m_layout->setWidgets(widgets);
        m_laidOut = order;
        return true;
    }

private:
    AdaptiveGridLayout* m_layout;
    std::map<Key, Tile*> m_tiles;
    std::vector<Key> m_laidOut;
};
