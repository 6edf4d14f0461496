#include "Workspace/FilePlanView.h"

#include "Common/InterfaceText.h"
#include "Common/TextConversion.h"
#include "Common/UserDefaults.h"
#include "Components/Palette.h"
#include "Components/ViewStyle.h"
#include "Model/AppModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The failure line's colour, the workspace's error orange.
const QColor failureOrange(230, 126, 34);

// Pixel size shared by the rows, the failure line and the toggle.
constexpr double captionSize = 10;

} // namespace

// One planned copy: the original's name, and below it the copy's name, which can be selected and copied.
class FilePlanView::Row : public QWidget
{
public:
    // Builds the row without content; `syncRows()` fills in the names and the symbol. Until then
    // the symbol label has a null pixmap, which is the mark that it still has to be drawn.
    explicit Row(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("plan.row"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(3);
        original = ViewStyle::plainLabel(QStringLiteral("plan.original"), this);
        original->setFont(ViewStyle::pixelFont(font(), captionSize));
        layout->addWidget(original);
        auto* outputRow = new QHBoxLayout;
        outputRow->setSpacing(5);
        symbol = new QLabel(this);
        // Top alignment keeps the symbol beside the first line if the output label becomes taller
        // than it.
        outputRow->addWidget(symbol, 0, Qt::AlignTop);
        output = ViewStyle::plainLabel(QStringLiteral("plan.output"), this);
        output->setFont(ViewStyle::pixelFont(font(), captionSize));
        output->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        outputRow->addWidget(output, 1);
        layout->addLayout(outputRow);
    }

    QLabel* original;
    QLabel* symbol;
    QLabel* output;
};

// Some initialisers use an earlier member as parent (`m_loading` for its text, `m_list` for the
// rows' widget, that widget for its layout), so the class must go on declaring parents before
// their children.
FilePlanView::FilePlanView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_title(ViewStyle::plainLabel(QStringLiteral("plan.title"), this))
    , m_loading(new QWidget(this))
    , m_loadingText(ViewStyle::plainLabel(QStringLiteral("plan.loadingText"), m_loading))
    , m_error(ViewStyle::plainLabel(QStringLiteral("plan.error"), this))
    , m_list(new QScrollArea(this))
    , m_rowsWidget(new QWidget(m_list))
    , m_rowsLayout(new QVBoxLayout(m_rowsWidget))
    , m_reviewed(new QCheckBox(this))
{
    setObjectName(QStringLiteral("plan.review"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    stack->addWidget(ViewStyle::divider(this));

    m_title->setFont(ViewStyle::pixelFont(font(), 13, QFont::DemiBold));
    stack->addWidget(m_title);

    m_loading->setObjectName(QStringLiteral("plan.loading"));
    auto* loadingRow = new QHBoxLayout(m_loading);
    loadingRow->setContentsMargins(0, 0, 0, 0);
    loadingRow->setSpacing(8);
    auto* spinner = new QProgressBar(m_loading);
    // No range: the platform's busy indicator.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    loadingRow->addWidget(spinner);
    loadingRow->addWidget(m_loadingText, 1);
    stack->addWidget(m_loading);

    m_error->setFont(ViewStyle::pixelFont(font(), captionSize));
    m_error->setWordWrap(true);
    ViewStyle::useColour(m_error, failureOrange);
    stack->addWidget(m_error);

    m_list->setObjectName(QStringLiteral("plan.list"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(10);
    m_rowsLayout->addStretch(1);
    m_list->setWidget(m_rowsWidget);
    // The card shows through.
    m_rowsWidget->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    stack->addWidget(m_list);

    m_reviewed->setObjectName(QStringLiteral("files.reviewed"));
    m_reviewed->setFont(ViewStyle::pixelFont(font(), captionSize));
    connect(m_reviewed, &QCheckBox::toggled, this, [this](bool on) { m_model.setPlanReviewed(on); });
    stack->addWidget(m_reviewed);

    // The braced list compiles only because both signals have the same member pointer type; one
    // with other parameters needs its own `connect`.
    for (auto signal : {&AppModel::filePlanChanged, &AppModel::previewStateChanged})
        connect(&model, signal, this, &FilePlanView::sync);
    // Every text is looked up through the defaults, so a change there has to write the texts
    // again.
    connect(&model.defaults(), &UserDefaults::changed, this, &FilePlanView::sync);

    sync();
}

QString FilePlanView::text(std::string_view english) const
{
    return interfaceText(m_model.defaults(), english);
}

std::string FilePlanView::reviewedLabel(std::size_t count)
{
    return "I reviewed the names and folders for all " + std::to_string(count) + " copies";
}

void FilePlanView::sync()
{
    ViewStyle::setTextIfChanged(m_title, text("Review every copy"));

    const auto& plan = m_model.filePlan();
    // Each edit plans again, and typing should not make the screen jump: while a new plan is made, the last one
    // stays in its place, greyed, with the confirmation unchecked and unavailable, until the new one replaces it.
    const bool replanning = m_model.previewLoading() && m_shownRows > 0;
    m_loading->setVisible(m_model.previewLoading() && !replanning);
    ViewStyle::setTextIfChanged(m_loadingText, text("Preparing the plan…"));

    const auto& failure = m_model.previewError();
    m_error->setVisible(failure.has_value());
    if (failure)
        ViewStyle::setTextIfChanged(m_error, interfaceText(m_model.defaults(), *failure));

    m_list->setEnabled(!replanning);
    m_reviewed->setEnabled(!replanning);
    if (replanning) {
        const QSignalBlocker blocker(m_reviewed);
        m_reviewed->setChecked(false);
        return;
    }
    syncRows();

    m_reviewed->setVisible(!plan.empty());
    const QSignalBlocker blocker(m_reviewed);
    m_reviewed->setChecked(m_model.planReviewed());
    const QString label = text(reviewedLabel(plan.size()));
    if (m_reviewed->accessibleName() != label) {
        m_reviewed->setText(ViewStyle::literalText(label));
        m_reviewed->setAccessibleName(label);
    }
}

void FilePlanView::syncRows()
{
    const auto& plan = m_model.filePlan();
    while (m_rows.size() < plan.size()) {
        auto* row = new Row(m_rowsWidget);
        // Before the stretch that keeps a short list at the top.
        m_rowsLayout->insertWidget(static_cast<int>(m_rows.size()), row);
        m_rows.push_back(row);
    }
    const QColor secondary = Palette::secondaryForeground(palette());
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        Row* row = m_rows[index];
        const bool used = index < plan.size();
        row->setVisible(used);
        if (!used)
            continue;
        // Names are shown exactly as the plan gives them.
        ViewStyle::setTextIfChanged(row->original, qText(plan[index].originalName));
        ViewStyle::setTextIfChanged(row->output, qText(plan[index].outputName));
        ViewStyle::useSecondaryColour(row->original);
        if (row->symbol->pixmap().isNull())
            row->symbol->setPixmap(
                ViewStyle::symbolPixmap("arrow.turn.down.right", secondary, 10, devicePixelRatioF()));
    }
    m_shownRows = plan.size();
    // As tall as the rows, up to the cap; an empty plan leaves an empty list.
    m_rowsLayout->invalidate();
    const int rowsHeight = plan.empty() ? 0 : m_rowsLayout->sizeHint().height();
    m_list->setFixedHeight(std::min(maximumListHeight, rowsHeight));
}

void FilePlanView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The symbols are drawn in the palette's colours: made again once the new palette has arrived.
    ViewStyle::syncAfterPaletteChange(this, event, [this] {
        // Hidden rows are emptied too, or they would come back later with a symbol in the old
        // colour.
        for (Row* row : m_rows)
            row->symbol->setPixmap(QPixmap());
        sync();
    });
}
