#pragma once

#include "Components/Card.h"

#include "Catalog/Catalog.h"

#include <optional>
#include <string>

class AppModel;
class ElidedLabel;
class Eyebrow;
class QLabel;
class QPushButton;

// The workspace's side column: what the run will produce, where it goes, the Run button and the one
// line that says why Run is not enabled yet. Keeps no state: `sync()` reads the model and the task.
class ReviewRunCard : public Card
{
    Q_OBJECT

public:
    static constexpr int width = 260;

    ReviewRunCard(AppModel& model, const Quillet::WorkflowDefinition& workflow, QWidget* parent = nullptr);

    void sync();

    // The English hint for the model's state now, or nothing when Run needs no explanation.
    static std::optional<std::string> hint(const AppModel& model, const Quillet::WorkflowDefinition& workflow);
    // The English output description: the last recipe step's task's in recipe mode, else the task's.
    static std::string outputDescription(const AppModel& model, const Quillet::WorkflowDefinition& workflow);

    QPushButton* destinationButton() const noexcept { return m_choose; }
    QPushButton* runButton() const noexcept { return m_run; }

private:
    QString text(std::string_view english) const;

    AppModel& m_model;
    const Quillet::WorkflowDefinition m_workflow;

    Eyebrow* m_heading;
    QLabel* m_promise;
    QLabel* m_preserved;
    QLabel* m_outputHeading;
    QLabel* m_output;
    QLabel* m_destinationHeading;
    QWidget* m_destination;
    QLabel* m_destinationName;
    QPushButton* m_choose;
    QLabel* m_note;
    QPushButton* m_run;
    QLabel* m_runTitle;
    QLabel* m_hint;
};
