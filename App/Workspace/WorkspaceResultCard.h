#pragma once

#include "Components/Card.h"

#include <QString>

#include <filesystem>
#include <map>
#include <string>

class AppModel;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// Shown once the workspace's job has a result: whether every file came through, the summary, and the
// saved files, each of which can be shown in the file manager.
class WorkspaceResultCard : public Card
{
    Q_OBJECT

public:
    explicit WorkspaceResultCard(AppModel& model, QWidget* parent = nullptr);

    // Collapses the list of saved files, as for a result that just arrived.
    void collapse();
    void sync();

    QPushButton* revealButton() const noexcept { return m_reveal; }
    // English, before translation.
    static std::string savedFilesLabel(std::size_t count);

private:
    class Row;

    void revealResult();
    void setExpanded(bool expanded);
    void syncRows();

    AppModel& m_model;
    QLabel* m_title;
    QLabel* m_summary;
    QPushButton* m_reveal;
    QToolButton* m_disclosure;
    QWidget* m_files;
    QVBoxLayout* m_filesLayout;
    // Rows are identified by the output's location.
    std::map<std::filesystem::path, Row*> m_rows;
};
