#include "Workspace/WorkspaceView.h"

#include "Common/InterfaceText.h"
#include "Common/UserDefaults.h"
#include "Components/Card.h"
#include "Components/Palette.h"
#include "Components/ViewStyle.h"
#include "Components/WorkflowIcon.h"
#include "Model/AppModel.h"
#include "Workspace/ImagePreviewsView.h"
#include "Workspace/InputsCard.h"
#include "Workspace/MediaFileTextOptionsView.h"
#include "Workspace/PDFImageOptionsView.h"
#include "Workspace/PDFPagesView.h"
#include "Workspace/RecipeEditor.h"
#include "Workspace/ResizeOptionCard.h"
#include "Workspace/ReviewRunCard.h"
#include "Workspace/WorkspaceProgressCard.h"
#include "Workspace/WorkspaceResultCard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Quillet;

namespace {

// The error line's colour: an orange that reads on light and dark backgrounds.
const QColor errorOrange(230, 126, 34);

} // namespace

WorkspaceView::WorkspaceView(AppModel& model, const WorkflowDefinition& workflow, QWidget* parent)
    : QScrollArea(parent)
    , m_model(model)
    , m_workflow(workflow)
    , m_content(new QWidget(this))
    , m_back(new QPushButton(m_content))
    , m_title(new QLabel(m_content))
    , m_subtitle(new QLabel(m_content))
    , m_progress(new WorkspaceProgressCard(model, m_content))
    , m_result(new WorkspaceResultCard(model, m_content))
    , m_error(new QWidget(m_content))
    , m_errorText(new QLabel(m_error))
    , m_inputs(new InputsCard(model, workflow, m_content))
    , m_goodToKnow(new Card(m_content))
    , m_goodToKnowTitle(new QLabel(m_goodToKnow))
    , m_limitation(new QLabel(m_goodToKnow))
    , m_review(new ReviewRunCard(model, workflow, m_content))
    , m_seenInputs(model.inputs())
    , m_seenDestination(model.destination())
    , m_seenResult(model.result().has_value())
{
    setObjectName(QStringLiteral("workspace"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // Only a last resort: below the width where the two columns fit, the run card goes under the inputs.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* sections = new QVBoxLayout(m_content);
    sections->setSpacing(24);
    sections->setContentsMargins(padding, padding, padding, padding);

    m_back->setObjectName(QStringLiteral("workspace.back"));
    m_back->setFlat(true);
    m_back->setFont(ViewStyle::pixelFont(font(), 12));
    connect(m_back, &QPushButton::clicked, this, [this] { m_model.navigate(m_model.section()); });
    sections->addWidget(m_back, 0, Qt::AlignLeft);

    sections->addLayout(makeHeader());
    sections->addWidget(m_progress);
    sections->addWidget(m_result);
    setUpErrorLine();
    sections->addWidget(m_error);
    sections->addLayout(makeTaskArea());
    sections->addStretch(1);

    setWidget(m_content);
    connectToModel();

    sync();
    m_seenRunning = m_model.isRunning();
}

// The task's icon, title and subtitle.
QHBoxLayout* WorkspaceView::makeHeader()
{
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    header->addWidget(new WorkflowIcon(m_workflow, 60, m_content));
    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(7);
    m_title->setObjectName(QStringLiteral("workspace.title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(ViewStyle::serifFont(font(), 30, QFont::Medium));
    m_title->setWordWrap(true);
    headerTexts->addWidget(m_title);
    m_subtitle->setObjectName(QStringLiteral("workspace.subtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setFont(ViewStyle::pixelFont(font(), 13));
    m_subtitle->setWordWrap(true);
    headerTexts->addWidget(m_subtitle);
    header->addLayout(headerTexts, 1);
    return header;
}

void WorkspaceView::setUpErrorLine()
{
    auto* errorRow = new QHBoxLayout(m_error);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(6);
    errorRow->addWidget(ViewStyle::symbolLabel("exclamationmark.circle", errorOrange, 13, m_error), 0, Qt::AlignTop);
    m_errorText->setObjectName(QStringLiteral("task.error"));
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_errorText->setWordWrap(true);
    m_errorText->setFont(ViewStyle::pixelFont(font(), 13));
    ViewStyle::useColour(m_errorText, errorOrange);
    errorRow->addWidget(m_errorText, 1);
}

// The option and input cards in a column, with the review card beside them.
QHBoxLayout* WorkspaceView::makeTaskArea()
{
    auto* area = new QHBoxLayout;
    m_area = area;
    area->setSpacing(20);
    auto* column = new QVBoxLayout;
    m_column = column;
    column->setSpacing(20);
    // The recipe editor, the option editors of the other tasks and the previews have their own cards;
    // a task whose card does not exist shows its inputs and the review card alone.
    column->addWidget(new RecipeEditor(m_model, m_content));
    column->addWidget(m_inputs);
    if (m_workflow.id == WorkflowID::resizeImages) {
        m_resizeOptions = new ResizeOptionCard(m_model, m_content);
        column->addWidget(m_resizeOptions);
    }
    if (PDFImageOptionsView::isShownFor(m_workflow))
        column->addWidget(m_pdfImageOptions = new PDFImageOptionsView(m_model, m_workflow, m_content));
    if (m_workflow.category == WorkflowCategory::media || m_workflow.category == WorkflowCategory::files
        || m_workflow.category == WorkflowCategory::documents)
        column->addWidget(m_mediaFileTextOptions = new MediaFileTextOptionsView(m_model, m_workflow, m_content));
    // Each shows itself while the model holds its previews.
    m_pdfPages = new PDFPagesView(m_model, m_workflow, m_content);
    column->addWidget(m_pdfPages);
    m_imagePreviews = new ImagePreviewsView(m_model, m_workflow, m_content);
    column->addWidget(m_imagePreviews);
    setUpGoodToKnow();
    column->addWidget(m_goodToKnow);
    column->addStretch(1);
    area->addLayout(column, 1);
    area->addWidget(m_review, 0, Qt::AlignTop | Qt::AlignLeft);
    return area;
}

// The task's limitation and, for most tasks, the shared size limits.
void WorkspaceView::setUpGoodToKnow()
{
    m_goodToKnow->setObjectName(QStringLiteral("workspace.goodToKnow"));
    auto* goodToKnow = m_goodToKnow->contentLayout();
    goodToKnow->setSpacing(12);
    auto* goodToKnowTitle = new QHBoxLayout;
    goodToKnowTitle->setSpacing(6);
    goodToKnowTitle->addWidget(
        ViewStyle::symbolLabel("info.circle", m_goodToKnow->palette().color(QPalette::WindowText), 13, m_goodToKnow));
    m_goodToKnowTitle->setTextFormat(Qt::PlainText);
    m_goodToKnowTitle->setFont(ViewStyle::pixelFont(font(), 13, QFont::DemiBold));
    goodToKnowTitle->addWidget(m_goodToKnowTitle, 1);
    goodToKnow->addLayout(goodToKnowTitle);
    m_limitation->setObjectName(QStringLiteral("workspace.limitation"));
    m_limitation->setTextFormat(Qt::PlainText);
    m_limitation->setFont(ViewStyle::pixelFont(font(), 12));
    m_limitation->setWordWrap(true);
    goodToKnow->addWidget(m_limitation);
    // The size limits every task but these two shares, which its own limitation text may not name.
    if (m_workflow.id != WorkflowID::checksum && m_workflow.id != WorkflowID::folderSizes) {
        m_sizeLimits = new QLabel(m_goodToKnow);
        m_sizeLimits->setObjectName(QStringLiteral("workspace.sizeLimits"));
        m_sizeLimits->setTextFormat(Qt::PlainText);
        m_sizeLimits->setFont(ViewStyle::pixelFont(font(), 12));
        m_sizeLimits->setWordWrap(true);
        goodToKnow->addWidget(m_sizeLimits);
    }
}

void WorkspaceView::connectToModel()
{
    const auto syncNow = [this] { sync(); };
    for (auto signal : {&AppModel::recipeChanged, &AppModel::previewContentChanged, &AppModel::previewStateChanged,
             &AppModel::optionsChanged, &AppModel::filePlanChanged, &AppModel::jobsChanged, &AppModel::isRunningChanged,
             &AppModel::errorMessageChanged})
        connect(&m_model, signal, this, syncNow);
    // Progress ticks touch the progress card only.
    for (auto signal : {&AppModel::progressChanged, &AppModel::activeJobIDChanged})
        connect(&m_model, signal, this, [this] {
            if (m_model.isRunning())
                m_progress->sync();
        });
    connect(&m_model, &AppModel::inputsChanged, this, [this] {
        sync();
        inputsChanged();
    });
    connect(&m_model, &AppModel::destinationChanged, this, [this] {
        sync();
        destinationChanged();
    });
    connect(&m_model, &AppModel::resultChanged, this, [this] {
        sync();
        resultChanged();
    });
    connect(&m_model.defaults(), &UserDefaults::changed, this, syncNow);
    connect(&m_model, &AppModel::isRunningChanged, this, &WorkspaceView::runningChanged);
}

void WorkspaceView::sync()
{
    const auto& defaults = m_model.defaults();
    m_back->setText(interfaceText(defaults, "All tasks"));
    m_back->setAccessibleName(m_back->text());
    ViewStyle::useSecondaryColour(m_back);
    if (m_back->icon().isNull())
        m_back->setIcon(ViewStyle::symbolIcon("arrow.left", Palette::secondaryForeground(palette()), 12));
    syncHeader();

    m_progress->setVisible(m_model.isRunning());
    if (m_model.isRunning())
        m_progress->sync();
    m_result->setVisible(m_model.result().has_value());
    m_result->sync();
    syncError();

    m_inputs->setVisible(m_workflow.id != WorkflowID::qrCodes || m_model.qrReading());
    m_inputs->sync();
    if (m_resizeOptions)
        m_resizeOptions->sync();
    m_goodToKnowTitle->setText(interfaceText(defaults, "Good to know"));
    m_limitation->setText(interfaceText(defaults, m_workflow.limitation));
    ViewStyle::useSecondaryColour(m_limitation);
    if (m_sizeLimits) {
        m_sizeLimits->setText(interfaceText(defaults, AppModel::inputLimits));
        ViewStyle::useSecondaryColour(m_sizeLimits);
    }
    m_review->sync();
    // New rows or longer texts can change what fits side by side.
    fitContentWidth();
}

// A recipe in the model takes the header over from the task. One with 3 steps gives "Your files,
// through 3 reviewed steps." before translation.
void WorkspaceView::syncHeader()
{
    const auto& defaults = m_model.defaults();
    if (const auto& recipe = m_model.recipe()) {
        m_title->setText(interfaceText(defaults, recipe->name));
        m_subtitle->setText(interfaceText(
            defaults, "Your files, through " + std::to_string(recipe->steps.size()) + " reviewed steps."));
    } else {
        m_title->setText(interfaceText(defaults, m_workflow.title));
        m_subtitle->setText(interfaceText(defaults, m_workflow.subtitle));
    }
    ViewStyle::useSecondaryColour(m_subtitle);
}

// When the error is cleared the line is only hidden; its old text stays in the label until the
// next message replaces it.
void WorkspaceView::syncError()
{
    const auto& message = m_model.errorMessage();
    m_error->setVisible(message.has_value());
    if (message)
        m_errorText->setText(interfaceText(m_model.defaults(), *message));
}

// setFocusedControl() uses the result without a null test, so a new KeyboardControl value needs
// its own case here.
QWidget* WorkspaceView::controlWidget(KeyboardControl control) const
{
    switch (control) {
    case KeyboardControl::back:
        return m_back;
    case KeyboardControl::destination:
        return m_review->destinationButton();
    case KeyboardControl::run:
        return m_review->runButton();
    case KeyboardControl::result:
        return m_result->revealButton();
    }
    return nullptr;
}

// Asks the window for its focus widget, which is remembered even while another window is active.
// Gives nothing when the focus is elsewhere, for example on Cancel, which is not one of these
// controls.
std::optional<WorkspaceView::KeyboardControl> WorkspaceView::focusedControl() const
{
    const QWidget* focused = window()->focusWidget();
    for (const auto control :
        {KeyboardControl::back, KeyboardControl::destination, KeyboardControl::run, KeyboardControl::result})
        if (focused && focused == controlWidget(control))
            return control;
    return std::nullopt;
}

void WorkspaceView::setFocusedControl(KeyboardControl control)
{
    QWidget* target = controlWidget(control);
    target->setFocus(Qt::OtherFocusReason);
    // A result is read from the top, under the header, wherever the user was when it came (the progress card
    // above it goes away at the same time, which would otherwise leave the header scrolled out of view).
    const auto bringIntoView = [this, target, control] {
        if (control == KeyboardControl::result)
            verticalScrollBar()->setValue(verticalScrollBar()->minimum());
        ensureWidgetVisible(target);
    };
    bringIntoView();
    // Once the layout has taken in what changed (new rows, the run card stacked), scrolled to again.
    QTimer::singleShot(0, target, bringIntoView);
}

// The signal can arrive with the list unchanged, and then the focus stays where it is. A removed
// file counts as a change just as an added one does.
void WorkspaceView::inputsChanged()
{
    if (m_model.inputs() == m_seenInputs)
        return;
    m_seenInputs = m_model.inputs();
    setFocusedControl(KeyboardControl::destination);
}

// Setting the same destination again does not pull the focus to Run.
void WorkspaceView::destinationChanged()
{
    if (m_model.destination() == m_seenDestination)
        return;
    m_seenDestination = m_model.destination();
    setFocusedControl(KeyboardControl::run);
}

// Only the step from no result to a result collapses the list and moves the focus. If one result
// directly replaces another, sync() has updated the texts and rows, but the list stays as it was
// and the focus does not move.
void WorkspaceView::resultChanged()
{
    const bool present = m_model.result().has_value();
    // A result that just arrived shows its file list collapsed; focus follows it, but not its removal.
    if (present && !m_seenResult) {
        m_result->collapse();
        setFocusedControl(KeyboardControl::result);
    }
    m_seenResult = present;
}

void WorkspaceView::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    // The secondary texts and symbols carry colours of their own, made from the palette: once the new palette
    // has reached every card (after this event), they are made again from it.
    if (event->type() == QEvent::PaletteChange && !m_paletteSyncScheduled) {
        // One change can bring several palette events; the flag folds them into a single delayed
        // sync. It is cleared before that sync runs, so a palette change during it can schedule
        // another.
        m_paletteSyncScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_paletteSyncScheduled = false;
            // Replaced here because sync() leaves an icon that is already set alone.
            m_back->setIcon(ViewStyle::symbolIcon("arrow.left", Palette::secondaryForeground(palette()), 12));
            sync();
        });
    }
}

void WorkspaceView::runningChanged()
{
    const bool running = m_model.isRunning();
    if (running == m_seenRunning)
        return;
    m_seenRunning = running;
    // Run is disabled while the job runs and Qt would hand the focus to the sidebar: it stays on the workspace,
    // on Cancel while the job runs, on the result once one came (it arrives before the run ends; left on Run, the
    // next Space would run the job again) and on Run (or Back) once it ended without one.
    if (!isVisible())
        return;
    if (!running && m_model.result()) {
        setFocusedControl(KeyboardControl::result);
        return;
    }
    QWidget* target = nullptr;
    if (running)
        target = m_progress->cancelButton();
    else
        target = m_review->runButton()->isEnabled() ? m_review->runButton() : m_back;
    target->setFocus(Qt::OtherFocusReason);
    ensureWidgetVisible(target);
}

void WorkspaceView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // Spontaneous show events come from the window system, such as a restored window, and leave
    // the focus where the user had it.
    if (!event->spontaneous())
        setFocusedControl(KeyboardControl::back);
}

void WorkspaceView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fitContentWidth();
}

// Runs after each sync and resize, sets the side margins and then decides whether the run card
// fits beside the main column.
void WorkspaceView::fitContentWidth()
{
    // Wider windows centre the content at its maximum width.
    const int spare = std::max(0, viewport()->width() - maximumContentWidth);
    // With a viewport 100 wider than the maximum, each side gets padding + 50. At or below the
    // maximum, spare is 0 and only the padding is left.
    const int side = padding + spare / 2;
    m_content->layout()->setContentsMargins(side, padding, side, padding);
    // The main column's own minimum does not depend on the direction, so the choice cannot flip back and forth.
    const int sideBySide = m_column->minimumSize().width() + m_area->spacing() + ReviewRunCard::width + 2 * padding;
    // If the column needs at least 400, the two columns need 400 + 20 + 260 + 2 * padding; a
    // viewport of exactly that width still keeps them side by side.
    const bool stack = viewport()->width() < sideBySide;
    // Moving the card triggers a new layout, so it is moved only when the choice changes.
    if (stack == m_stacked)
        return;
    m_stacked = stack;
    // Stacked, the run card comes straight under the inputs and their options, before "Good to know".
    if (stack) {
        // removeWidget() neither deletes nor hides the card. Both layouts sit in m_content, so its
        // parent stays the same as well.
        m_area->removeWidget(m_review);
        m_column->insertWidget(m_column->indexOf(m_goodToKnow), m_review, 0, Qt::AlignLeft);
    } else {
        m_column->removeWidget(m_review);
        // The same place and alignment as in the constructor, so that going back gives the first
        // arrangement again.
        m_area->addWidget(m_review, 0, Qt::AlignTop | Qt::AlignLeft);
    }
}
