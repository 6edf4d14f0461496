#include "Workspace/ReviewRunCard.h"

#include "Common/InterfaceText.h"
#include "Common/UserDefaults.h"
#include "Components/Eyebrow.h"
#include "Components/Palette.h"
#include "Components/ViewStyle.h"
#include "Model/AppModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Quillet;

namespace {

// The label is returned without text; sync() fills it in, so that it follows the interface
// language.
QLabel* smallHeading(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = ViewStyle::pixelFont(label->font(), 9, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    label->setFont(font);
    return label;
}

} // namespace

// The folder name is made as a child of m_destination and the run title as a child of m_run.
// Members are initialised in the order they are declared, so both parents must be declared before
// these labels.
ReviewRunCard::ReviewRunCard(AppModel& model, const WorkflowDefinition& workflow, QWidget* parent)
    : Card(parent)
    , m_model(model)
    , m_workflow(workflow)
    , m_heading(new Eyebrow("Ready when you are", interfaceTranslator(model.defaults()), this))
    , m_promise(new QLabel(this))
    , m_preserved(new QLabel(this))
    , m_outputHeading(smallHeading(this))
    , m_output(new QLabel(this))
    , m_destinationHeading(smallHeading(this))
    , m_destination(new QWidget(this))
    , m_destinationName(new QLabel(m_destination))
    , m_choose(new QPushButton(this))
    , m_note(new QLabel(this))
    , m_run(new QPushButton(this))
    , m_runTitle(new QLabel(m_run))
    , m_hint(new QLabel(this))
{
    setObjectName(QStringLiteral("review.card"));
    setFixedWidth(width);
    auto* stack = contentLayout();
    stack->setSpacing(19);

    stack->addWidget(m_heading);

    m_promise->setTextFormat(Qt::PlainText);
    m_promise->setFont(ViewStyle::serifFont(font(), 22, QFont::Medium));
    m_promise->setWordWrap(true);
    stack->addWidget(m_promise);

    auto* preserved = new QWidget(this);
    auto* preservedRow = new QHBoxLayout(preserved);
    preservedRow->setContentsMargins(0, 0, 0, 0);
    preservedRow->setSpacing(6);
    const QColor green = Palette::green().resolved(palette());
    preservedRow->addWidget(ViewStyle::symbolLabel("checkmark.shield", green, 13, preserved));
    m_preserved->setParent(preserved);
    m_preserved->setTextFormat(Qt::PlainText);
    m_preserved->setFont(ViewStyle::pixelFont(font(), 12, QFont::Medium));
    ViewStyle::useColour(m_preserved, green);
    preservedRow->addWidget(m_preserved, 1);
    stack->addWidget(preserved);

    stack->addWidget(ViewStyle::divider(this));

    auto* output = new QVBoxLayout;
    output->setSpacing(6);
    output->addWidget(m_outputHeading);
    m_output->setObjectName(QStringLiteral("review.output"));
    m_output->setTextFormat(Qt::PlainText);
    m_output->setFont(ViewStyle::pixelFont(font(), 13));
    m_output->setWordWrap(true);
    output->addWidget(m_output);
    stack->addLayout(output);

    auto* destination = new QVBoxLayout;
    destination->setSpacing(9);
    destination->addWidget(m_destinationHeading);
    auto* destinationRow = new QHBoxLayout(m_destination);
    destinationRow->setContentsMargins(0, 0, 0, 0);
    destinationRow->setSpacing(6);
    destinationRow->addWidget(
        ViewStyle::symbolLabel("folder", palette().color(QPalette::WindowText), 12, m_destination), 0, Qt::AlignTop);
    m_destinationName->setObjectName(QStringLiteral("destination.selected"));
    m_destinationName->setTextFormat(Qt::PlainText);
    m_destinationName->setFont(ViewStyle::pixelFont(font(), 12));
    m_destinationName->setWordWrap(true);
    // Two lines at most; the full path is in the tooltip.
    m_destinationName->setMaximumHeight(m_destinationName->fontMetrics().lineSpacing() * 2);
    // Ignored makes the layout disregard the label's own width hint, so a long folder name takes
    // the space that is left and wraps.
    m_destinationName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    destinationRow->addWidget(m_destinationName, 1);
    destination->addWidget(m_destination);
    m_choose->setObjectName(QStringLiteral("destination.choose"));
    connect(m_choose, &QPushButton::clicked, this, [this] { m_model.chooseDestination(); });
    destination->addWidget(m_choose, 0, Qt::AlignLeft);
    m_note->setTextFormat(Qt::PlainText);
    m_note->setFont(ViewStyle::pixelFont(font(), 11));
    m_note->setWordWrap(true);
    destination->addWidget(m_note);
    stack->addLayout(destination);

    stack->addWidget(ViewStyle::divider(this));

    m_run->setObjectName(QStringLiteral("task.run"));
    m_run->setMinimumHeight(36);
    // The button has no text of its own: its title and arrow are child widgets in this layout,
    // which puts one at each end.
    auto* runRow = new QHBoxLayout(m_run);
    runRow->setContentsMargins(12, 5, 12, 5);
    m_runTitle->setObjectName(QStringLiteral("task.run.title"));
    m_runTitle->setTextFormat(Qt::PlainText);
    m_runTitle->setFont(ViewStyle::pixelFont(font(), 13, QFont::Medium));
    // Mouse events pass through the title to the button under it, so pressing on the words presses
    // the button. The arrow needs the same.
    m_runTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    runRow->addWidget(m_runTitle);
    runRow->addStretch(1);
    auto* arrow = ViewStyle::symbolLabel("arrow.right", Qt::white, 13, m_run);
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    runRow->addWidget(arrow);
    const QColor fill = Palette::actionFill();
    // The disabled fill is the action colour at 40 percent opacity. Its name is written as HexArgb
    // below because the default form of name() leaves the alpha out, which would make a disabled
    // button look enabled.
    QColor faded = fill;
    faded.setAlphaF(0.4f);
    m_run->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; border: none; border-radius: 6px; }"
                       "QPushButton:pressed { background-color: %2; }"
                       "QPushButton:disabled { background-color: %3; }"
                       "QPushButton:focus { border: 2px solid %4; }")
            .arg(fill.name(), fill.darker(120).name(), faded.name(QColor::HexArgb), fill.lighter(140).name()));
    ViewStyle::useColour(m_runTitle, Qt::white);
    connect(m_run, &QPushButton::clicked, this, [this] { m_model.run(); });
    stack->addWidget(m_run);

    m_hint->setObjectName(QStringLiteral("review.hint"));
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setWordWrap(true);
    stack->addWidget(m_hint);

    sync();
}

QString ReviewRunCard::text(std::string_view english) const
{
    return interfaceText(m_model.defaults(), english);
}

// Gives the first thing that is missing, in the order files, destination, anything else, so the
// user sees one step at a time. With a minimum of 2 and one file chosen the line reads "Choose at
// least 2 files to begin."; a minimum of 1 gives "1 file".
std::optional<std::string> ReviewRunCard::hint(const AppModel& model, const WorkflowDefinition& workflow)
{
    const auto count = static_cast<std::int64_t>(model.inputs().size());
    if (count < workflow.minimumInputs) {
        const auto n = workflow.minimumInputs;
        return "Choose at least " + std::to_string(n) + " " + (n == 1 ? "file" : "files") + " to begin.";
    }
    if (!model.destination())
        return std::string("Choose where to save the results to enable Run task.");
    // Enough files and a destination are present by now, so this line covers whatever other reason
    // makes canRun() false.
    if (!model.canRun())
        return std::string("Review the files and task settings above before running.");
    return std::nullopt;
}

// A recipe is described by its last step: with two steps, the text is that of the second one's
// workflow. Without a recipe, or with one that has no steps, the card's own workflow is used; the
// emptiness test also protects back(), which needs at least one step.
std::string ReviewRunCard::outputDescription(const AppModel& model, const WorkflowDefinition& workflow)
{
    if (const auto& recipe = model.recipe(); recipe && !recipe->steps.empty())
        return WorkflowCatalog::definition(recipe->steps.back().workflowID).outputDescription;
    return workflow.outputDescription;
}

void ReviewRunCard::sync()
{
    m_heading->refresh();
    m_promise->setText(text("A fresh result.\nSame originals."));
    m_preserved->setText(text("Originals preserved"));
    m_outputHeading->setText(text("YOU’LL GET"));
    ViewStyle::useSecondaryColour(m_outputHeading);
    m_output->setText(text(outputDescription(m_model, m_workflow)));

    m_destinationHeading->setText(text("SAVE TO"));
    ViewStyle::useSecondaryColour(m_destinationHeading);
    const auto& folder = m_model.destination();
    // Without a destination the whole row is hidden, so the name left from an earlier folder does
    // not show.
    m_destination->setVisible(folder.has_value());
    if (folder) {
        const QString path = QString::fromStdString(folder->string());
        QString name = QString::fromStdString(folder->filename().string());
        // filename() is empty for a root such as "/" and for a path that ends in a separator; the
        // full path then stands in, so the row is not blank.
        if (name.isEmpty())
            name = path;
        m_destinationName->setText(name);
        ViewStyle::setPlainToolTip(m_destinationName, path);
        m_destinationName->setAccessibleName(name);
    }
    m_choose->setText(text(folder ? "Change folder…" : "Choose folder…"));
    m_choose->setAccessibleName(m_choose->text());
    m_choose->setEnabled(!m_model.isRunning());
    m_note->setText(text("A new folder for every run. Nothing gets replaced."));
    ViewStyle::useSecondaryColour(m_note);

    // hasActiveJobs() only picks the wording. Whether the button works is up to canRun(), and the
    // folder button above follows isRunning(), so the three can differ.
    m_runTitle->setText(text(m_model.hasActiveJobs() ? "Add to queue" : "Run task"));
    // The visible title belongs to a child label, so the button needs this name for screen readers
    // to announce it.
    m_run->setAccessibleName(m_runTitle->text());
    m_run->setEnabled(m_model.canRun());

    const auto line = hint(m_model, m_workflow);
    m_hint->setVisible(line.has_value());
    if (line) {
        // `line` itself stays English whatever language is shown, so the size test below can match
        // the opening words built in hint(). Rewording them there means changing the test too.
        m_hint->setText(text(*line));
        // The missing-files line is a little smaller than the other two.
        m_hint->setFont(ViewStyle::pixelFont(font(), line->starts_with("Choose at least ") ? 11 : 10));
        ViewStyle::useSecondaryColour(m_hint);
    }
}
