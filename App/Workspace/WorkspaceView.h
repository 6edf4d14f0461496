#pragma once

#include "Catalog/Catalog.h"

#include <QScrollArea>

#include <filesystem>
#include <optional>
#include <vector>

class AppModel;
class Card;
class PDFImageOptionsView;
class MediaFileTextOptionsView;
class QBoxLayout;
class QHBoxLayout;
class InputsCard;
class ImagePreviewsView;
class PDFPagesView;
class QLabel;
class QPushButton;
class ResizeOptionCard;
class ReviewRunCard;
class WorkflowIcon;
class WorkspaceProgressCard;
class WorkspaceResultCard;

// The screen on which one task is prepared, run and inspected: back button, header, progress, result,
// error line, the task's cards and the review-and-run card. Reads the model on every change; besides
// the keyboard focus it keeps no state. The task is fixed for the view's life.
class WorkspaceView : public QScrollArea
{
    Q_OBJECT

public:
    // The four places keyboard focus is moved to.
    enum class KeyboardControl { back, destination, run, result };

    static constexpr int maximumContentWidth = 1100;
    static constexpr int padding = 36;

    WorkspaceView(AppModel& model, const Quillet::WorkflowDefinition& workflow, QWidget* parent = nullptr);

    AppModel& model() const noexcept { return m_model; }
    const Quillet::WorkflowDefinition& workflow() const noexcept { return m_workflow; }

    // Which of the four controls holds the keyboard focus within the window, if any.
    std::optional<KeyboardControl> focusedControl() const;
    void setFocusedControl(KeyboardControl control);
    // The review-and-run card stands under the inputs: the window is too narrow for the two columns.
    bool isStacked() const noexcept { return m_stacked; }

    void sync();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QHBoxLayout* makeHeader();
    void setUpErrorLine();
    QHBoxLayout* makeTaskArea();
    void setUpGoodToKnow();
    // The model's changes to `sync` and to the cards they touch.
    void connectToModel();
    QWidget* controlWidget(KeyboardControl control) const;
    void inputsChanged();
    void destinationChanged();
    void resultChanged();
    void runningChanged();
    void changeEvent(QEvent* event) override;
    void syncHeader();
    void syncError();
    void fitContentWidth();

    AppModel& m_model;
    const Quillet::WorkflowDefinition m_workflow;

    QWidget* m_content;
    QBoxLayout* m_area = nullptr;
    QBoxLayout* m_column = nullptr;
    QPushButton* m_back;
    QLabel* m_title;
    QLabel* m_subtitle;
    WorkspaceProgressCard* m_progress;
    WorkspaceResultCard* m_result;
    QWidget* m_error;
    QLabel* m_errorText;
    InputsCard* m_inputs;
    ResizeOptionCard* m_resizeOptions = nullptr;
    PDFImageOptionsView* m_pdfImageOptions = nullptr;
    MediaFileTextOptionsView* m_mediaFileTextOptions = nullptr;
    PDFPagesView* m_pdfPages;
    ImagePreviewsView* m_imagePreviews;
    Card* m_goodToKnow;
    QLabel* m_goodToKnowTitle;
    QLabel* m_limitation;
    QLabel* m_sizeLimits = nullptr;
    ReviewRunCard* m_review;

    // The last values focus moves were decided on: only a real change moves focus.
    std::vector<std::filesystem::path> m_seenInputs;
    std::optional<std::filesystem::path> m_seenDestination;
    bool m_seenResult = false;
    bool m_seenRunning = false;
    bool m_paletteSyncScheduled = false;
    bool m_stacked = false;
};
