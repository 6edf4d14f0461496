#pragma once

#include "Common/Translator.h"

#include "Catalog/Catalog.h"

#include <QWidget>

#include <map>
#include <string_view>
#include <vector>

class AppModel;
class CategoryChips;
class DiscoveryCard;
class Eyebrow;
class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class TaskGrid;

// The search screen of the Home and Explore sections: the request field, the category chips and the tasks that
// fit, with the model's discovery answer when one is set. Everything shown is read from the model by `sync()`;
// the screen's only state of its own is keyboard focus, plus one card per task it has listed so far (a card that
// drops out of the list is hidden and shown again when it comes back).
class DiscoveryView : public QWidget
{
    Q_OBJECT

public:
    // English texts of the screen; shown through the interface language.
    static constexpr std::string_view homeEyebrow = "Small tasks. More possibilities.";
    static constexpr std::string_view exploreEyebrow = "Your local toolkit";
    static constexpr std::string_view homeTitle = "What's quillet?";
    static constexpr std::string_view exploreTitle = "Find your next shortcut.";
    static constexpr std::string_view tagline = "Just say what you need.";
    static constexpr std::string_view fieldPlaceholder = "Try “combine PDFs” or “resize my photos”";
    static constexpr std::string_view fieldName = "Search tasks";
    static constexpr std::string_view clearName = "Clear search";
    static constexpr std::string_view shortcutHint = "Ctrl F";
    static constexpr std::string_view thinking = "Thinking on this computer…";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view understandTitle = "Understand my request";
    static constexpr std::string_view localSource = "Local catalog search";
    static constexpr std::string_view clarification
        = "Which result do you want? Choose a task below, then review its settings.";
    static constexpr std::string_view startEyebrow = "A good place to start";
    static constexpr std::string_view forYouEyebrow = "Tasks for you";
    static constexpr std::string_view emptyTitle = "No matching task yet";
    static constexpr std::string_view emptyDescription
        = "Try “PDF”, “resize” or “checksum”. Quillet only suggests tasks it can perform.";
    static constexpr std::string_view browseAllTitle = "Browse all tasks";
    static constexpr std::string_view footerTitle = "Useful things. Done privately.";
    static constexpr std::string_view footerLine
        = "Everything here runs on your computer. Original files stay untouched.";

    explicit DiscoveryView(AppModel& model, QWidget* parent = nullptr);

    // Reads the model and updates the widgets in place; calling it twice changes nothing.
    void sync();

    // The tasks to list, derived from the model on every call: the discovery answer's candidates in the
    // selected category when an answer is set, otherwise the ranked catalog search of the query.
    std::vector<Quillet::WorkflowDefinition> results() const;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QVBoxLayout* makeHeading(QWidget* content);
    QWidget* makeSearchRow(QWidget* content);
    QWidget* makeRequestBlock(QWidget* content);
    QWidget* makeResults(QWidget* content);
    QWidget* makeEmptyState(QWidget* content);
    QHBoxLayout* makeFooter(QWidget* content);
    // The widgets' signals to the model and the model's changes to `sync`.
    void connectToModel();
    QString text(std::string_view english) const;
    void focusSearch();
    void browseAll();
    void syncCards(const std::vector<Quillet::WorkflowDefinition>& results);
    void applyTones();

    AppModel& m_model;
    Translator m_translate;

    std::vector<Eyebrow*> m_eyebrows;
    Eyebrow* m_homeEyebrow;
    Eyebrow* m_exploreEyebrow;
    QLabel* m_title;
    QLabel* m_tagline;
    QWidget* m_searchRow;
    QLineEdit* m_field;
    QAbstractButton* m_clear;
    QLabel* m_shortcutHint;
    QWidget* m_request;
    QWidget* m_thinkingRow;
    QProgressBar* m_spinner;
    QLabel* m_thinkingCaption;
    QPushButton* m_cancel;
    QWidget* m_understandRow;
    QPushButton* m_understand;
    QLabel* m_source;
    QLabel* m_clarification;
    CategoryChips* m_chips;
    QWidget* m_results;
    Eyebrow* m_startEyebrow;
    Eyebrow* m_forYouEyebrow;
    QLabel* m_count;
    TaskGrid* m_grid;
    QWidget* m_empty;
    QLabel* m_emptyTitle;
    QLabel* m_emptyDescription;
    QPushButton* m_browseAll;
    QLabel* m_footerTitle;
    QLabel* m_footerLine;
    std::map<Quillet::WorkflowID, DiscoveryCard*> m_cards;
};
