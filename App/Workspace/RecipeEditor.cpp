#include "Workspace/RecipeEditor.h"

#include "Common/InterfaceText.h"
#include "Common/UserDefaults.h"
#include "Components/Eyebrow.h"
#include "Components/KeyedRows.h"
#include "Components/Palette.h"
#include "Components/ViewStyle.h"
#include "Model/AppModel.h"

#include "Catalog/Catalog.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

using namespace Quillet;

namespace {

// The warning's colour: the orange of the workspace's error line.
const QColor warningOrange(230, 126, 34);

QString uuidText(const UUID& id)
{
    return QString::fromStdString(id.uppercaseString());
}

QLabel* wrappedLabel(const char* name, double size, QWidget* parent, QFont::Weight weight = QFont::Normal)
{
    auto* label = ViewStyle::plainLabel(QString::fromLatin1(name), parent);
    label->setFont(ViewStyle::pixelFont(label->font(), size, weight));
    label->setWordWrap(true);
    return label;
}

// A symbol beside its caption, as the line `line`.
void symbolLine(QWidget* line, QLabel* symbol, QLabel* caption)
{
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(caption, 1);
}

} // namespace

// One step: its number and title, what it makes and its limits, and its options (the first step's are the
// workspace's own).
class RecipeEditor::StepRow : public QWidget
{
public:
    StepRow(RecipeEditor& editor, const RecipeStep& step, QWidget* parent)
        : QWidget(parent)
        , m_id(step.id)
        , m_task(step.workflowID)
        , m_title(wrappedLabel("recipe.step.title", 13, this, QFont::DemiBold))
        , m_remove(new QPushButton(this))
        , m_output(wrappedLabel("recipe.step.output", 11, this))
        , m_limitation(wrappedLabel("recipe.step.limitation", 10, this))
        , m_firstHint(wrappedLabel("recipe.step.firstHint", 11, this))
        , m_options(new RecipeStepOptions(editor.binding(step), editor.m_translate, this))
    {
        setObjectName(QStringLiteral("recipe.step.") + uuidText(step.id));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 5, 0, 5);
        column->setSpacing(8);
        auto* header = new QHBoxLayout;
        header->addWidget(m_title, 1);
        m_remove->setObjectName(QStringLiteral("recipe.step.remove"));
        m_remove->setFont(ViewStyle::pixelFont(m_remove->font(), 11));
        connect(m_remove, &QPushButton::clicked, this, [&editor, id = m_id] { editor.removeStep(id); });
        header->addWidget(m_remove, 0, Qt::AlignTop);
        column->addLayout(header);
        column->addWidget(m_output);
        column->addWidget(m_limitation);
        column->addWidget(m_firstHint);
        column->addWidget(m_options);
    }

    const UUID& id() const noexcept { return m_id; }
    QPushButton* removeButton() const noexcept { return m_remove; }

    void sync(std::size_t index, const Translator& translate)
    {
        const auto text = [&](std::string_view english) { return QString::fromStdString(translate(english)); };
        const WorkflowDefinition& task = WorkflowCatalog::definition(m_task);
        const bool first = index == 0;
        m_title->setText(stepHeader(index, m_task, translate));
        m_remove->setVisible(!first);
        m_remove->setText(text("Remove step"));
        m_remove->setAccessibleName(text("Remove step") + QStringLiteral(" ") + m_title->text());
        m_output->setText(text(task.outputDescription));
        ViewStyle::useSecondaryColour(m_output);
        m_limitation->setText(text(task.limitation));
        ViewStyle::useSecondaryColour(m_limitation);
        m_firstHint->setVisible(first);
        m_firstHint->setText(text("Adjust this step using the settings below."));
        ViewStyle::useSecondaryColour(m_firstHint);
        m_options->setVisible(!first);
        m_options->sync();
    }

private:
    UUID m_id;
    WorkflowID m_task;
    QLabel* m_title;
    QPushButton* m_remove;
    QLabel* m_output;
    QLabel* m_limitation;
    QLabel* m_firstHint;
    RecipeStepOptions* m_options;
};

RecipeEditor::RecipeEditor(AppModel& model, QWidget* parent)
    : Card(parent)
    , m_model(model)
    , m_translate(interfaceTranslator(model.defaults()))
    , m_stack(contentLayout())
    , m_eyebrow(new Eyebrow("", m_translate, this))
    , m_nameLabel(ViewStyle::plainLabel(QStringLiteral("recipe.nameLabel"), this))
    , m_name(new QLineEdit(this))
    , m_rowsLayout(new QVBoxLayout)
    , m_add(new QPushButton(this))
    , m_addMenu(new QMenu(m_add))
    , m_warning(new QWidget(this))
    , m_warningSymbol(new QLabel(m_warning))
    , m_warningText(wrappedLabel("recipe.warning.text", 11, m_warning))
    , m_note(wrappedLabel("recipe.note", 11, this))
    , m_save(new QPushButton(this))
    , m_saved(new QWidget(this))
    , m_savedSymbol(new QLabel(m_saved))
    , m_savedText(ViewStyle::plainLabel(QStringLiteral("recipe.saved.text"), m_saved))
{
    setObjectName(QStringLiteral("recipe.editor"));
    m_stack->setSpacing(16);
    m_stack->addWidget(m_eyebrow);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    m_nameLabel->setBuddy(m_name);
    nameRow->addWidget(m_nameLabel);
    m_name->setObjectName(QStringLiteral("recipe.name"));
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& name) {
        if (!m_model.recipe())
            return;
        Recipe recipe = *m_model.recipe();
        recipe.name = name.toStdString();
        m_model.editRecipe(std::move(recipe));
    });
    nameRow->addWidget(m_name, 1);
    m_stack->addLayout(nameRow);

    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    m_stack->addLayout(m_rowsLayout);

    m_add->setObjectName(QStringLiteral("recipe.addStep"));
    m_addMenu->setObjectName(QStringLiteral("recipe.addStep.menu"));
    for (const WorkflowID task : Recipe::allowed()) {
        if (!RecipeStepOptions::defaults(task))
            continue;
        auto* action = m_addMenu->addAction(QString());
        action->setObjectName(QStringLiteral("recipe.addStep.") + QString::fromLatin1(rawValue(task).data()));
        action->setData(QString::fromLatin1(rawValue(task).data()));
        connect(action, &QAction::triggered, this, [this, task] { addStep(task); });
    }
    m_add->setMenu(m_addMenu);
    m_stack->addWidget(m_add, 0, Qt::AlignLeft);

    m_warning->setObjectName(QStringLiteral("recipe.warning"));
    ViewStyle::useColour(m_warningText, warningOrange);
    symbolLine(m_warning, m_warningSymbol, m_warningText);
    m_stack->addWidget(m_warning);

    m_stack->addWidget(m_note);

    m_save->setObjectName(QStringLiteral("recipe.save"));
    connect(m_save, &QPushButton::clicked, &m_model, &AppModel::saveRecipe);
    m_stack->addWidget(m_save, 0, Qt::AlignLeft);

    m_saved->setObjectName(QStringLiteral("recipe.saved"));
    m_savedText->setFont(ViewStyle::pixelFont(m_savedText->font(), 11));
    symbolLine(m_saved, m_savedSymbol, m_savedText);
    m_stack->addWidget(m_saved);

    const auto syncNow = [this] { sync(); };
    for (auto signal : {&AppModel::recipeChanged, &AppModel::savedRecipesChanged, &AppModel::isRunningChanged})
        connect(&m_model, signal, this, syncNow);
    connect(&m_model.defaults(), &UserDefaults::changed, this, syncNow);
    sync();
}

QString RecipeEditor::text(std::string_view english) const
{
    return interfaceText(m_model.defaults(), english);
}

QString RecipeEditor::stepHeader(std::size_t index, WorkflowID task, const Translator& translate)
{
    return QString::number(index + 1) + QStringLiteral(". ")
        + QString::fromStdString(translate(WorkflowCatalog::definition(task).title));
}

RecipeStepOptions::Binding RecipeEditor::binding(const RecipeStep& step)
{
    RecipeStepOptions::Binding binding;
    binding.read = [this, step] {
        const auto& recipe = m_model.recipe();
        if (!recipe)
            return step;
        const auto found = std::ranges::find(recipe->steps, step.id, &RecipeStep::id);
        return found == recipe->steps.end() ? step : *found;
    };
    binding.write = [this, id = step.id](const RecipeStep& value) {
        if (!m_model.recipe())
            return;
        Recipe recipe = *m_model.recipe();
        const auto found = std::ranges::find(recipe.steps, id, &RecipeStep::id);
        if (found == recipe.steps.end())
            return;
        *found = value;
        m_model.editRecipe(std::move(recipe));
    };
    return binding;
}

void RecipeEditor::addStep(WorkflowID task)
{
    const auto options = RecipeStepOptions::defaults(task);
    if (!m_model.recipe() || !options)
        return;
    Recipe recipe = *m_model.recipe();
    recipe.steps.emplace_back(task, *options, UUID::random());
    m_model.editRecipe(std::move(recipe));
}

void RecipeEditor::removeStep(const UUID& id)
{
    if (!m_model.recipe())
        return;
    // The focus is on the row that goes. Left to Qt it would move on to the next control of the window (the
    // card below), and the workspace would scroll there; it stays in the list: on the remove button of the step
    // that takes this one's place, of the step before when this was the last, or on Add a step.
    const auto going = std::ranges::find_if(m_rows, [&](const StepRow* row) { return row->id() == id; });
    if (going != m_rows.end() && (*going)->isAncestorOf(QApplication::focusWidget())) {
        QWidget* next = m_add;
        if (std::next(going) != m_rows.end())
            next = (*std::next(going))->removeButton();
        else if (going != m_rows.begin() && (*std::prev(going))->removeButton()->isVisible())
            next = (*std::prev(going))->removeButton();
        next->setFocus(Qt::OtherFocusReason);
    }
    Recipe recipe = *m_model.recipe();
    std::erase_if(recipe.steps, [&](const RecipeStep& step) { return step.id == id; });
    m_model.editRecipe(std::move(recipe));
}

void RecipeEditor::sync()
{
    const auto& recipe = m_model.recipe();
    setVisible(recipe.has_value());
    setEnabled(!m_model.isRunning());
    const std::size_t count = recipe ? recipe->steps.size() : 0;

    // The eyebrow's title is fixed at its making; a new count makes a new one.
    const std::string heading = "Your recipe · " + std::to_string(count) + " steps";
    if (m_eyebrow->englishTitle() != heading) {
        auto* eyebrow = new Eyebrow(heading, m_translate, this);
        delete m_stack->replaceWidget(m_eyebrow, eyebrow);
        delete m_eyebrow;
        m_eyebrow = eyebrow;
    } else {
        m_eyebrow->refresh();
    }

    m_nameLabel->setText(text("Recipe name"));
    m_name->setAccessibleName(m_nameLabel->text());
    const QString name = recipe ? QString::fromStdString(recipe->name) : QString();
    if (m_name->text() != name) {
        const QSignalBlocker blocker(m_name);
        m_name->setText(name);
    }

    syncRows();

    m_add->setText(text("Add a step"));
    m_add->setAccessibleName(m_add->text());
    m_add->setEnabled(count < Recipe::maximumSteps);
    // The menu lists the catalog's titles as they are, in every language.
    for (auto* action : m_addMenu->actions()) {
        const auto task = workflowIDFromRaw(action->data().toString().toStdString());
        if (task)
            action->setText(ViewStyle::literalText(QString::fromStdString(WorkflowCatalog::definition(*task).title)));
    }

    const auto problem = recipe ? AppModel::recipeProblem(*recipe) : std::nullopt;
    m_warning->setVisible(problem.has_value());
    m_warningText->setText(problem ? text(*problem) : QString());
    const int captionEdge = QFontMetrics(m_warningText->font()).height();
    m_warningSymbol->setPixmap(ViewStyle::symbolPixmap(
        "exclamationmark.triangle", warningOrange, captionEdge, devicePixelRatioF(), ViewStyle::PixelRounding::up));

    m_note->setText(text("Every step reads the previous step’s results. Only the final files are exported. A failed "
                         "step stops the whole recipe."));
    ViewStyle::useSecondaryColour(m_note);
    m_save->setText(text("Save recipe"));
    m_save->setAccessibleName(m_save->text());

    const bool saved = recipe
        && std::ranges::any_of(m_model.savedRecipes(), [&](const Recipe& stored) { return stored.id == recipe->id; });
    m_saved->setVisible(saved);
    m_savedText->setText(text("Saved on this computer"));
    const QColor green = Palette::green().resolved(palette());
    ViewStyle::useColour(m_savedText, green);
    m_savedSymbol->setPixmap(ViewStyle::symbolPixmap("checkmark.circle", green,
        QFontMetrics(m_savedText->font()).height(), devicePixelRatioF(), ViewStyle::PixelRounding::up));
}

void RecipeEditor::syncRows()
{
    static const std::vector<RecipeStep> none;
    const auto& recipe = m_model.recipe();
    KeyedRows::sync(
        m_rows, recipe ? recipe->steps : none, m_rowsLayout, [](const StepRow& row) { return row.id(); },
        [](const RecipeStep& step) { return step.id; },
        [this](const RecipeStep& step) { return new StepRow(*this, step, this); },
        [this](StepRow& row, const RecipeStep&, std::size_t position) { row.sync(position, m_translate); });
}

void RecipeEditor::changeEvent(QEvent* event)
{
    Card::changeEvent(event);
    ViewStyle::syncAfterPaletteChange(this, event, [this] { sync(); });
}
