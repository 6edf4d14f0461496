#pragma once

#include "Components/Card.h"

#include "Catalog/JobRecords.h"
#include "Platform/ReferenceDate.h"
#include "Stores/StoredJob.h"

#include <QString>

#include <string_view>
#include <vector>

class AppModel;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class UserDefaults;

// The card of one journal entry: its task or recipe, state, summary, live progress while it is the running
// job, per-file results, the date it was queued, and the actions its state allows (cancel, retry, review
// failed files, show the result folder). Interface thread only; the model must outlive the card.
//
// The card shows the entry it was given and reads only the progress live from the model. Its owner hands it
// the same entry again (same identifier) when the journal changes; the card keeps its widgets, so the open or
// closed results list survives.
class QueuedJobCard : public Card
{
    Q_OBJECT

public:
    QueuedJobCard(AppModel& model, const Quillet::StoredJob& job, QWidget* parent = nullptr);

    const Quillet::StoredJob& job() const noexcept { return m_job; }
    // The entry as it stands now; `job.id` must be the card's. Shows it at once when it differs.
    void setJob(const Quillet::StoredJob& job);

    // Reads the entry and the model's progress and updates every widget in place; calling it twice changes
    // nothing.
    void sync();

    // The English word shown for a state.
    static std::string_view stateWord(Quillet::JobState state);
    // The symbol of a per-file result row: a check mark for a succeeded item, an exclamation mark otherwise.
    static std::string_view resultSymbol(Quillet::JobState state);
    // A date as shown on the activity screen: day, month and year in the interface language, no time.
    static QString shownDate(const UserDefaults& defaults, Quillet::Date date);

protected:
    void changeEvent(QEvent* event) override;

private:
    bool showsProgress() const;
    void syncProgress();
    void syncResults();
    void applyColours();
    void paintResultSymbols();
    void retry();

    AppModel& m_model;
    Quillet::StoredJob m_job;
    QLabel* m_title;
    QLabel* m_state;
    QPushButton* m_reveal;
    QLabel* m_summary;
    QProgressBar* m_progress;
    QLabel* m_progressMessage;
    QPushButton* m_cancel;
    QPushButton* m_retry;
    QToolButton* m_resultsToggle;
    QWidget* m_results;
    QVBoxLayout* m_resultsLayout;
    struct ResultRow
    {
        QLabel* symbol;
        QLabel* name;
        QLabel* message;
    };
    // The items the result rows were built for, and the rows.
    std::vector<Quillet::JobItemResult> m_shownItems;
    std::vector<ResultRow> m_resultRows;
    QLabel* m_date;
};
