#pragma once

#include "Components/Card.h"

#include "Catalog/Catalog.h"
#include "Catalog/OptionBounds.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class AppModel;
class Eyebrow;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSlider;
class QWidget;

// The option card of the PDF and image tasks (all but combining PDFs and resizing images): the task's
// stepper, picker, quality slider or text fields, or a sentence on how the task treats the files, then the
// rows of the page and image previews. Keeps no state: every control shows a copy of one model option and
// each change by the user goes straight to that option's setter; `sync()` reads them all again, and the
// card connects it to the model itself. Validates nothing: the model checks the options before a run.
//
// The password field is masked and hands its text to the model's `password` only. The form rows are keyed
// by field name, which is shown exactly as the document stores it, never as markup and never translated.
//
// The task is fixed for the view's life. Disabled as a whole while the workspace's job runs.
class PDFImageOptionsView : public Card
{
    Q_OBJECT

public:
    // The quality slider moves in steps of 0.05: its positions are twentieths, across the quality's bounds.
    static constexpr int qualityPositionsPerWhole = 20;
    static constexpr int minimumQualityPosition
        = static_cast<int>(Quillet::OptionBounds::quality.minimum * qualityPositionsPerWhole + 0.5);
    static constexpr int maximumQualityPosition
        = static_cast<int>(Quillet::OptionBounds::quality.maximum * qualityPositionsPerWhole + 0.5);

    PDFImageOptionsView(AppModel& model, const Quillet::WorkflowDefinition& workflow, QWidget* parent = nullptr);

    // Whether the workspace shows this card for `workflow`: every task but combining PDFs, creating
    // checksums, resizing images and the tasks of the media, files and documents categories.
    static bool isShownFor(const Quillet::WorkflowDefinition& workflow);

    void sync();

    // The caption under the quality slider, in English: the quality as a whole percentage, halves rounded
    // away from zero.
    static std::string qualityCaption(double quality);
    // The slider position nearest to `quality`, kept inside the slider's range; and the quality of a position.
    static int qualityPosition(double quality);
    static double qualityAt(int position);
    // The one sentence shown by a task without options, in English; none for the other tasks.
    static std::optional<std::string_view> hint(Quillet::WorkflowID task);

protected:
    void changeEvent(QEvent* event) override;

private:
    class Stepper;
    struct Choice
    {
        qint64 value;
        // English.
        std::string label;
    };
    struct FormRow
    {
        std::string name;
        QLabel* title;
        QLineEdit* field;
    };

    QString text(std::string_view english) const;
    void addStepper(std::string_view label,
        std::string_view unit,
        Quillet::Bounds<std::int64_t> range,
        const char* identifier,
        std::function<qint64(const AppModel&)> read,
        std::function<void(AppModel&, qint64)> write);
    void addPicker(std::string_view label,
        std::vector<Choice> choices,
        std::function<qint64(const AppModel&)> read,
        std::function<void(AppModel&, qint64)> write);
    void addTextField(std::string_view title,
        const char* identifier,
        std::function<QString(const AppModel&)> read,
        std::function<void(AppModel&, const QString&)> write);
    QLabel* addText(const char* name, double size);
    // The line that names the option rule the model reports broken, hidden until then.
    QLabel* ruleLabel();
    void addQualityGroup();
    void addForm();
    void syncPicker();
    void syncQuality();
    void syncForm();

    AppModel& m_model;
    const Quillet::WorkflowDefinition m_workflow;

    Eyebrow* m_heading;
    // A task has at most one stepper, one picker, one text field, one hint and one caption.
    Stepper* m_stepper = nullptr;
    std::function<qint64(const AppModel&)> m_readStepper;
    QLabel* m_pickerLabel = nullptr;
    std::string_view m_pickerTitle;
    QComboBox* m_picker = nullptr;
    std::vector<Choice> m_choices;
    std::function<qint64(const AppModel&)> m_readPicker;
    QLabel* m_fieldTitle = nullptr;
    std::string_view m_fieldTitleText;
    QLineEdit* m_field = nullptr;
    std::function<QString(const AppModel&)> m_readField;
    QLabel* m_hint = nullptr;
    QLabel* m_rule = nullptr;
    QLabel* m_caption = nullptr;
    std::string_view m_captionText;
    QWidget* m_qualityGroup = nullptr;
    QLabel* m_qualityLabel = nullptr;
    QSlider* m_quality = nullptr;
    QLabel* m_qualityCaption = nullptr;
    QLabel* m_formHint = nullptr;
    QGridLayout* m_form = nullptr;
    std::vector<FormRow> m_formRows;
    QWidget* m_loading;
    QLabel* m_loadingText;
    QWidget* m_error;
    QLabel* m_errorText;
};
