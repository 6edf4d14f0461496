#include "Workspace/InputsCard.h"

#include "Common/InterfaceText.h"
#include "Common/UserDefaults.h"
#include "Components/ElidedLabel.h"
#include "Components/Eyebrow.h"
#include "Components/Palette.h"
#include "Components/ViewStyle.h"
#include "Model/AppModel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Quillet;

namespace {

// The dashed area shown while no file is chosen.
class DropZone : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The accent is resolved at every paint, so it follows the current palette. A pen of width 1
    // is centred on its path, hence the inset of 0.5: in a widget 200 wide the path runs from 0.5
    // to 199.5 and the line covers the outermost pixels without being cut off.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor accent = Palette::accent().resolved(palette());
        // The line lies inside the edge.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(bounds, 10, 10);
        QColor fill = accent;
        fill.setAlphaF(0.025f);
        painter.fillPath(shape, fill);
        QColor line = accent;
        line.setAlphaF(0.22f);
        // Flat caps keep dashes and gaps equal at 5 pixels each; square or round caps would
        // lengthen every dash by the pen width and shorten the gaps.
        QPen pen(line, 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Dash lengths are in units of the pen width.
        pen.setDashPattern({5, 5});
        pen.setDashOffset(0);
        painter.setPen(pen);
        painter.drawPath(shape);
    }
};

QString positionText(std::size_t index)
{
    return QString::asprintf("%02lld", static_cast<long long>(index) + 1);
}

QString fileName(const std::filesystem::path& path)
{
    return QString::fromStdString(path.filename().string());
}

} // namespace

// One input: position, icon, name, and its buttons. Identified by its position in the inputs.
class InputsCard::Row : public QWidget
{
public:
    // Builds the row without content; `syncRows()` fills in the texts, icons and button states.
    // The name alone has a stretch factor, so it takes the spare width and the buttons stay at the
    // right edge.
    Row(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("files.row"));
        // With the divider below it, a row takes its full height.
        setFixedHeight(rowHeight - 1);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 11, 0, 11);
        layout->setSpacing(10);
        position = new QLabel(this);
        position->setObjectName(QStringLiteral("files.position"));
        position->setTextFormat(Qt::PlainText);
        position->setFont(ViewStyle::monospacedFont(10));
        position->setFixedWidth(24);
        ViewStyle::useSecondaryColour(position);
        icon = new QLabel(this);
        icon->setFixedSize(12, 12);
        name = new ElidedLabel(this);
        name->setObjectName(QStringLiteral("files.name"));
        name->setFont(ViewStyle::pixelFont(font(), 12));
        up = ViewStyle::rowButton("files.up", this);
        down = ViewStyle::rowButton("files.down", this);
        remove = ViewStyle::rowButton("files.remove", this);
        layout->addWidget(position);
        layout->addWidget(icon);
        layout->addWidget(name, 1);
        layout->addSpacing(3);
        layout->addWidget(up);
        layout->addWidget(down);
        layout->addWidget(remove);
    }

    // Rewritten at every `syncRows()`. The button handlers read it at the click, so they act on
    // the row's present position and not on the one it was made for.
    std::size_t index = 0;
    // What the accessible names were last made from, so an unchanged row is not translated again.
    QString namedFor;
    std::string namedIn;
    QLabel* position;
    QLabel* icon;
    ElidedLabel* name;
    QToolButton* up;
    QToolButton* down;
    QToolButton* remove;
};

// Everything visible is placed inside `m_content`, so disabling that one widget blocks all the
// buttons. It is the parent of later members and must stay declared before them. `m_rowsLayout`
// starts as null because the widget it belongs to is made further down, and it must be set before
// the closing `sync()`.
InputsCard::InputsCard(AppModel& model, const WorkflowDefinition& workflow, QWidget* parent)
    : Card(parent)
    , m_model(model)
    , m_workflow(workflow)
    , m_content(new QWidget(this))
    , m_heading(new Eyebrow("01 · Your files", interfaceTranslator(model.defaults()), m_content))
    , m_sourceFolder(new QPushButton(m_content))
    , m_count(new QLabel(m_content))
    , m_add(new QPushButton(m_content))
    , m_dropZone(new DropZone(m_content))
    , m_dropTitle(new QLabel(m_dropZone))
    , m_dropDetail(new QLabel(m_dropZone))
    , m_choose(new QPushButton(m_dropZone))
    , m_list(new QScrollArea(m_content))
    , m_rowsLayout(nullptr)
    , m_orderHint(new QLabel(m_content))
{
    setObjectName(QStringLiteral("files.card"));
    // The card itself takes drops, not the drop zone, so files can also be dropped while the list
    // is showing. Only `m_content` is disabled during a run, so drops can still arrive then;
    // `takeDrop()` deals with them.
    setAcceptDrops(true);
    contentLayout()->addWidget(m_content);

    auto* stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(m_heading);
    header->addStretch(1);
    m_sourceFolder->setObjectName(QStringLiteral("files.sourceFolder"));
    connect(m_sourceFolder, &QPushButton::clicked, this, [this] { m_model.chooseSourceFolder(); });
    header->addWidget(m_sourceFolder);
    m_count->setObjectName(QStringLiteral("files.count"));
    m_count->setTextFormat(Qt::PlainText);
    m_count->setFont(ViewStyle::pixelFont(font(), 11));
    header->addWidget(m_count);
    m_add->setObjectName(QStringLiteral("files.add"));
    connect(m_add, &QPushButton::clicked, this, [this] { m_model.chooseFiles(); });
    header->addWidget(m_add);
    stack->addLayout(header);

    m_dropZone->setObjectName(QStringLiteral("files.dropZone"));
    auto* zone = new QVBoxLayout(m_dropZone);
    zone->setContentsMargins(16, 30, 16, 30);
    zone->setSpacing(13);
    auto* symbol
        = ViewStyle::symbolLabel("square.and.arrow.down", Palette::accent().resolved(palette()), 29, m_dropZone);
    symbol->setObjectName(QStringLiteral("files.dropSymbol"));
    zone->addWidget(symbol, 0, Qt::AlignHCenter);
    m_dropTitle->setObjectName(QStringLiteral("files.dropTitle"));
    m_dropTitle->setTextFormat(Qt::PlainText);
    m_dropTitle->setFont(ViewStyle::pixelFont(font(), 16, QFont::Medium));
    m_dropTitle->setAlignment(Qt::AlignHCenter);
    zone->addWidget(m_dropTitle);
    m_dropDetail->setObjectName(QStringLiteral("files.accepted"));
    m_dropDetail->setTextFormat(Qt::PlainText);
    m_dropDetail->setFont(ViewStyle::pixelFont(font(), 11));
    m_dropDetail->setAlignment(Qt::AlignHCenter);
    m_dropDetail->setWordWrap(true);
    zone->addWidget(m_dropDetail);
    m_choose->setObjectName(QStringLiteral("files.choose"));
    m_choose->setMinimumHeight(30);
    connect(m_choose, &QPushButton::clicked, this, [this] { m_model.chooseFiles(); });
    zone->addWidget(m_choose, 0, Qt::AlignHCenter);
    stack->addWidget(m_dropZone);

    m_list->setObjectName(QStringLiteral("files.list"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* rows = new QWidget(m_list);
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    // Stays the last item and takes the spare height, which keeps the rows at the top.
    // `syncRows()` relies on it when it inserts at `count() - 1`.
    m_rowsLayout->addStretch(1);
    m_list->setWidget(rows);
    // The card's own background shows through.
    rows->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    stack->addWidget(m_list);

    m_orderHint->setObjectName(QStringLiteral("files.orderHint"));
    m_orderHint->setTextFormat(Qt::PlainText);
    m_orderHint->setFont(ViewStyle::pixelFont(font(), 11));
    m_orderHint->setWordWrap(true);
    stack->addWidget(m_orderHint);

    sync();
}

QString InputsCard::text(std::string_view english) const
{
    return interfaceText(m_model.defaults(), english);
}

// Decides whether the arrows and the hint about the order appear. The listed tasks always have an
// order; for the others it counts only while the model has a recipe.
bool InputsCard::orderMatters() const
{
    switch (m_workflow.id) {
    case WorkflowID::mergePDF:
    case WorkflowID::imagesToPDF:
    case WorkflowID::contactSheet:
    case WorkflowID::mergeAudio:
    case WorkflowID::textDiff:
        return true;
    default:
        return m_model.recipe().has_value();
    }
}

// A recipe lifts the limit of one file here, so the button then reads "Add files" even for a task
// that takes a single input.
bool InputsCard::singleFile() const
{
    return m_workflow.maximumInputs() == 1 && !m_model.recipe();
}

bool InputsCard::folderSource() const
{
    return m_workflow.id == WorkflowID::organizeFiles || m_workflow.category == WorkflowCategory::images;
}

// Grows by one row height per input up to the maximum, where scrolling begins. No inputs give 0.
// The minimum is taken as `std::size_t`, so the conversion to int only sees a value within the
// cap.
int InputsCard::listHeight(std::size_t count) noexcept
{
    return static_cast<int>(std::min<std::size_t>(rowHeight * count, maximumListHeight));
}

// Sets every text and visibility from the model each time, so it can be called after any change
// and repeated without harm. The drop zone and the list are opposites: exactly one of them is set
// visible.
void InputsCard::sync()
{
    const auto& inputs = m_model.inputs();
    const bool empty = inputs.empty();
    m_content->setEnabled(!m_model.isRunning());

    m_heading->refresh();
    m_sourceFolder->setVisible(folderSource());
    m_sourceFolder->setText(text("Choose source folder…"));
    m_sourceFolder->setAccessibleName(m_sourceFolder->text());
    m_count->setVisible(!empty);
    m_add->setVisible(!empty);
    // The number is part of the English text handed over for translation, for example "3
    // selected".
    m_count->setText(text(std::to_string(inputs.size()) + " selected"));
    ViewStyle::useSecondaryColour(m_count);
    m_add->setText(text(singleFile() ? "Change file" : "Add files"));
    m_add->setAccessibleName(m_add->text());

    m_dropZone->setVisible(empty);
    m_dropTitle->setText(
        text(m_workflow.id == WorkflowID::folderSizes ? "Choose a folder to measure" : "Drop your files here"));
    // Joins the extensions in capitals: "pdf" and "png" give "PDF · PNG". A task that lists none
    // gets the general sentence instead.
    std::string accepted;
    for (const auto& extension : m_workflow.acceptedExtensions) {
        if (!accepted.empty())
            accepted += " · ";
        accepted += QString::fromStdString(extension).toUpper().toStdString();
    }
    m_dropDetail->setText(text(accepted.empty() ? "Any regular files · up to 300 at a time" : accepted));
    ViewStyle::useSecondaryColour(m_dropDetail);
    m_choose->setText(text("Choose files…"));
    m_choose->setAccessibleName(m_choose->text());

    m_list->setVisible(!empty);
    m_list->setFixedHeight(listHeight(inputs.size()));
    m_orderHint->setVisible(!empty && orderMatters());
    m_orderHint->setText(text("Files will be processed in this order. Use the arrows to rearrange them."));
    ViewStyle::useSecondaryColour(m_orderHint);

    syncRows();
}

// Brings the number of rows in line with the inputs, then rewrites each row's content by position.
// Rows are not tied to files, so after a move the same rows simply show other names.
void InputsCard::syncRows()
{
    const auto& inputs = m_model.inputs();
    const bool ordered = orderMatters();
    auto* rowsParent = m_list->widget();

    // Surplus rows go from the end, whichever input was removed. If the first of three files goes,
    // the third row is deleted and the other two take over the remaining names. There is one
    // divider fewer than rows, so the last remaining row has none to delete with it.
    while (m_rows.size() > inputs.size()) {
        delete m_rows.back();
        m_rows.pop_back();
        if (!m_dividers.empty()) {
            delete m_dividers.back();
            m_dividers.pop_back();
        }
    }
    while (m_rows.size() < inputs.size()) {
        // A divider goes before every row except the first, so three rows lie as row, line, row,
        // line, row, and then the stretch.
        if (!m_rows.empty()) {
            auto* line = ViewStyle::divider(rowsParent);
            m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, line);
            m_dividers.push_back(line);
        }
        auto* row = new Row(rowsParent);
        row->index = m_rows.size();
        // The lambda captures the row and not its index, since the index may have changed by the
        // time of the click. The second argument is the direction: -1 for up, 1 for down.
        connect(row->up, &QToolButton::clicked, this, [this, row] { m_model.moveInput(qint64(row->index), -1); });
        connect(row->down, &QToolButton::clicked, this, [this, row] { m_model.moveInput(qint64(row->index), 1); });
        connect(row->remove, &QToolButton::clicked, this, [this, row] { m_model.removeInput(qint64(row->index)); });
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
        m_rows.push_back(row);
    }

    const QColor secondary = Palette::secondaryForeground(palette());
    const QColor tint = Palette::category(m_workflow.category).resolved(palette());
    const char* symbol
        = m_workflow.category == WorkflowCategory::images || m_workflow.id == WorkflowID::imagesToPDF ? "photo" : "doc";
    const std::string language(interfaceLanguage(m_model.defaults()));
    for (std::size_t index = 0; index < inputs.size(); ++index) {
        Row* row = m_rows[index];
        const QString name = fileName(inputs[index]);
        row->index = index;
        row->position->setText(positionText(index));
        // Drawn once per row; the symbol and the category behind its tint depend on the workflow,
        // not on the file, so a row can keep its icon when its name changes.
        if (row->icon->pixmap().isNull())
            row->icon->setPixmap(ViewStyle::symbolPixmap(symbol, tint, 12, row->devicePixelRatioF()));
        row->name->setFullText(name);
        row->up->setVisible(ordered);
        row->down->setVisible(ordered);
        // The first row cannot go up and the last cannot go down; a single row has both arrows
        // disabled.
        row->up->setEnabled(index > 0);
        row->down->setEnabled(index + 1 < inputs.size());
        // The file name is part of each accessible name, so both a new file in this position and a
        // new language make them out of date.
        if (row->namedFor != name || row->namedIn != language) {
            row->up->setAccessibleName(text("Move " + name.toStdString() + " up"));
            row->down->setAccessibleName(text("Move " + name.toStdString() + " down"));
            row->remove->setAccessibleName(text("Remove " + name.toStdString()));
            row->namedFor = name;
            row->namedIn = language;
        }
        // The three icons are set together, so the first one stands for all of them.
        if (row->up->icon().isNull()) {
            row->up->setIcon(ViewStyle::symbolIcon("chevron.up", secondary, 10));
            row->down->setIcon(ViewStyle::symbolIcon("chevron.down", secondary, 10));
            row->remove->setIcon(ViewStyle::symbolIcon("xmark", secondary, 10));
        }
    }
}

// Accepts null data and answers false for it. The content of the URLs is not examined here, only
// that there is at least one.
bool InputsCard::carriesLocations(const QMimeData* data)
{
    return data && data->hasUrls() && !data->urls().isEmpty();
}

// The URLs go to the model in every case; the result only decides how the drop is answered. An
// empty list or a running job gives false.
bool InputsCard::takeDrop(const QList<QUrl>& urls)
{
    m_model.addFiles(urls);
    return !urls.isEmpty() && !m_model.isRunning();
}

void InputsCard::dragEnterEvent(QDragEnterEvent* event)
{
    // No highlight: accepting is all the feedback a drag gets.
    if (carriesLocations(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Uses the same test as entering, so the answer stays the same while the pointer moves over the
// card.
void InputsCard::dragMoveEvent(QDragMoveEvent* event)
{
    if (carriesLocations(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Missing data becomes an empty list and is refused like one.
void InputsCard::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData() ? event->mimeData()->urls() : QList<QUrl>();
    if (takeDrop(urls)) {
        event->acceptProposedAction();
    } else {
        // Reports to the drag's source that nothing was taken, so a source that offered a move
        // does not treat its files as moved.
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
}
