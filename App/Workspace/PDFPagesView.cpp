#include "Workspace/PDFPagesView.h"

#include "Common/InterfaceText.h"
#include "Common/UserDefaults.h"
#include "Components/Eyebrow.h"
#include "Components/Palette.h"
#include "Components/ViewStyle.h"
#include "Model/AppModel.h"
#include "Workspace/ThumbnailImage.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

using namespace Quillet;

namespace {

constexpr double cornerRadius = 7;

// The thumbnail as a button: the picture inset on a faint rounded page, outlined in the accent colour while the
// page is selected.
class PageButton : public QAbstractButton
{
public:
    explicit PageButton(QWidget* parent) : QAbstractButton(parent), image(new ThumbnailImage(this))
    {
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setSelected(bool value)
    {
        if (value == selected)
            return;
        selected = value;
        update();
    }

    // The height is the picture plus its inset on both sides: 140 + 2 * 6 = 152. With the fixed
    // vertical policy a tile keeps that height while its width grows with the column.
    QSize sizeHint() const override
    {
        const int inset = PDFPagesView::imageInset;
        return {PDFPagesView::minimumColumnWidth, PDFPagesView::imageHeight + 2 * inset};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

    ThumbnailImage* image;
    bool selected = false;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const int inset = PDFPagesView::imageInset;
        image->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        QPainterPath background;
        background.addRoundedRect(bounds, cornerRadius, cornerRadius);
        painter.fillPath(background, Palette::foreground(palette(), 0.025));

        // Each outline lies inside the edge.
        const double width = selected ? 2 : 1;
        // A pen is centred on its path, so the path moves in by half the pen's width to keep the
        // whole stroke inside. Selected, the 2 pixel pen gives an inset of 1 and a corner radius
        // of 6.
        const double inset = width / 2;
        painter.setPen(
            QPen(selected ? Palette::accent().resolved(palette()) : Palette::foreground(palette(), 0.1), width));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(
            bounds.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);
        // The focus ring's path lies 3 pixels in, so its stroke covers 2 to 4 and stays clear of
        // the selection outline, which covers 0 to 2. A page can therefore show both at once.
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.drawRoundedRect(bounds.adjusted(3, 3, -3, -3), cornerRadius - 3, cornerRadius - 3);
        }
    }
};

} // namespace

// One page: its thumbnail button and, below it, its number between the arrows of reorder pages.
// Identified by its page number for its whole life.
class PDFPagesView::Tile : public QWidget
{
public:
    Tile(std::int64_t page, QWidget* parent)
        : QWidget(parent)
        , page(page)
        , button(new PageButton(this))
        , earlier(ViewStyle::rowButton("pdf.earlier", this))
        , label(new QLabel(this))
        , later(ViewStyle::rowButton("pdf.later", this))
    {
        setObjectName(QStringLiteral("pdf.tile"));
        button->setObjectName(QStringLiteral("pdf.page.") + QString::number(page));
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        stack->addWidget(button);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(earlier);
        row->addStretch(1);
        label->setObjectName(QStringLiteral("pdf.pageLabel"));
        label->setTextFormat(Qt::PlainText);
        label->setFont(ViewStyle::pixelFont(font(), 11));
        row->addWidget(label);
        row->addStretch(1);
        row->addWidget(later);
        stack->addLayout(row);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The casts here and in setSelected() rely on the constructor making `button` a PageButton;
    // another kind of button there would break both.
    ThumbnailImage* image() const { return static_cast<PageButton*>(button)->image; }
    void setSelected(bool selected) { static_cast<PageButton*>(button)->setSelected(selected); }

    const std::int64_t page;
    QAbstractButton* button;
    QToolButton* earlier;
    QLabel* label;
    QToolButton* later;
    // What the texts and the arrows were last made from, so an unchanged tile is not made again.
    std::string namedFor;
    QColor arrowColour;
};

// m_grid is declared before m_tiles in the class, so it is already made when the grid layout
// receives it. Keep that order when adding members.
PDFPagesView::PDFPagesView(AppModel& model, const WorkflowDefinition& workflow, QWidget* parent)
    : Card(parent)
    , m_model(model)
    , m_workflow(workflow)
    , m_heading(new Eyebrow("Your pages · 0", interfaceTranslator(model.defaults()), this))
    , m_all(new QPushButton(this))
    , m_none(new QPushButton(this))
    , m_grid(new QWidget(this))
    , m_count(new QLabel(this))
    , m_tiles(new AdaptiveGridLayout(minimumColumnWidth, columnSpacing, rowSpacing, m_grid))
{
    setObjectName(QStringLiteral("pdf.pages"));
    auto* stack = contentLayout();
    stack->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(m_heading);
    header->addStretch(1);
    m_all->setObjectName(QStringLiteral("pdf.all"));
    connect(m_all, &QPushButton::clicked, this, [this] {
        // The set drops repeated numbers, so a page listed twice in the order is selected once.
        const auto& order = m_model.pageOrder();
        m_model.setSelectedPages(std::set<std::int64_t>(order.begin(), order.end()));
    });
    header->addWidget(m_all);
    m_none->setObjectName(QStringLiteral("pdf.none"));
    connect(m_none, &QPushButton::clicked, this, [this] { m_model.setSelectedPages({}); });
    header->addWidget(m_none);
    stack->addLayout(header);

    m_grid->setObjectName(QStringLiteral("pdf.grid"));
    stack->addWidget(m_grid);

    m_count->setObjectName(QStringLiteral("pdf.count"));
    m_count->setTextFormat(Qt::PlainText);
    m_count->setFont(ViewStyle::pixelFont(font(), 11));
    m_count->setWordWrap(true);
    stack->addWidget(m_count);

    const auto syncNow = [this] { sync(); };
    // One loop can connect all three because the signals share one member pointer type; a signal
    // with other parameters needs its own connect.
    for (auto signal : {&AppModel::previewContentChanged, &AppModel::optionsChanged, &AppModel::isRunningChanged})
        connect(&model, signal, this, syncNow);
    connect(&model.defaults(), &UserDefaults::changed, this, syncNow);
    sync();
}

void PDFPagesView::changeEvent(QEvent* event)
{
    Card::changeEvent(event);
    // The secondary colours are made from the palette.
    ViewStyle::syncAfterPaletteChange(this, event, [this] { sync(); });
}

QString PDFPagesView::text(std::string_view english) const
{
    return interfaceText(m_model.defaults(), english);
}

// Besides showing the All and None buttons and the count, this decides whether the thumbnails
// react to clicks at all. A new workflow falls to the default and is not selectable until it is
// listed here.
bool PDFPagesView::selectable() const
{
    switch (m_workflow.id) {
    case WorkflowID::extractPDFPages:
    case WorkflowID::removePDFPages:
    case WorkflowID::rotatePDFPages:
        return true;
    default:
        return false;
    }
}

bool PDFPagesView::reorderable() const
{
    return m_workflow.id == WorkflowID::reorderPDFPages;
}

int PDFPagesView::columns(int width)
{
    return AdaptiveGridLayout::columns(width, minimumColumnWidth, columnSpacing);
}

void PDFPagesView::sync()
{
    const auto& pages = m_model.pdfPages();
    setVisible(!pages.empty());
    setEnabled(!m_model.isRunning());

    const bool picking = selectable();
    m_heading->setEnglishTitle("Your pages · " + std::to_string(pages.size()));
    m_all->setVisible(picking);
    m_none->setVisible(picking);
    m_all->setText(text("All"));
    m_all->setAccessibleName(m_all->text());
    m_none->setText(text("None"));
    m_none->setAccessibleName(m_none->text());
    m_count->setVisible(picking);
    ViewStyle::setTextIfChanged(m_count, text(std::to_string(m_model.selectedPages().size()) + " selected"));
    ViewStyle::useSecondaryColour(m_count);

    syncTiles();
}

void PDFPagesView::syncTiles()
{
    // The first page of each number; a number without a page gets no tile.
    std::map<std::int64_t, const PDFPreviewPage*> pages;
    // The map stores pointers, so the model's page list must stay unchanged until the loop below
    // has used them. emplace() keeps the existing entry when a number comes again.
    for (const auto& page : m_model.pdfPages())
        pages.emplace(page.id, &page);
    std::vector<std::int64_t> order;
    std::set<std::int64_t> seen;
    // With pages 1, 2 and 3 and the order 3, 1, 3, 9, the result is 3, 1: the second 3 fails to
    // insert and 9 has no page. The lookup comes first so that 9 never enters `seen`, which also
    // names the tiles to keep.
    for (const auto number : m_model.pageOrder())
        if (pages.contains(number) && seen.insert(number).second)
            order.push_back(number);

    m_tiles.keepOnly(seen);

    const bool picking = selectable();
    const bool moving = reorderable();
    const auto& selected = m_model.selectedPages();
    // A crop of 0 percent is still a value and differs from the empty optional that the other
    // tasks pass.
    const std::optional<qint64> overlay
        = m_workflow.id == WorkflowID::cropPDF ? std::optional(m_model.cropPercent()) : std::nullopt;
    const QColor secondary = Palette::secondaryForeground(palette());
    const std::string language(interfaceLanguage(m_model.defaults()));

    for (std::size_t index = 0; index < order.size(); ++index) {
        const std::int64_t number = order[index];
        // The connections made here hold the page number or the tile, not the index, so they still
        // act on the right page after the order changes.
        Tile* tile = m_tiles.obtain(number, [&] {
            auto* created = new Tile(number, m_grid);
            connect(created->button, &QAbstractButton::clicked, this, [this, number] { m_model.togglePage(number); });
            // Focus stays with the page that moves; at either end it goes to the arrow that can still move it.
            const auto move = [this, created](std::int64_t offset, QToolButton* other) {
                // The arrows are tested after the move, so the test depends on sync() having run
                // inside movePage() through the signals connected in the constructor. For example,
                // the second of two pages moved earlier lands at index 0: its left arrow is now
                // disabled, so focus goes to the right one.
                m_model.movePage(created->page, offset);
                auto* pressed = offset < 0 ? created->earlier : created->later;
                if (!pressed->isEnabled() && other->isEnabled())
                    other->setFocus(Qt::TabFocusReason);
            };
            connect(created->earlier, &QToolButton::clicked, this, [created, move] { move(-1, created->later); });
            connect(created->later, &QToolButton::clicked, this, [created, move] { move(1, created->earlier); });
            // Qt leaves a child hidden when it is added to a parent that is already visible, so a
            // tile made later needs this call.
            created->show();
            return created;
        });
        // A new tile's colour is invalid and so differs from any valid colour, which gives the
        // tile its icons on the first pass.
        if (tile->arrowColour != secondary) {
            tile->earlier->setIcon(ViewStyle::symbolIcon("chevron.left", secondary, 10));
            tile->later->setIcon(ViewStyle::symbolIcon("chevron.right", secondary, 10));
            tile->arrowColour = secondary;
        }
        const bool isSelected = picking && selected.contains(number);
        tile->image()->setPNG(pages.at(number)->png);
        tile->image()->setOverlay(overlay);
        tile->setSelected(isSelected);
        tile->button->setEnabled(picking);
        tile->earlier->setVisible(moving);
        tile->later->setVisible(moving);
        // The first page cannot go earlier and the last cannot go later; a single page, at index 0
        // of 1, has both arrows disabled.
        tile->earlier->setEnabled(index > 0);
        tile->later->setEnabled(index + 1 < order.size());

        // The key holds what the texts depend on apart from the page number, which is fixed for a
        // tile. It has at least the sign in it, so it never equals a new tile's empty `namedFor`,
        // and the texts are set on the first pass. Anything else that comes to affect the texts
        // must join the key.
        const std::string key = language + (isSelected ? "+" : "-");
        if (tile->namedFor != key) {
            const std::string page = std::to_string(number);
            tile->button->setAccessibleName(text("Page " + page + (isSelected ? ", selected" : "")));
            tile->label->setText(text("Page " + page));
            tile->earlier->setAccessibleName(text("Move page " + page + " earlier"));
            tile->later->setAccessibleName(text("Move page " + page + " later"));
            tile->namedFor = key;
        }
    }

    if (m_tiles.layOut(order)) {
        // Tab follows the pages as they are shown.
        QWidget* previous = m_none;
        for (const auto number : order) {
            Tile* tile = m_tiles.find(number);
            for (QWidget* next : {static_cast<QWidget*>(tile->button), static_cast<QWidget*>(tile->earlier),
                     static_cast<QWidget*>(tile->later)}) {
                // Each call links one widget to the one before it, so the chain runs from the None
                // button to the first thumbnail, its two arrows, the next thumbnail and so on.
                // Skipping the update of `previous` would break the chain.
                setTabOrder(previous, next);
                previous = next;
            }
        }
    }
}
