#pragma once

#include "Components/Card.h"
#include "Workspace/RecipeStepOptions.h"

#include "Stores/Recipes.h"

#include <QString>

#include <string_view>
#include <vector>

class AppModel;
class Eyebrow;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QVBoxLayout;

// The workspace's first card while a recipe is open: the recipe's name, its steps (each after the first with its
// options), the "Add a step" menu, what is wrong with the recipe, and "Save recipe". Every edit goes at once to
// the model's edited recipe; the card keeps no copy of it. Hidden while no recipe is open, disabled while the
// workspace's job runs. Rows are matched to steps by identifier, so a step keeps its controls when an earlier
// step goes.
class RecipeEditor : public Card
{
    Q_OBJECT

public:
    explicit RecipeEditor(AppModel& model, QWidget* parent = nullptr);

    // Reads the model and updates every widget in place; calling it twice changes nothing.
    void sync();

    // A link to the step of the edited recipe with `step`'s identifier: reading gives that step, or `step`
    // itself when there is none; writing replaces it, and does nothing when there is none.
    RecipeStepOptions::Binding binding(const Quillet::RecipeStep& step);

    // The header of the step at zero-based `index`: its number and its task's title, the title translated first.
    static QString stepHeader(std::size_t index, Quillet::WorkflowID task, const Translator& translate);

protected:
    void changeEvent(QEvent* event) override;

private:
    class StepRow;

    QString text(std::string_view english) const;
    void syncRows();
    void addStep(Quillet::WorkflowID task);
    void removeStep(const Quillet::UUID& id);

    AppModel& m_model;
    Translator m_translate;
    QVBoxLayout* m_stack;
    Eyebrow* m_eyebrow;
    QLabel* m_nameLabel;
    QLineEdit* m_name;
    QVBoxLayout* m_rowsLayout;
    std::vector<StepRow*> m_rows;
    QPushButton* m_add;
    QMenu* m_addMenu;
    QWidget* m_warning;
    QLabel* m_warningSymbol;
    QLabel* m_warningText;
    QLabel* m_note;
    QPushButton* m_save;
    QWidget* m_saved;
    QLabel* m_savedSymbol;
    QLabel* m_savedText;
};
