#pragma once

#include "Common/Translator.h"

#include "Catalog/Catalog.h"
#include "Catalog/WorkflowOptions.h"
#include "Stores/Recipes.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string_view>

class QComboBox;
class QLabel;
class QLineEdit;

// The option controls of one recipe step after the first: the longest edge of a resize step and the name
// prefix of a rename step; a step of any other task shows nothing. Keeps no copy of the step: `sync()` reads
// it through `read` and every edit writes the whole step back through `write`.
class RecipeStepOptions : public QWidget
{
    Q_OBJECT

public:
    // A two-way link to one step of the edited recipe.
    struct Binding
    {
        std::function<Quillet::RecipeStep()> read;
        std::function<void(const Quillet::RecipeStep&)> write;
    };

    struct Edge
    {
        std::int64_t value;
        std::string_view label;
    };
    static constexpr std::array<Edge, 3> edges{{{800, "800 px"}, {1600, "1,600 px"}, {2400, "2,400 px"}}};

    RecipeStepOptions(Binding step, Translator translate, QWidget* parent = nullptr);

    void sync();

    // The options a task starts with when it is added as a step, those it starts with in the workspace;
    // nothing for a task recipes cannot hold.
    static std::optional<Quillet::WorkflowOptions> defaults(Quillet::WorkflowID task);

private:
    QString text(std::string_view english) const;

    Binding m_step;
    Translator m_translate;
    QWidget* m_resize;
    QLabel* m_edgeLabel;
    QComboBox* m_edge;
    QWidget* m_rename;
    QLabel* m_prefixLabel;
    QLineEdit* m_prefix;
    QLabel* m_prefixNote;
};
