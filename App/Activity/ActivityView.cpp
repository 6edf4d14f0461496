#include "Activity/ActivityView.h"

#include "Activity/QueuedJobCard.h"
#include "Common/InterfaceText.h"
#include "Common/UserDefaults.h"
#include "Components/Card.h"
#include "Components/Eyebrow.h"
#include "Components/KeyedRows.h"
#include "Components/Palette.h"
#include "Components/ViewStyle.h"
#include "Components/WorkflowIcon.h"
#include "Model/AppModel.h"

#include "Catalog/Catalog.h"
#include "Core/RawEnumeration.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cctype>

using namespace Quillet;

namespace {

// Inside the padding the content is at most 950 - 2 * 40 = 870 pixels wide.
constexpr int columnWidth = 950;
constexpr int screenPadding = 40;
constexpr int screenSpacing = 24;

QString uuidText(const UUID& id)
{
    return QString::fromStdString(id.uppercaseString());
}

} // namespace

// One record of the run history: task, state, summary, start date, the live progress while it runs and a way
// back to its result folder.
class ActivityView::HistoryCard : public Card
{
public:
    // Builds the widgets and sets only names, fonts and ranges; the wording, the date and the
    // visibility of the progress part and the buttons come from `sync`. `record` is copied, so the
    // card does not depend on the lifetime of the model's entry.
    HistoryCard(AppModel& model, const ActivityRecord& record, QWidget* parent)
        : Card(parent)
        , m_model(model)
        , m_record(record)
        , m_row(new QHBoxLayout)
        , m_title(ViewStyle::plainLabel(QStringLiteral("activity.record.title"), this))
        , m_state(ViewStyle::plainLabel(QStringLiteral("activity.record.state"), this))
        , m_summary(ViewStyle::plainLabel(QStringLiteral("activity.record.summary"), this))
        , m_date(ViewStyle::plainLabel(QStringLiteral("activity.record.date"), this))
        , m_progress(new QProgressBar(this))
        , m_progressMessage(ViewStyle::plainLabel(QStringLiteral("activity.record.progressMessage"), this))
        , m_cancel(new QPushButton(this))
        , m_reveal(new QPushButton(this))
    {
        setObjectName(QStringLiteral("activity.record.") + uuidText(record.id));
        const QFont base = font();
        m_row->setSpacing(16);
        m_icon = new WorkflowIcon(WorkflowCatalog::definition(record.workflowID), 46, this);
        m_row->addWidget(m_icon, 0, Qt::AlignTop);

        auto* column = new QVBoxLayout;
        column->setSpacing(7);
        auto* titleRow = new QHBoxLayout;
        m_title->setFont(ViewStyle::pixelFont(base, 13, QFont::DemiBold));
        m_state->setFont(ViewStyle::pixelFont(base, 10));
        titleRow->addWidget(m_title);
        titleRow->addWidget(m_state);
        titleRow->addStretch(1);
        column->addLayout(titleRow);
        m_summary->setFont(ViewStyle::pixelFont(base, 12));
        m_summary->setWordWrap(true);
        column->addWidget(m_summary);
        m_date->setFont(ViewStyle::pixelFont(base, 10));
        column->addWidget(m_date);
        m_progress->setObjectName(QStringLiteral("activity.record.progress"));
        m_progress->setRange(0, ViewStyle::progressSteps);
        m_progress->setTextVisible(false);
        column->addWidget(m_progress);
        auto* progressRow = new QHBoxLayout;
        m_progressMessage->setFont(ViewStyle::pixelFont(base, 10));
        m_progressMessage->setWordWrap(true);
        progressRow->addWidget(m_progressMessage, 1);
        m_cancel->setObjectName(QStringLiteral("activity.record.cancel"));
        progressRow->addWidget(m_cancel);
        column->addLayout(progressRow);
        m_row->addLayout(column, 1);

        m_reveal->setObjectName(QStringLiteral("activity.record.reveal"));
        m_row->addWidget(m_reveal, 0, Qt::AlignTop);
        contentLayout()->addLayout(m_row);

        // The call names no record, so this button may only be visible on the one that is running;
        // `sync` sees to that.
        connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancel(); });
        connect(m_reveal, &QPushButton::clicked, this, [this] {
            // A copy, because `m_record` is overwritten by `sync` and ends with the card. The
            // record given to the model thus stays valid whatever the call sets off.
            const ActivityRecord record = m_record;
            m_model.reveal(record);
        });
    }

    const ActivityRecord& record() const noexcept { return m_record; }

    void sync(const ActivityRecord& record)
    {
        // Has to come before `m_record` is overwritten below, as it compares the old workflow with
        // the new. The new icon takes the old one's place in the row before the old one is
        // deleted, so the position in the layout is kept.
        if (record.workflowID != m_record.workflowID) {
            auto* icon = new WorkflowIcon(WorkflowCatalog::definition(record.workflowID), 46, this);
            m_row->replaceWidget(m_icon, icon);
            delete m_icon;
            m_icon = icon;
        }
        m_record = record;
        const UserDefaults& defaults = m_model.defaults();
        const auto text = [&](std::string_view english) { return interfaceText(defaults, english); };

        // The English wording from the catalogue and the record is translated at this point and
        // not stored translated, so a language switch only needs another `sync`.
        m_title->setText(text(WorkflowCatalog::definition(m_record.workflowID).title));
        setAccessibleName(m_title->text());
        m_state->setText(text(historyStateWord(m_record.state)));
        m_summary->setText(text(m_record.summary));
        m_date->setText(QueuedJobCard::shownDate(defaults, m_record.startedAt));

        // Both conditions count: a record that says running while the model is idle gets neither
        // bar nor cancel button. The progress belongs to the model, not to the record, so it is
        // read only for a card that shows it.
        const bool progressShown = m_record.state == JobState::running && m_model.isRunning();
        m_progress->setVisible(progressShown);
        m_progressMessage->setVisible(progressShown);
        m_cancel->setVisible(progressShown);
        if (progressShown) {
            const auto& progress = m_model.progress();
            m_progress->setValue(ViewStyle::progressValue(progress.fraction, ViewStyle::progressSteps));
            m_progressMessage->setText(text(progress.message));
        }
        m_progress->setAccessibleName(text("Progress"));
        m_cancel->setText(text("Cancel"));
        m_cancel->setAccessibleName(m_cancel->text());

        // Without a bookmark there is no result folder to go back to, so the button is hidden.
        m_reveal->setVisible(m_record.outputBookmark.has_value());
        m_reveal->setText(text("Show in folder"));
        m_reveal->setAccessibleName(m_reveal->text());
        // Comes after `m_record` is replaced, because the colour of the state word depends on the
        // new state.
        applyColours();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        Card::changeEvent(event);
        // The labels hold colours already resolved from the palette, so a palette change has to
        // set them again; the texts stay as they are.
        if (event->type() == QEvent::PaletteChange)
            applyColours();
    }

private:
    void applyColours()
    {
        const QPalette& own = palette();
        const QColor secondary = Palette::secondaryForeground(own);
        ViewStyle::useTextColour(
            m_state, m_record.state == JobState::succeeded ? Palette::green().resolved(own) : secondary);
        ViewStyle::useTextColour(m_summary, secondary);
        ViewStyle::useTextColour(m_date, Palette::foreground(own, ViewStyle::tertiaryOpacity));
    }

    AppModel& m_model;
    ActivityRecord m_record;
    QHBoxLayout* m_row;
    WorkflowIcon* m_icon = nullptr;
    QLabel* m_title;
    QLabel* m_state;
    QLabel* m_summary;
    QLabel* m_date;
    QProgressBar* m_progress;
    QLabel* m_progressMessage;
    QPushButton* m_cancel;
    QPushButton* m_reveal;
};

// Some children are created with `m_notice`, `m_empty`, `m_jobs` or `m_history` as parent, so the
// class must declare these members before the ones that use them: initialisation follows the order
// of declaration. Widgets made here without a parent get one when they are added to a layout
// below.
ActivityView::ActivityView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_eyebrow(new Eyebrow("A little progress, every day", interfaceTranslator(model.defaults())))
    , m_title(ViewStyle::plainLabel(QStringLiteral("activity.title"), nullptr))
    , m_clear(new QPushButton)
    , m_subtitle(ViewStyle::plainLabel(QStringLiteral("activity.subtitle"), nullptr))
    , m_notice(new QWidget)
    , m_noticeSymbol(new QLabel(m_notice))
    , m_noticeText(ViewStyle::plainLabel(QStringLiteral("activity.notice.text"), m_notice))
    , m_empty(new QWidget)
    , m_emptySymbol(new QLabel(m_empty))
    , m_emptyTitle(ViewStyle::plainLabel(QStringLiteral("activity.empty.title"), m_empty))
    , m_emptyDescription(ViewStyle::plainLabel(QStringLiteral("activity.empty.description"), m_empty))
    , m_note(ViewStyle::plainLabel(QStringLiteral("activity.note"), nullptr))
    , m_jobs(new QWidget)
    , m_jobsLayout(new QVBoxLayout(m_jobs))
    , m_history(new QWidget)
    , m_historyLayout(new QVBoxLayout(m_history))
{
    setObjectName(QStringLiteral("activity"));
    const QFont base = font();

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("activity.scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("activity.frame"));
    auto* centring = new QHBoxLayout(frame);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(frame);
    column->setObjectName(QStringLiteral("activity.column"));
    column->setMaximumWidth(columnWidth);
    // Centres the column. It has the only stretch factor and so grows first, up to 950; in a frame
    // 1200 wide the remaining 250 is shared by the two sides, 125 each.
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    // The scroll area takes ownership of `frame`. Qt wants the widget's layout in place before
    // this call, otherwise the content would not appear.
    scroll->setWidget(frame);

    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(screenPadding, screenPadding, screenPadding, screenPadding);
    stack->setSpacing(screenSpacing);

    m_eyebrow->setObjectName(QStringLiteral("activity.eyebrow"));
    stack->addWidget(m_eyebrow);

    auto* titleRow = new QHBoxLayout;
    QFont titleFont = ViewStyle::pixelFont(base, 36, QFont::Medium);
    titleFont.setFamilies({QStringLiteral("serif")});
    titleFont.setStyleHint(QFont::Serif);
    m_title->setFont(titleFont);
    titleRow->addWidget(m_title, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    m_clear->setObjectName(QStringLiteral("activity.clear"));
    titleRow->addWidget(m_clear, 0, Qt::AlignVCenter);
    stack->addLayout(titleRow);

    m_subtitle->setWordWrap(true);
    stack->addWidget(m_subtitle);

    m_notice->setObjectName(QStringLiteral("activity.notice"));
    auto* noticeRow = new QHBoxLayout(m_notice);
    noticeRow->setContentsMargins(0, 0, 0, 0);
    noticeRow->setSpacing(6);
    m_noticeSymbol->setObjectName(QStringLiteral("activity.notice.symbol"));
    m_noticeText->setFont(ViewStyle::pixelFont(base, 10));
    m_noticeText->setWordWrap(true);
    noticeRow->addWidget(m_noticeSymbol, 0, Qt::AlignTop);
    noticeRow->addWidget(m_noticeText, 1);
    stack->addWidget(m_notice);

    m_empty->setObjectName(QStringLiteral("activity.empty"));
    m_empty->setMinimumHeight(300);
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    m_emptySymbol->setObjectName(QStringLiteral("activity.empty.symbol"));
    emptyColumn->addWidget(m_emptySymbol, 0, Qt::AlignHCenter);
    m_emptyTitle->setFont(ViewStyle::pixelFont(base, 17, QFont::DemiBold));
    m_emptyTitle->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(m_emptyTitle);
    m_emptyDescription->setWordWrap(true);
    m_emptyDescription->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(m_emptyDescription);
    emptyColumn->addStretch(1);
    stack->addWidget(m_empty);

    m_note->setFont(ViewStyle::pixelFont(base, 10));
    m_note->setWordWrap(true);
    stack->addWidget(m_note);

    m_jobs->setObjectName(QStringLiteral("activity.jobs"));
    m_jobsLayout->setContentsMargins(0, 0, 0, 0);
    m_jobsLayout->setSpacing(screenSpacing);
    stack->addWidget(m_jobs);
    m_history->setObjectName(QStringLiteral("activity.history"));
    m_historyLayout->setContentsMargins(0, 0, 0, 0);
    m_historyLayout->setSpacing(screenSpacing);
    stack->addWidget(m_history);
    // Takes up spare height, so that short lists stay at the top instead of being spread out.
    stack->addStretch(1);

    // Comes after the fonts are set, because the size of the notice symbol is taken from the
    // notice font.
    applyColours();
    connect(m_clear, &QPushButton::clicked, &m_model, &AppModel::clearActivity);

    // The list compiles only while these signals share one signature. Each of them runs the whole
    // `sync`, progress steps included, so `sync` must not change the model, or it would set itself
    // off again.
    for (auto changed : {&AppModel::jobsChanged, &AppModel::activityChanged, &AppModel::storageNoticeChanged,
             &AppModel::isRunningChanged, &AppModel::progressChanged})
        connect(&m_model, changed, this, &ActivityView::sync);
    connect(&m_model.defaults(), &UserDefaults::changed, this, &ActivityView::sync);
    sync();
}

void ActivityView::applyColours()
{
    const QPalette& own = palette();
    const QColor secondary = Palette::secondaryForeground(own);
    ViewStyle::useTextColour(m_subtitle, secondary);
    ViewStyle::useTextColour(m_emptyDescription, secondary);
    ViewStyle::useTextColour(m_note, secondary);
    // The info symbol is as high as one line of the notice text, so it lines up with the first
    // line when the text wraps.
    const int captionEdge = QFontMetrics(m_noticeText->font()).height();
    m_noticeSymbol->setPixmap(ViewStyle::symbolPixmap("info.circle", own.color(QPalette::WindowText), captionEdge,
        devicePixelRatioF(), ViewStyle::PixelRounding::nearest));
    // The colour and the pixel ratio are baked into a pixmap, so unlike a text it has to be drawn
    // again when the palette changes.
    m_emptySymbol->setPixmap(
        ViewStyle::symbolPixmap("clock", secondary, 40, devicePixelRatioF(), ViewStyle::PixelRounding::nearest));
}

void ActivityView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

// Makes the English word that `HistoryCard::sync` then translates. "running" becomes "Running";
// capitals after the first letter are lowered, so a raw value "notStarted" would become
// "Notstarted". An empty value stays empty.
std::string ActivityView::historyStateWord(JobState state)
{
    std::string word(rawValue(state));
    for (std::size_t index = 0; index < word.size(); ++index) {
        // The cctype functions are undefined for negative values other than EOF, which a plain
        // char may hold.
        const auto letter = static_cast<unsigned char>(word[index]);
        word[index] = static_cast<char>(index == 0 ? std::toupper(letter) : std::tolower(letter));
    }
    return word;
}

void ActivityView::sync()
{
    const UserDefaults& defaults = m_model.defaults();
    const auto text = [&](std::string_view english) { return interfaceText(defaults, english); };
    // Queued jobs count as well as history. The placeholder and the clear button are opposites:
    // one of the two is shown, never both.
    const bool empty = m_model.jobs().empty() && m_model.activity().empty();

    m_eyebrow->refresh();
    m_title->setText(text("Your activity"));
    m_clear->setText(text("Clear history"));
    m_clear->setAccessibleName(m_clear->text());
    m_clear->setVisible(!empty);
    // Clearing also writes the journal, which would replace one that could not be read.
    m_clear->setEnabled(m_model.canClearActivity());
    m_subtitle->setText(text("Your recent tasks, and a way back to the results."));

    // The notice arrives as English text and is translated here; without one the row is hidden and
    // its text emptied.
    const auto& notice = m_model.storageNotice();
    m_notice->setVisible(notice.has_value());
    m_noticeText->setText(notice ? interfaceText(defaults, *notice) : QString());
    m_notice->setAccessibleName(m_noticeText->text());

    m_empty->setVisible(empty);
    m_emptyTitle->setText(text("A clean slate"));
    m_emptyDescription->setText(
        text("Run a task and its progress will appear here. Clearing history never removes exported files."));
    m_empty->setAccessibleName(m_emptyTitle->text());

    m_note->setText(text("One task runs at a time to keep memory and media processing bounded. You can prepare and "
                         "queue more tasks while it runs."));

    syncJobCards();
    syncHistoryCards();
}

void ActivityView::syncJobCards()
{
    // The helper is given the key of a card, the key of a job, a way to make a card and a way to
    // update one. The job's id is the key on both sides, so the card and its job can be matched
    // after the job's other fields have changed.
    KeyedRows::sync(
        m_jobCards, m_model.jobs(), m_jobsLayout, [](const QueuedJobCard& card) { return card.job().id; },
        [](const StoredJob& job) { return job.id; },
        [this](const StoredJob& job) { return new QueuedJobCard(m_model, job, m_jobs); },
        [](QueuedJobCard& card, const StoredJob& job, std::size_t) { card.setJob(job); });
    // Hidden when empty, because an empty but visible widget would still cost the stack a spacing
    // of 24 pixels.
    m_jobs->setVisible(!m_jobCards.empty());
}

void ActivityView::syncHistoryCards()
{
    // The same scheme with the ids of the records. A card reports the id of its own copy, and its
    // object name, which contains that id, is set once in the constructor; an update must
    // therefore bring a record with the same id.
    KeyedRows::sync(
        m_historyCards, m_model.activity(), m_historyLayout, [](const HistoryCard& card) { return card.record().id; },
        [](const ActivityRecord& record) { return record.id; },
        [this](const ActivityRecord& record) { return new HistoryCard(m_model, record, m_history); },
        [](HistoryCard& card, const ActivityRecord& record, std::size_t) { card.sync(record); });
    m_history->setVisible(!m_historyCards.empty());
}
