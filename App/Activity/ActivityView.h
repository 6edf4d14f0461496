#pragma once

#include "Catalog/JobRecords.h"
#include "Stores/ActivityStore.h"

#include <QString>
#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

class AppModel;
class Eyebrow;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QueuedJobCard;

// The screen of the Activity section: one card per journal entry (newest first), then one card per record of
// the run history, with "Clear history" and the model's storage notice. Interface thread only; the model
// must outlive the view. Keeps no state of its own: every card is matched to its entry by identifier, so an
// entry that changes updates its card in place.
class ActivityView : public QWidget
{
    Q_OBJECT

public:
    explicit ActivityView(AppModel& model, QWidget* parent = nullptr);

    // Reads the model and updates every widget in place; calling it twice changes nothing.
    void sync();

    // The state word of a history record, before translation: the raw state name with its first letter in
    // upper case and every other letter in lower case ("partiallySucceeded" gives "Partiallysucceeded").
    static std::string historyStateWord(Quillet::JobState state);

protected:
    void changeEvent(QEvent* event) override;

private:
    class HistoryCard;

    void applyColours();
    void syncJobCards();
    void syncHistoryCards();

    AppModel& m_model;
    Eyebrow* m_eyebrow;
    QLabel* m_title;
    QPushButton* m_clear;
    QLabel* m_subtitle;
    QWidget* m_notice;
    QLabel* m_noticeSymbol;
    QLabel* m_noticeText;
    QWidget* m_empty;
    QLabel* m_emptySymbol;
    QLabel* m_emptyTitle;
    QLabel* m_emptyDescription;
    QLabel* m_note;
    QWidget* m_jobs;
    QVBoxLayout* m_jobsLayout;
    std::vector<QueuedJobCard*> m_jobCards;
    QWidget* m_history;
    QVBoxLayout* m_historyLayout;
    std::vector<HistoryCard*> m_historyCards;
};
