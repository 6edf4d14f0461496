#pragma once

#include "Components/Card.h"
#include "Workspace/GridTiles.h"

#include "Catalog/Catalog.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class AppModel;
class Eyebrow;
class QLabel;
class QPushButton;

// The pages of the PDF chosen for a single-PDF task, as a grid of thumbnails in `pageOrder`: picked for
// extract, remove and rotate pages, moved for reorder pages, shown with the crop margins for crop PDF and
// only shown for the other tasks. Keeps no state: the pages, their order and the selection are the model's,
// and every change of them is the model's action. Shown while the model holds pages; disabled while the
// workspace's job runs.
//
// A thumbnail is decoded when its tile is first painted and kept while its bytes stay the same; one that
// does not decode shows a blank page, so that page can still be picked and moved.
class PDFPagesView : public Card
{
    Q_OBJECT

public:
    static constexpr int minimumColumnWidth = 110;
    static constexpr int columnSpacing = 14;
    static constexpr int rowSpacing = 18;
    static constexpr int imageHeight = 140;
    static constexpr int imageInset = 6;

    PDFPagesView(AppModel& model, const Quillet::WorkflowDefinition& workflow, QWidget* parent = nullptr);

    void sync();

    // Pages are picked (extract, remove, rotate pages).
    bool selectable() const;
    // Pages are moved (reorder pages).
    bool reorderable() const;
    // The grid's columns at a width.
    static int columns(int width);

protected:
    void changeEvent(QEvent* event) override;

private:
    class Tile;

    void syncTiles();
    QString text(std::string_view english) const;

    AppModel& m_model;
    const Quillet::WorkflowDefinition m_workflow;

    Eyebrow* m_heading;
    QPushButton* m_all;
    QPushButton* m_none;
    QWidget* m_grid;
    QLabel* m_count;
    GridTiles<std::int64_t, Tile> m_tiles;
};
