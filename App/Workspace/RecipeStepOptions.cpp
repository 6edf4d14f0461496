#include "Workspace/RecipeStepOptions.h"

#include "Components/ViewStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <variant>

using namespace Quillet;

namespace {

const RenameOptions* renameSettings(const WorkflowOptions& options)
{
    const auto* files = std::get_if<FileOptions>(&options.value);
    const auto* rename = files ? std::get_if<FileOptions::Rename>(&files->value) : nullptr;
    return rename ? &rename->settings : nullptr;
}

QHBoxLayout* labelledRow(QLabel* label, QWidget* control, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(control);
    label->setParent(parent);
    row->addWidget(label);
    row->addWidget(control);
    return row;
}

} // namespace

RecipeStepOptions::RecipeStepOptions(Binding step, Translator translate, QWidget* parent)
    : QWidget(parent)
    , m_step(std::move(step))
    , m_translate(std::move(translate))
    , m_resize(new QWidget(this))
    , m_edgeLabel(new QLabel)
    , m_edge(new QComboBox(m_resize))
    , m_rename(new QWidget(this))
    , m_prefixLabel(new QLabel)
    , m_prefix(new QLineEdit(m_rename))
    , m_prefixNote(ViewStyle::plainLabel(QStringLiteral("recipe.step.prefixNote"), m_rename))
{
    setObjectName(QStringLiteral("recipe.step.options"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    m_edge->setObjectName(QStringLiteral("recipe.step.longestEdge"));
    m_edge->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const auto& edge : edges)
        m_edge->addItem(QString(), QVariant::fromValue(static_cast<qint64>(edge.value)));
    // Only the user's choice writes the step; showing the step does not.
    connect(m_edge, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        RecipeStep step = m_step.read();
        if (!std::holds_alternative<WorkflowOptions::ResizeImages>(step.options.value))
            return;
        step.options = WorkflowOptions{WorkflowOptions::ResizeImages{m_edge->itemData(index).toLongLong()}};
        m_step.write(step);
    });
    auto* resizeRow = labelledRow(m_edgeLabel, m_edge, m_resize);
    resizeRow->addStretch(1);
    m_resize->setLayout(resizeRow);
    stack->addWidget(m_resize);

    auto* renameColumn = new QVBoxLayout(m_rename);
    renameColumn->setContentsMargins(0, 0, 0, 0);
    renameColumn->setSpacing(6);
    m_prefix->setObjectName(QStringLiteral("recipe.step.prefix"));
    connect(m_prefix, &QLineEdit::textEdited, this, [this](const QString& prefix) {
        RecipeStep step = m_step.read();
        const RenameOptions* current = renameSettings(step.options);
        if (!current)
            return;
        RenameOptions changed = *current;
        changed.prefix = prefix.toStdString();
        step.options = WorkflowOptions{FileOptions{FileOptions::Rename{std::move(changed)}}};
        m_step.write(step);
    });
    renameColumn->addLayout(labelledRow(m_prefixLabel, m_prefix, m_rename));
    m_prefixNote->setFont(ViewStyle::pixelFont(font(), 11));
    m_prefixNote->setWordWrap(true);
    renameColumn->addWidget(m_prefixNote);
    stack->addWidget(m_rename);

    sync();
}

QString RecipeStepOptions::text(std::string_view english) const
{
    return QString::fromStdString(m_translate(english));
}

void RecipeStepOptions::sync()
{
    const RecipeStep step = m_step.read();
    const auto* resize = std::get_if<WorkflowOptions::ResizeImages>(&step.options.value);
    const RenameOptions* rename = renameSettings(step.options);

    m_resize->setVisible(resize != nullptr);
    m_edgeLabel->setText(text("Longest edge"));
    m_edge->setAccessibleName(m_edgeLabel->text());
    {
        const QSignalBlocker blocker(m_edge);
        for (std::size_t index = 0; index < edges.size(); ++index)
            m_edge->setItemText(static_cast<int>(index), text(edges[index].label));
        // A size other than the three shows no choice.
        m_edge->setCurrentIndex(
            resize ? m_edge->findData(QVariant::fromValue(static_cast<qint64>(resize->longestEdge))) : -1);
    }

    m_rename->setVisible(rename != nullptr);
    m_prefixLabel->setText(text("Name prefix"));
    m_prefix->setAccessibleName(m_prefixLabel->text());
    const QString prefix = rename ? QString::fromStdString(rename->prefix) : QString();
    // Set only when it differs, so the cursor stays where the user types.
    if (m_prefix->text() != prefix) {
        const QSignalBlocker blocker(m_prefix);
        m_prefix->setText(prefix);
    }
    m_prefixNote->setText(text("Sequence numbers and original extensions are retained."));
    ViewStyle::useSecondaryColour(m_prefixNote);
}

std::optional<WorkflowOptions> RecipeStepOptions::defaults(WorkflowID task)
{
    const auto& allowed = Recipe::allowed();
    if (std::ranges::find(allowed, task) == allowed.end())
        return std::nullopt;
    return defaultOptions(task);
}
