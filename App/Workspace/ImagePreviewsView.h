#pragma once

#include "Components/Card.h"
#include "Workspace/GridTiles.h"

#include "Catalog/Catalog.h"

#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

class AppModel;
class Eyebrow;
class QLabel;

// "A closer look": thumbnails of the first 24 inputs of an image task in input order, each with its file name,
// with the crop margins for crop images, and a sentence when more files were chosen. No controls and no state:
// shown while the model holds image previews. An input without a thumbnail, or whose thumbnail does not
// decode, gets no tile.
class ImagePreviewsView : public Card
{
    Q_OBJECT

public:
    static constexpr int minimumColumnWidth = 128;
    static constexpr int columnSpacing = 14;
    static constexpr int rowSpacing = 18;
    static constexpr int imageHeight = 120;

    ImagePreviewsView(AppModel& model, const Quillet::WorkflowDefinition& workflow, QWidget* parent = nullptr);

    void sync();

protected:
    void changeEvent(QEvent* event) override;

private:
    class Tile;

    void syncTiles();
    QString text(std::string_view english) const;

    AppModel& m_model;
    const Quillet::WorkflowDefinition m_workflow;

    Eyebrow* m_heading;
    QWidget* m_grid;
    QLabel* m_more;
    GridTiles<std::filesystem::path, Tile> m_tiles;
};
