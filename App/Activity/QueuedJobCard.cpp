#include "Activity/QueuedJobCard.h"

#include "Common/InterfaceText.h"
#include "Common/TextConversion.h"
#include "Common/UserDefaults.h"
#include "Components/Palette.h"
#include "Components/ViewStyle.h"
#include "Components/WorkflowIcon.h"
#include "Model/AppModel.h"

#include "Catalog/Catalog.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

using namespace Quillet;

namespace { } // namespace

// The layout is given m_results as its parent, so m_results must stay declared before
// m_resultsLayout in the class: members are initialised in declaration order.
QueuedJobCard::QueuedJobCard(AppModel& model, const StoredJob& job, QWidget* parent)
    : Card(parent)
    , m_model(model)
    , m_job(job)
    , m_title(ViewStyle::plainLabel(QStringLiteral("job.title"), this))
    , m_state(ViewStyle::plainLabel(QStringLiteral("job.state"), this))
    , m_reveal(new QPushButton(this))
    , m_summary(ViewStyle::plainLabel(QStringLiteral("job.summary"), this))
    , m_progress(new QProgressBar(this))
    , m_progressMessage(ViewStyle::plainLabel(QStringLiteral("job.progressMessage"), this))
    , m_cancel(new QPushButton(this))
    , m_retry(new QPushButton(this))
    , m_resultsToggle(new QToolButton(this))
    , m_results(new QWidget(this))
    , m_resultsLayout(new QVBoxLayout(m_results))
    , m_date(ViewStyle::plainLabel(QStringLiteral("job.date"), this))
{
    // Set once from the identifier, which is why setJob() accepts only an entry with the same one.
    setObjectName(QStringLiteral("job.") + QString::fromStdString(job.id.uppercaseString()));
    const QFont base = font();

    auto* layout = contentLayout();
    layout->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    // The icon is chosen here and sync() never touches it, so it relies on an entry keeping its
    // workflow for life.
    titleRow->addWidget(new WorkflowIcon(WorkflowCatalog::definition(job.workflowID), 46, this), 0, Qt::AlignVCenter);
    auto* titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(5);
    m_title->setFont(ViewStyle::pixelFont(base, 13, QFont::DemiBold));
    m_state->setFont(ViewStyle::pixelFont(base, 10));
    titleColumn->addWidget(m_title);
    titleColumn->addWidget(m_state);
    titleRow->addLayout(titleColumn);
    titleRow->addStretch(1);
    m_reveal->setObjectName(QStringLiteral("job.reveal"));
    titleRow->addWidget(m_reveal, 0, Qt::AlignVCenter);
    layout->addLayout(titleRow);

    m_summary->setFont(ViewStyle::pixelFont(base, 12));
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);

    m_progress->setObjectName(QStringLiteral("job.progress"));
    // The same step count must go to progressValue() in syncProgress(), or the bar would fill to
    // the wrong point.
    m_progress->setRange(0, ViewStyle::progressSteps);
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);
    m_progressMessage->setFont(ViewStyle::pixelFont(base, 10));
    m_progressMessage->setWordWrap(true);
    layout->addWidget(m_progressMessage);

    m_cancel->setObjectName(QStringLiteral("job.cancel"));
    m_retry->setObjectName(QStringLiteral("job.retry"));
    layout->addWidget(m_cancel, 0, Qt::AlignLeft);
    layout->addWidget(m_retry, 0, Qt::AlignLeft);

    m_resultsToggle->setObjectName(QStringLiteral("job.results"));
    // The closed state is spelled out here, with arrow and list to match, because toggled fires
    // only when the state changes and so would not set them at the start.
    m_resultsToggle->setCheckable(true);
    m_resultsToggle->setChecked(false);
    m_resultsToggle->setAutoRaise(true);
    m_resultsToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_resultsToggle->setArrowType(Qt::RightArrow);
    layout->addWidget(m_resultsToggle, 0, Qt::AlignLeft);
    m_results->setObjectName(QStringLiteral("job.resultList"));
    m_resultsLayout->setContentsMargins(0, 0, 0, 0);
    m_resultsLayout->setSpacing(0);
    m_results->setVisible(false);
    layout->addWidget(m_results);

    m_date->setFont(ViewStyle::pixelFont(base, 9));
    layout->addWidget(m_date);

    connect(m_reveal, &QPushButton::clicked, this, [this] {
        // The local copy stays valid even if the call replaces m_job or deletes this card.
        const StoredJob job = m_job;
        m_model.reveal(job);
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancel(m_job.id); });
    connect(m_retry, &QPushButton::clicked, this, &QueuedJobCard::retry);
    connect(m_resultsToggle, &QToolButton::toggled, this, [this](bool open) {
        m_resultsToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_results->setVisible(open);
    });

    // Progress refreshes only the bar and message. A change of active job or of the defaults runs
    // the full sync(), since either can alter what is visible or the language of the texts.
    connect(&m_model, &AppModel::progressChanged, this, &QueuedJobCard::syncProgress);
    connect(&m_model, &AppModel::activeJobIDChanged, this, &QueuedJobCard::sync);
    connect(&m_model.defaults(), &UserDefaults::changed, this, &QueuedJobCard::sync);
    sync();
}

void QueuedJobCard::setJob(const StoredJob& job)
{
    // An equal entry costs nothing, so the owner can hand over entries freely after a journal
    // change.
    if (job == m_job)
        return;
    m_job = job;
    sync();
}

// Returns literals, so the view never dangles. The words are English keys that callers pass
// through interfaceText(); the final return covers a value outside the enumeration.
std::string_view QueuedJobCard::stateWord(JobState state)
{
    switch (state) {
    case JobState::queued:
        return "Queued";
    case JobState::running:
        return "Running";
    case JobState::succeeded:
        return "Succeeded";
    case JobState::partiallySucceeded:
        return "Partially succeeded";
    case JobState::failed:
        return "Failed";
    case JobState::canceled:
        return "Canceled";
    case JobState::interrupted:
        return "Interrupted";
    }
    return "Queued";
}

// The day is taken in the local time zone, because fromMSecsSinceEpoch() yields local time: 23:30
// UTC shows as the next day on a machine two hours ahead.
QString QueuedJobCard::shownDate(const UserDefaults& defaults, Date date)
{
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    const QLocale locale(qText(interfaceLanguage(defaults)));
    return locale.toString(QDateTime::fromMSecsSinceEpoch(milliseconds).date(), QLocale::ShortFormat);
}

bool QueuedJobCard::showsProgress() const
{
    // The model's progress belongs to the active job only; any other entry still marked running would
    // show someone else's numbers.
    return m_job.state == JobState::running && m_model.activeJobID() == m_job.id;
}

// applyColours() comes last because it depends on the state and must also reach rows that
// syncResults() has just created.
void QueuedJobCard::sync()
{
    const UserDefaults& defaults = m_model.defaults();
    const auto text = [&](std::string_view english) { return interfaceText(defaults, english); };

    // A recipe's name is translated like the workspace translates it: built-in recipes have Spanish names.
    const QString title = text(
        m_job.recipe ? std::string_view(m_job.recipe->name) : WorkflowCatalog::definition(m_job.workflowID).title);
    m_title->setText(title);
    m_state->setText(text(stateWord(m_job.state)));
    setAccessibleName(title);

    // Without an output directory name there is no folder to show, so the button is hidden.
    m_reveal->setVisible(m_job.outputDirectoryName.has_value());
    m_reveal->setText(text("Show in folder"));
    m_reveal->setAccessibleName(m_reveal->text());

    m_summary->setText(text(m_job.summary));

    syncProgress();
    m_progress->setAccessibleName(text("Progress"));

    m_cancel->setVisible(m_job.state == JobState::queued || m_job.state == JobState::running);
    m_cancel->setText(text("Cancel"));
    m_cancel->setAccessibleName(m_cancel->text());

    // canRetry() decides whether the button appears and the state only picks its wording; both
    // labels lead to the same retry().
    m_retry->setVisible(m_job.canRetry());
    m_retry->setText(text(m_job.state == JobState::partiallySucceeded ? "Review failed files" : "Retry safely"));
    m_retry->setAccessibleName(m_retry->text());

    syncResults();

    m_date->setText(shownDate(defaults, m_job.createdAt));
    applyColours();
}

// When hidden, the bar keeps its old value and message. That does no harm, as both are overwritten
// in the same call that shows them again.
void QueuedJobCard::syncProgress()
{
    const bool progressShown = showsProgress();
    m_progress->setVisible(progressShown);
    m_progressMessage->setVisible(progressShown);
    if (!progressShown)
        return;
    const auto& progress = m_model.progress();
    m_progress->setValue(ViewStyle::progressValue(progress.fraction, ViewStyle::progressSteps));
    m_progressMessage->setText(interfaceText(m_model.defaults(), progress.message));
}

void QueuedJobCard::syncResults()
{
    const UserDefaults& defaults = m_model.defaults();
    m_resultsToggle->setVisible(!m_job.items.empty());
    // The list needs both items and an open toggle. Reading the toggle here keeps an opened list
    // open across updates.
    m_results->setVisible(!m_job.items.empty() && m_resultsToggle->isChecked());
    // The count is part of the phrase handed to interfaceText(), for example "3 file results" for
    // three items.
    m_resultsToggle->setText(
        interfaceText(defaults, std::to_string(m_job.items.size()) + std::string(" file results")));
    m_resultsToggle->setAccessibleName(m_resultsToggle->text());

    // Items only change when a run ends, so the rows are rebuilt then and merely re-translated otherwise.
    if (m_job.items != m_shownItems) {
        // The symbol's parent is the row widget, so deleting it also removes the row's labels and
        // takes the row out of the layout. The stored pointers dangle afterwards, hence the
        // clear().
        for (const auto& row : m_resultRows)
            delete row.symbol->parentWidget();
        m_resultRows.clear();
        const QFont caption = ViewStyle::pixelFont(font(), 10);
        for (const auto& item : m_job.items) {
            auto* row = new QWidget(m_results);
            row->setObjectName(QStringLiteral("job.result.") + QString::number(item.id));
            auto* rowLayout = new QVBoxLayout(row);
            rowLayout->setContentsMargins(0, 4, 0, 4);
            rowLayout->setSpacing(2);
            auto* nameRow = new QHBoxLayout;
            nameRow->setSpacing(5);
            auto* symbol = new QLabel(row);
            symbol->setObjectName(QStringLiteral("job.result.symbol"));
            auto* name = ViewStyle::plainLabel(QStringLiteral("job.result.name"), row);
            name->setFont(caption);
            name->setText(QString::fromStdString(item.name));
            nameRow->addWidget(symbol);
            nameRow->addWidget(name, 1);
            rowLayout->addLayout(nameRow);
            auto* message = ViewStyle::plainLabel(QStringLiteral("job.result.message"), row);
            message->setFont(caption);
            message->setWordWrap(true);
            rowLayout->addWidget(message);
            m_resultsLayout->addWidget(row);
            m_resultRows.push_back({symbol, name, message});
        }
        // Must be set before painting, which looks up each row's state in m_shownItems by index.
        // Rows and shown items always have the same length and order.
        m_shownItems = m_job.items;
        paintResultSymbols();
    }
    // Runs on every sync so that a language change reaches existing rows. The file name is left
    // out because it is not translated.
    for (std::size_t index = 0; index < m_resultRows.size(); ++index) {
        const auto& item = m_shownItems[index];
        const auto& row = m_resultRows[index];
        row.message->setText(interfaceText(defaults, item.message));
        // Only two words are used, matching the two symbols: a canceled item, for instance, is
        // announced as "Failed".
        row.symbol->setAccessibleName(interfaceText(
            defaults, stateWord(item.state == JobState::succeeded ? JobState::succeeded : JobState::failed)));
    }
}

std::string_view QueuedJobCard::resultSymbol(JobState state)
{
    return state == JobState::succeeded ? "checkmark.circle" : "exclamationmark.circle";
}

// The colour and pixel ratio are baked into each pixmap, so the symbols have to be drawn again
// when the palette changes. The edge equals the height of the caption font, which keeps symbol and
// name the same size.
void QueuedJobCard::paintResultSymbols()
{
    const int edge = QFontMetrics(ViewStyle::pixelFont(font(), 10)).height();
    const QColor colour = palette().color(QPalette::WindowText);
    for (std::size_t index = 0; index < m_resultRows.size(); ++index)
        m_resultRows[index].symbol->setPixmap(ViewStyle::symbolPixmap(resultSymbol(m_shownItems[index].state), colour,
            edge, devicePixelRatioF(), ViewStyle::PixelRounding::nearest));
}

// The labels receive fixed colours computed from the card's palette, so they do not follow a new
// palette until this runs again.
void QueuedJobCard::applyColours()
{
    const QPalette& own = palette();
    const QColor secondary = Palette::secondaryForeground(own);
    ViewStyle::useTextColour(m_state, m_job.state == JobState::succeeded ? Palette::green().resolved(own) : secondary);
    ViewStyle::useTextColour(m_summary, secondary);
    ViewStyle::useTextColour(m_progressMessage, secondary);
    ViewStyle::useTextColour(m_date, Palette::foreground(own, ViewStyle::tertiaryOpacity));
    for (const auto& row : m_resultRows)
        ViewStyle::useTextColour(row.message, secondary);
}

// Symbols need their own repaint here because sync() draws them only when rows are rebuilt.
void QueuedJobCard::changeEvent(QEvent* event)
{
    Card::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColours();
        paintResultSymbols();
    }
}

void QueuedJobCard::retry()
{
    // A copy: retrying rebuilds the cards, this one included.
    const StoredJob job = m_job;
    m_model.retry(job);
}
