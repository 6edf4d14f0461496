#pragma once

#include "Components/Card.h"

#include "Catalog/Catalog.h"

#include <QList>
#include <QUrl>

#include <vector>

class AppModel;
class Eyebrow;
class QLabel;
class QMimeData;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The "Your files" card of the workspace: the chosen inputs in processing order, the ways to add more, and
// the drop target for files from the file manager. Keeps no state: `sync()` reads the model and the task.
//
// The card itself stays enabled while the workspace's job runs (only its content is disabled), so a drop
// then still arrives and is refused instead of being swallowed by a disabled widget.
class InputsCard : public Card
{
    Q_OBJECT

public:
    // Height of one row, and of the list at most.
    static constexpr int rowHeight = 39;
    static constexpr int maximumListHeight = 280;

    InputsCard(AppModel& model, const Quillet::WorkflowDefinition& workflow, QWidget* parent = nullptr);

    void sync();

    // Whether a drag carrying `data` is offered to the card: it must carry at least one location. Locations
    // that are not local files still reach the model, which refuses them and says so in the error line.
    static bool carriesLocations(const QMimeData* data);
    // The drop rule: every offered location goes to the model, which checks each itself; the drop counts
    // as taken only when something was offered and no job of the workspace runs.
    bool takeDrop(const QList<QUrl>& urls);

    static int listHeight(std::size_t count) noexcept;
    bool orderMatters() const;
    bool singleFile() const;
    bool folderSource() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class Row;

    void syncRows();
    QString text(std::string_view english) const;

    AppModel& m_model;
    const Quillet::WorkflowDefinition m_workflow;

    QWidget* m_content;
    Eyebrow* m_heading;
    QPushButton* m_sourceFolder;
    QLabel* m_count;
    QPushButton* m_add;
    QWidget* m_dropZone;
    QLabel* m_dropTitle;
    QLabel* m_dropDetail;
    QPushButton* m_choose;
    QScrollArea* m_list;
    QVBoxLayout* m_rowsLayout;
    QLabel* m_orderHint;
    std::vector<Row*> m_rows;
    std::vector<QWidget*> m_dividers;
};
