#include "Workspace/ImagePreviewsView.h"

#include "Common/InterfaceText.h"
#include "Common/UserDefaults.h"
#include "Components/ElidedLabel.h"
#include "Components/Eyebrow.h"
#include "Components/ViewStyle.h"
#include "Model/AppModel.h"
#include "Workspace/ThumbnailImage.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <string>

using namespace Quillet;
namespace fs = std::filesystem;

// One input: its thumbnail and its name below it. Identified by the file for its whole life.
class ImagePreviewsView::Tile : public QWidget
{
public:
    explicit Tile(QWidget* parent) : QWidget(parent), image(new ThumbnailImage(this)), name(new ElidedLabel(this))
    {
        setObjectName(QStringLiteral("previews.tile"));
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        image->setFixedHeight(imageHeight);
        stack->addWidget(image);
        name->setObjectName(QStringLiteral("previews.name"));
        name->setFont(ViewStyle::pixelFont(font(), 11));
        name->setAlignment(Qt::AlignHCenter);
        stack->addWidget(name);
        // The width follows the grid's column, while the height stays at the size hint: 120 for
        // the image, 8 of spacing and the name's line.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    ThumbnailImage* image;
    ElidedLabel* name;
};

// `m_tiles` receives a layout built on `m_grid`, so `m_grid` must stay declared before it.
ImagePreviewsView::ImagePreviewsView(AppModel& model, const WorkflowDefinition& workflow, QWidget* parent)
    : Card(parent)
    , m_model(model)
    , m_workflow(workflow)
    , m_heading(new Eyebrow("A closer look", interfaceTranslator(model.defaults()), this))
    , m_grid(new QWidget(this))
    , m_more(new QLabel(this))
    , m_tiles(new AdaptiveGridLayout(minimumColumnWidth, columnSpacing, rowSpacing, m_grid))
{
    setObjectName(QStringLiteral("previews"));
    auto* stack = contentLayout();
    stack->setSpacing(16);
    stack->addWidget(m_heading);
    m_grid->setObjectName(QStringLiteral("previews.grid"));
    stack->addWidget(m_grid);
    m_more->setObjectName(QStringLiteral("previews.more"));
    m_more->setTextFormat(Qt::PlainText);
    m_more->setFont(ViewStyle::pixelFont(font(), 11));
    m_more->setWordWrap(true);
    stack->addWidget(m_more);

    const auto syncNow = [this] { sync(); };
    for (auto signal : {&AppModel::previewContentChanged, &AppModel::inputsChanged, &AppModel::optionsChanged})
        connect(&model, signal, this, syncNow);
    connect(&model.defaults(), &UserDefaults::changed, this, syncNow);
    sync();
}

void ImagePreviewsView::changeEvent(QEvent* event)
{
    Card::changeEvent(event);
    // The secondary colours are made from the palette.
    ViewStyle::syncAfterPaletteChange(this, event, [this] { sync(); });
}

QString ImagePreviewsView::text(std::string_view english) const
{
    return interfaceText(m_model.defaults(), english);
}

void ImagePreviewsView::sync()
{
    setVisible(!m_model.imagePreviews().empty());
    m_heading->refresh();
    // Counts all inputs, not the tiles. With a maximum of 24, 30 inputs give "Showing the first 24
    // previews. All 30 files will be processed."; exactly 24 inputs leave the line hidden.
    const std::size_t count = m_model.inputs().size();
    m_more->setVisible(count > AppModel::maximumThumbnails);
    ViewStyle::setTextIfChanged(m_more,
        text("Showing the first " + std::to_string(AppModel::maximumThumbnails) + " previews. All "
            + std::to_string(count) + " files will be processed."));
    ViewStyle::useSecondaryColour(m_more);
    syncTiles();
}

void ImagePreviewsView::syncTiles()
{
    const auto& inputs = m_model.inputs();
    const auto& previews = m_model.imagePreviews();
    // Tasks other than cropping pass an empty optional, so their tiles have no overlay value.
    const std::optional<qint64> overlay
        = m_workflow.id == WorkflowID::cropImages ? std::optional(m_model.cropPercent()) : std::nullopt;

    std::vector<fs::path> order;
    // Tiles whose data does not decode are kept hidden, so they are not decoded again on every change.
    std::set<fs::path> kept;
    const std::size_t first = std::min(inputs.size(), AppModel::maximumThumbnails);
    for (std::size_t index = 0; index < first; ++index) {
        const fs::path& input = inputs[index];
        const auto preview = previews.find(input);
        // An input without data is left out of `kept` as well, so a tile it had earlier is removed
        // below.
        if (preview == previews.end())
            continue;
        // The lambda runs only for a path that has no tile yet. The name is set just there because
        // the path is the key and cannot change during the tile's life.
        Tile* tile = m_tiles.obtain(input, [&] {
            auto* made = new Tile(m_grid);
            made->name->setFullText(QString::fromStdString(input.filename().string()));
            return made;
        });
        tile->image->setPNG(preview->second);
        tile->image->setOverlay(overlay);
        kept.insert(input);
        // Whether a tile shows depends on the data decoding, so these few are decoded now.
        const bool decodes = !tile->image->picture().isNull();
        tile->setVisible(decodes);
        if (decodes)
            order.push_back(input);
    }

    // `order` holds only paths that are also in `kept`, so `layOut()` finds a tile for each. If a
    // tile dropped here was on show, the order differs from the last one and the layout gets a new
    // list; the dropped tile is deleted later, so it still exists at that moment.
    m_tiles.keepOnly(kept);
    m_tiles.layOut(order);
}
