#pragma once

#include "Components/Card.h"

#include "Catalog/Catalog.h"
#include "Catalog/WorkflowOptions.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class AppModel;
class Eyebrow;
class FilePlanView;
class QBoxLayout;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QWidget;

// The option card of the media, file and document tasks (create checksums included): the controls of the
// task's options, or one sentence saying what to choose or how the task behaves, and for renaming and
// organising the review of the planned copies. The option values live in the model: every control writes
// its model property at once and `sync()` reads them back; the card keeps no state and connects its own
// sync to the model. Disabled as a whole, plan review included, while the workspace's job runs. The task is
// fixed for the card's life.
class MediaFileTextOptionsView : public Card
{
    Q_OBJECT

public:
    // The message field shows this many lines at least and grows to the most, then scrolls.
    static constexpr int messageMinimumLines = 3;
    static constexpr int messageMaximumLines = 5;

    MediaFileTextOptionsView(AppModel& model, const Quillet::WorkflowDefinition& workflow, QWidget* parent = nullptr);

    void sync();

    // The loudness value as shown: whole dB and " dB" ("-6 dB", "6 dB"); the same in every language.
    static QString decibelText(double decibels);
    // The frame stepper's label in English, the count first.
    static std::string frameLabel(qint64 count);

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Choice
    {
        int tag;
        std::string_view text;
    };

    QString text(std::string_view english) const;
    QBoxLayout* row();
    QLabel* addText(const char* name, std::string_view english, double size, bool secondary);
    // The line that names the option rule the model reports broken, hidden until then.
    void addRule();
    QLabel* titleFor(QWidget* control, std::string_view english, QWidget* parent = nullptr);
    // One row of titled controls: one that takes the whole row (`fill`, else it keeps its own width), or
    // several side by side.
    void addTitledRow(std::vector<std::pair<QWidget*, std::string_view>> controls, bool fill);
    void addPicker(const char* name,
        std::string_view title,
        std::vector<Choice> choices,
        std::function<int()> current,
        std::function<void(int)> choose);
    QLineEdit* renameField(const char* name, std::string Quillet::RenameOptions::*member);
    QCheckBox* renameToggle(const char* name, std::string_view title, bool Quillet::RenameOptions::*member);
    void addTrimField(const char* name,
        std::string_view title,
        std::function<double()> current,
        std::function<void(double)> write);
    void buildControls();
    void buildLoudness();
    void buildFrames();
    void buildRename();
    void buildQRCodes();

    AppModel& m_model;
    const Quillet::WorkflowDefinition m_workflow;
    Eyebrow* m_heading;
    FilePlanView* m_plan = nullptr;
    // The grid of the titled rows being added, and its row count.
    QGridLayout* m_form = nullptr;
    int m_formRows = 0;
    // One per control: shows the control's value and texts from the model.
    std::vector<std::function<void()>> m_syncs;
};
