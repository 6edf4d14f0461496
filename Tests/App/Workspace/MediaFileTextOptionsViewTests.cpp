#include "App/Support/AppModelFakes.h"
#include "App/Support/AppModelTestAccess.h"
#include "App/Support/OptionCardHarness.h"
#include "App/Support/WidgetLookup.h"
#include "Workspace/FilePlanView.h"
#include "Workspace/InputsCard.h"
#include "Workspace/LocaleNumberField.h"
#include "Workspace/MediaFileTextOptionsView.h"
#include "Workspace/WorkspaceView.h"

#include "Catalog/Catalog.h"
#include "Catalog/Localization.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Quillet;
using QuilletTest::child;
using QuilletTest::labelText;
using QuilletTest::modelState;
using QuilletTest::OptionCardHarness;
using QuilletTest::planRows;
using QuilletTest::shown;
namespace fs = std::filesystem;

namespace {

QStringList itemTexts(const QComboBox& picker)
{
    QStringList texts;
    for (int index = 0; index < picker.count(); ++index)
        texts.append(picker.itemText(index));
    return texts;
}

// The layout, at any depth under `root`, that holds `widget` itself.
QLayout* layoutHolding(QLayout* root, const QWidget* widget)
{
    for (int index = 0; index < root->count(); ++index) {
        QLayoutItem* item = root->itemAt(index);
        if (item->widget() == widget)
            return root;
        if (QLayout* inner = item->layout())
            if (QLayout* found = layoutHolding(inner, widget))
                return found;
    }
    return nullptr;
}

void replaceText(QLineEdit* field, const QString& typed)
{
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClicks(field, typed);
}

// What the card shows for each task with the defaults

struct TaskCase
{
    const char* name;
    WorkflowID task;
    // Widgets that must be there, by name.
    std::vector<const char*> widgets;
    // Label and field texts by name, as shown.
    std::vector<std::pair<const char*, const char*>> texts;
    bool planReview = false;
};

class MediaFileTextTask : public testing::TestWithParam<TaskCase>
{
};

QString shownText(const QWidget& view, const char* name)
{
    if (const auto* label = child<QLabel>(view, name))
        return label->text();
    if (const auto* field = child<QLineEdit>(view, name))
        return field->text();
    if (const auto* picker = child<QComboBox>(view, name))
        return picker->currentText();
    if (const auto* stepper = child<QSpinBox>(view, name))
        return stepper->text();
    if (const auto* message = child<QPlainTextEdit>(view, name))
        return message->toPlainText();
    return QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

TEST_P(MediaFileTextTask, showsItsControlsWithTheDefaults)
{
    const auto& row = GetParam();
    OptionCardHarness harness(row.task);
    MediaFileTextOptionsView view(*harness.model, harness.task());
    EXPECT_EQ(labelText(view, "eyebrow"), "02 · MAKE IT YOURS");
    for (const char* name : row.widgets)
        EXPECT_NE(child(view, name), nullptr) << name;
    for (const auto& [name, expected] : row.texts)
        EXPECT_EQ(shownText(view, name), QString::fromUtf8(expected)) << name;
    EXPECT_EQ(view.findChild<FilePlanView*>() != nullptr, row.planReview);
}

const char* const readyHint = "These settings are ready to use. Review the limitations below before running.";

INSTANTIATE_TEST_SUITE_P(Tasks,
    MediaFileTextTask,
    testing::Values(TaskCase{"transcodeVideo", WorkflowID::transcodeVideo, {"extended.videoQuality"},
                        {{"extended.videoQuality", "Balanced · everyday sharing"}}},
        TaskCase{"resizeVideo", WorkflowID::resizeVideo, {}, {{"extended.videoHeight", "720p"}}},
        TaskCase{"trimMedia", WorkflowID::trimMedia, {},
            {{"media.start", "0"}, {"media.end", "2"},
                {"extended.caption", "The end must be within every selected recording."}}},
        TaskCase{"convertAudio", WorkflowID::convertAudio, {}, {{"extended.audioFormat", "M4A · compact AAC"}}},
        TaskCase{"exportFrames", WorkflowID::exportFrames, {}, {{"extended.frameCount", "3 evenly spaced frames"}}},
        TaskCase{"mergeAudio", WorkflowID::mergeAudio, {},
            {{"extended.hint",
                "Use the arrows to arrange your audio files. Sample rate and channel count must match."}}},
        TaskCase{"adjustLoudness", WorkflowID::adjustLoudness, {"extended.decibels"},
            {{"extended.volumeTitle", "Volume adjustment"}, {"extended.decibelValue", "-6 dB"}}},
        TaskCase{"renameFiles", WorkflowID::renameFiles,
            {"extended.prefix", "extended.suffix", "extended.find", "extended.replacement"},
            {{"extended.letterCase", "Keep original case"}, {"extended.prefix", ""}}, true},
        TaskCase{
            "organizeFiles", WorkflowID::organizeFiles, {}, {{"extended.organizationRule", "File extension"}}, true},
        TaskCase{"folderSizes", WorkflowID::folderSizes, {},
            {{"extended.hint", "Choose one folder. Quillet reports visible files only, largest first."}}},
        TaskCase{"textDiff", WorkflowID::textDiff, {},
            {{"extended.hint", "Choose exactly two UTF-8 files. Use the arrows to put the older version first."}}},
        TaskCase{"qrCodes", WorkflowID::qrCodes, {"extended.qrGenerate", "extended.qrRead"},
            {{"qr.message", "Hello from Quillet"},
                {"extended.caption", "No input file needed. Choose a destination, then run."}}},
        TaskCase{"checksum", WorkflowID::checksum, {}, {{"extended.hint", readyHint}}},
        TaskCase{"extractZIP", WorkflowID::extractZIP, {}, {{"extended.hint", readyHint}}},
        TaskCase{"renderTextPDF", WorkflowID::renderTextPDF, {}, {{"extended.hint", readyHint}}}),
    [](const testing::TestParamInfo<TaskCase>& info) { return std::string(info.param.name); });

TEST(MediaFileTextOptionsView, renameStartsWithSequenceNumbersOnAndTheDateOff)
{
    OptionCardHarness harness(WorkflowID::renameFiles);
    MediaFileTextOptionsView view(*harness.model, harness.task());
    auto* sequence = child<QCheckBox>(view, "extended.sequence");
    auto* date = child<QCheckBox>(view, "extended.includeDate");
    ASSERT_NE(sequence, nullptr);
    ASSERT_NE(date, nullptr);
    EXPECT_TRUE(sequence->isChecked());
    EXPECT_EQ(sequence->text(), "Add sequence numbers");
    EXPECT_FALSE(date->isChecked());
    EXPECT_EQ(date->text(), "Include modification date");

    date->click();
    EXPECT_TRUE(harness.model->renameSettings().includeDate);
    EXPECT_TRUE(harness.model->renameSettings().sequence);
    auto* letterCase = child<QComboBox>(view, "extended.letterCase");
    EXPECT_EQ(itemTexts(*letterCase), (QStringList{"Keep original case", "lowercase", "UPPERCASE"}));
    emit letterCase->activated(2);
    EXPECT_EQ(harness.model->renameSettings().letterCase, NameCase::uppercase);
    EXPECT_TRUE(harness.model->renameSettings().includeDate) << "one member changes, the others stay";
}

struct PickerCase
{
    const char* name;
    WorkflowID task;
    const char* picker;
    int index;
    std::function<bool(const AppModel&)> written;
};

class MediaFileTextPicker : public testing::TestWithParam<PickerCase>
{
};

TEST_P(MediaFileTextPicker, aChoiceWritesTheModelAndShowsIt)
{
    const auto& row = GetParam();
    OptionCardHarness harness(row.task);
    MediaFileTextOptionsView view(*harness.model, harness.task());
    auto* picker = child<QComboBox>(view, row.picker);
    ASSERT_NE(picker, nullptr);
    picker->setCurrentIndex(row.index);
    emit picker->activated(row.index);
    EXPECT_TRUE(row.written(*harness.model));
    view.sync();
    EXPECT_EQ(picker->currentIndex(), row.index);
}

INSTANTIATE_TEST_SUITE_P(Pickers,
    MediaFileTextPicker,
    testing::Values(PickerCase{"compactVideo", WorkflowID::transcodeVideo, "extended.videoQuality", 0,
                        [](const AppModel& m) { return m.videoQuality() == VideoQuality::compact; }},
        PickerCase{"highestVideo", WorkflowID::transcodeVideo, "extended.videoQuality", 2,
            [](const AppModel& m) { return m.videoQuality() == VideoQuality::highest; }},
        PickerCase{"height1080", WorkflowID::resizeVideo, "extended.videoHeight", 2,
            [](const AppModel& m) { return m.videoHeight() == 1080; }},
        PickerCase{"height480", WorkflowID::resizeVideo, "extended.videoHeight", 0,
            [](const AppModel& m) { return m.videoHeight() == 480; }},
        PickerCase{"wav", WorkflowID::convertAudio, "extended.audioFormat", 1,
            [](const AppModel& m) { return m.audioFormat() == AudioFormat::wav; }},
        PickerCase{"month", WorkflowID::organizeFiles, "extended.organizationRule", 1,
            [](const AppModel& m) { return m.organizationRule() == OrganizationRule::modifiedMonth; }}),
    [](const testing::TestParamInfo<PickerCase>& info) { return std::string(info.param.name); });

TEST(MediaFileTextOptionsView, syncingFromTheModelWritesNothingBack)
{
    for (const auto task : {WorkflowID::trimMedia, WorkflowID::renameFiles, WorkflowID::adjustLoudness,
             WorkflowID::exportFrames, WorkflowID::qrCodes, WorkflowID::organizeFiles}) {
        OptionCardHarness harness(task);
        MediaFileTextOptionsView view(*harness.model, harness.task());
        QSignalSpy writes(harness.model.get(), &AppModel::optionsChanged);
        view.sync();
        view.sync();
        EXPECT_EQ(writes.count(), 0) << rawValue(task);
    }
}

TEST(MediaFileTextOptionsView, noControlReactsWhileTheTaskRuns)
{
    OptionCardHarness harness(WorkflowID::renameFiles);
    MediaFileTextOptionsView view(*harness.model, harness.task());
    modelState(*harness.model).setIsRunning(true);
    EXPECT_FALSE(view.isEnabled());
    for (const char* name : {"extended.prefix", "extended.sequence", "extended.letterCase", "files.reviewed"})
        EXPECT_FALSE(child(view, name)->isEnabled()) << name;
    modelState(*harness.model).setIsRunning(false);
    EXPECT_TRUE(child(view, "files.reviewed")->isEnabled());
}

// Trim times

TEST(MediaFileTextOptionsView, trimFieldsReadAndShowTheCommaOfASpanishWindow)
{
    OptionCardHarness harness(WorkflowID::trimMedia);
    MediaFileTextOptionsView view(*harness.model, harness.task());
    view.setLocale(QLocale(QLocale::Spanish, QLocale::Spain));
    auto* end = child<QLineEdit>(view, "media.end");
    ASSERT_NE(end, nullptr);

    replaceText(end, QStringLiteral("1,5"));
    EXPECT_EQ(harness.model->trimEnd(), 1.5);
    QTest::keyClick(end, Qt::Key_Return);
    EXPECT_EQ(end->text(), "1,5");

    // The model's value is written the window's way, and follows a change of the window's locale.
    harness.model->setTrimStart(0.25);
    EXPECT_EQ(child<QLineEdit>(view, "media.start")->text(), "0,25");
    view.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(child<QLineEdit>(view, "media.start")->text(), "0.25");
    EXPECT_EQ(end->text(), "1.5");
}

TEST(MediaFileTextOptionsView, trimTextThatIsNoNumberNeverReachesTheOptionsAndReverts)
{
    struct Case
    {
        const char* typed;
    };
    for (const Case row : {Case{"abc"}, Case{"nan"}, Case{"inf"}, Case{""}}) {
        OptionCardHarness harness(WorkflowID::trimMedia);
        MediaFileTextOptionsView view(*harness.model, harness.task());
        view.setLocale(QLocale(QLocale::Spanish, QLocale::Spain));
        auto* start = child<QLineEdit>(view, "media.start");
        QSignalSpy writes(harness.model.get(), &AppModel::optionsChanged);
        start->selectAll();
        QTest::keyClick(start, Qt::Key_Delete);
        QTest::keyClicks(start, QString::fromLatin1(row.typed));
        // Something unrelated redraws the card mid-edit: the typed text stays until editing ends.
        view.sync();
        EXPECT_EQ(start->text(), QString::fromLatin1(row.typed)) << row.typed;
        EXPECT_EQ(writes.count(), 0) << row.typed;
        EXPECT_EQ(harness.model->trimStart(), 0) << row.typed;
        QTest::keyClick(start, Qt::Key_Return);
        EXPECT_EQ(start->text(), "0") << row.typed;
        EXPECT_EQ(writes.count(), 0) << row.typed;
    }
}

// The workspace around the card: what Run takes

struct WorkspaceRun : OptionCardHarness
{
    using OptionCardHarness::OptionCardHarness;

    std::unique_ptr<WorkspaceView> view;

    WorkspaceView& show()
    {
        view = std::make_unique<WorkspaceView>(*model, task());
        view->setLocale(QLocale(QLocale::Spanish, QLocale::Spain));
        view->resize(1100, 900);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return *view;
    }

    QAbstractButton* runButton() const { return child<QAbstractButton>(*view, "task.run"); }

    // For the QR codes task: switches to reading and chooses one image, as the inputs card then offers.
    fs::path chooseImageWhileReading()
    {
        child<QPushButton>(*view, "extended.qrRead")->click();
        fs::path image = file("code.png", "not really a PNG");
        add({image});
        EXPECT_EQ(model->inputs(), std::vector<fs::path>{image});
        EXPECT_TRUE(shown(view->findChild<InputsCard*>(), view.get()));
        modelState(*model).setDestination(results);
        return image;
    }

    ~WorkspaceRun() { view.reset(); }
};

TEST(MediaFileTextOptionsView, runPressedStraightAfterTypingTakesTheTypedTime)
{
    WorkspaceRun harness(WorkflowID::trimMedia);
    harness.add({harness.file("clip.mp4")});
    modelState(*harness.model).setDestination(harness.results);
    WorkspaceView& view = harness.show();
    auto* end = child<QLineEdit>(view, "media.end");
    ASSERT_NE(end, nullptr);
    end->setFocus();
    replaceText(end, QStringLiteral("1,5"));
    QAbstractButton* run = harness.runButton();
    ASSERT_TRUE(run && run->isEnabled());
    QTest::mouseClick(run, Qt::LeftButton, {}, run->rect().center());

    ASSERT_EQ(harness.model->jobs().size(), 1u);
    EXPECT_EQ(harness.model->jobs().front().options, (WorkflowOptions{MediaOptions{MediaOptions::Trim{0, 1.5}}}));
    ASSERT_TRUE(harness.waitFor([&] { return harness.latch.started().size() == 1; }));
    EXPECT_EQ(harness.latch.started().front().options, (WorkflowOptions{MediaOptions{MediaOptions::Trim{0, 1.5}}}));
}

TEST(MediaFileTextOptionsView, anEndBeforeTheStartKeepsRunUnavailable)
{
    WorkspaceRun harness(WorkflowID::trimMedia);
    harness.add({harness.file("clip.mp4")});
    modelState(*harness.model).setDestination(harness.results);
    WorkspaceView& view = harness.show();
    replaceText(child<QLineEdit>(view, "media.start"), QStringLiteral("3"));
    EXPECT_FALSE(harness.runButton()->isEnabled());
    replaceText(child<QLineEdit>(view, "media.end"), QStringLiteral("3,5"));
    EXPECT_TRUE(harness.runButton()->isEnabled());
}

// Beside the trim times and the rename texts the card names the rule they break, and only while they do.
TEST(MediaFileTextOptionsView, aBrokenRuleIsNamedUnderItsFields)
{
    {
        OptionCardHarness harness(WorkflowID::trimMedia);
        MediaFileTextOptionsView view(*harness.model, harness.task());
        EXPECT_FALSE(shown(child<QLabel>(view, "extended.rule"), &view));
        harness.model->setTrimStart(30);
        harness.model->setTrimEnd(10);
        EXPECT_TRUE(shown(child<QLabel>(view, "extended.rule"), &view));
        EXPECT_EQ(child<QLabel>(view, "extended.rule")->text().toStdString(), AppModel::trimRule);
        harness.model->setTrimEnd(40);
        EXPECT_FALSE(shown(child<QLabel>(view, "extended.rule"), &view));
    }
    OptionCardHarness harness(WorkflowID::renameFiles);
    MediaFileTextOptionsView view(*harness.model, harness.task());
    EXPECT_FALSE(shown(child<QLabel>(view, "extended.rule"), &view));
    child<QLineEdit>(view, "extended.prefix")->setText(QStringLiteral("2024:"));
    Q_EMIT child<QLineEdit>(view, "extended.prefix")->textEdited(QStringLiteral("2024:"));
    EXPECT_TRUE(shown(child<QLabel>(view, "extended.rule"), &view));
    EXPECT_EQ(child<QLabel>(view, "extended.rule")->text().toStdString(), AppModel::renameRule);
}

// The QR codes task

TEST(MediaFileTextOptionsView, readingHidesTheMessageAndGeneratingBringsItBack)
{
    OptionCardHarness harness(WorkflowID::qrCodes);
    MediaFileTextOptionsView view(*harness.model, harness.task());
    auto* message = child<QPlainTextEdit>(view, "qr.message");
    ASSERT_NE(message, nullptr);
    message->setPlainText(QStringLiteral("https://example.test/ñ"));
    EXPECT_EQ(harness.model->qrText(), "https://example.test/ñ");
    EXPECT_EQ(child(view, "extended.qrMode")->accessibleName(), "What would you like to do?");

    child<QPushButton>(view, "extended.qrRead")->click();
    EXPECT_TRUE(harness.model->qrReading());
    EXPECT_FALSE(shown(child(view, "extended.qrGenerating"), &view));
    EXPECT_TRUE(child<QPushButton>(view, "extended.qrRead")->isChecked());

    child<QPushButton>(view, "extended.qrGenerate")->click();
    EXPECT_FALSE(harness.model->qrReading());
    EXPECT_TRUE(shown(message, &view));
    EXPECT_EQ(message->toPlainText(), "https://example.test/ñ");
    EXPECT_FALSE(child<QPushButton>(view, "extended.qrRead")->isChecked());
}

TEST(MediaFileTextOptionsView, theMessageFieldGrowsFromThreeToFiveLines)
{
    OptionCardHarness harness(WorkflowID::qrCodes);
    MediaFileTextOptionsView view(*harness.model, harness.task());
    view.resize(600, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* message = child<QPlainTextEdit>(view, "qr.message");
    const int threeLines = message->height();
    message->setPlainText(QStringLiteral("1\n2\n3\n4"));
    const int fourLines = message->height();
    message->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"));
    const int many = message->height();
    message->setPlainText(QStringLiteral("1\n2\n3\n4\n5"));
    EXPECT_GT(fourLines, threeLines);
    EXPECT_GT(many, fourLines);
    EXPECT_EQ(message->height(), many) << "five lines is the most it shows";
    message->setPlainText(QStringLiteral("x"));
    EXPECT_EQ(message->height(), threeLines);
}

// An image chosen while reading stays chosen but is left out of a generating run: not recorded, not
// stamped (the file is gone by then, which would fail the stamp), not handed to the run.
TEST(MediaFileTextOptionsView, generatingLeavesAnImageChosenWhileReadingOutOfTheJob)
{
    WorkspaceRun harness(WorkflowID::qrCodes);
    WorkspaceView& view = harness.show();
    const fs::path image = harness.chooseImageWhileReading();

    child<QPushButton>(view, "extended.qrGenerate")->click();
    EXPECT_FALSE(shown(view.findChild<InputsCard*>(), &view));
    fs::remove(image);
    QAbstractButton* run = harness.runButton();
    ASSERT_TRUE(run->isEnabled());
    QTest::mouseClick(run, Qt::LeftButton, {}, run->rect().center());

    EXPECT_FALSE(harness.model->errorMessage().has_value())
        << harness.model->errorMessage().value_or(QString()).toStdString();
    ASSERT_EQ(harness.model->jobs().size(), 1u);
    const StoredJob& job = harness.model->jobs().front();
    EXPECT_TRUE(job.inputs.empty());
    EXPECT_TRUE(job.stamps.empty());
    EXPECT_EQ(job.options, (WorkflowOptions{DocumentOptions{DocumentOptions::QRGenerate{"Hello from Quillet"}}}));
    ASSERT_TRUE(harness.waitFor([&] { return harness.latch.started().size() == 1; }));
    EXPECT_TRUE(harness.latch.started().front().inputs.empty());
    // The choice itself is kept for reading again.
    EXPECT_EQ(harness.model->inputs(), std::vector<fs::path>{image});
}

TEST(MediaFileTextOptionsView, readingStillHandsTheChosenImageToTheRun)
{
    WorkspaceRun harness(WorkflowID::qrCodes);
    harness.show();
    const fs::path image = harness.chooseImageWhileReading();
    harness.runButton()->click();
    ASSERT_EQ(harness.model->jobs().size(), 1u);
    EXPECT_EQ(harness.model->jobs().front().stamps.size(), 1u);
    ASSERT_TRUE(harness.waitFor([&] { return harness.latch.started().size() == 1; }));
    EXPECT_EQ(harness.latch.started().front().inputs, std::vector<fs::path>{image});
}

// Loudness and frames

TEST(MediaFileTextOptionsView, theLoudnessSliderSpansItsRangeAndShowsWholeDecibels)
{
    OptionCardHarness harness(WorkflowID::adjustLoudness);
    MediaFileTextOptionsView view(*harness.model, harness.task());
    auto* slider = child<QSlider>(view, "extended.decibels");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->minimum(), -24);
    EXPECT_EQ(slider->maximum(), 6);
    EXPECT_EQ(slider->singleStep(), 1);
    EXPECT_EQ(slider->value(), -6);
    EXPECT_EQ(slider->accessibleName(), "Volume adjustment in decibels");

    struct Case
    {
        int position;
        const char* shown;
    };
    for (const auto row : {Case{-24, "-24 dB"}, Case{6, "6 dB"}, Case{0, "0 dB"}, Case{-1, "-1 dB"}}) {
        slider->setValue(row.position);
        EXPECT_EQ(harness.model->decibels(), row.position);
        EXPECT_EQ(labelText(view, "extended.decibelValue"), row.shown);
    }
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(harness.model->decibels(), 0);
    slider->setValue(6);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(harness.model->decibels(), 6) << "the slider cannot leave its range";

    EXPECT_EQ(MediaFileTextOptionsView::decibelText(-6.4), "-6 dB");
    EXPECT_EQ(MediaFileTextOptionsView::decibelText(2.6), "3 dB");
}

TEST(MediaFileTextOptionsView, theFrameStepperCountsFromOneToThirty)
{
    OptionCardHarness harness(WorkflowID::exportFrames);
    MediaFileTextOptionsView view(*harness.model, harness.task());
    auto* frames = child<QSpinBox>(view, "extended.frameCount");
    ASSERT_NE(frames, nullptr);
    EXPECT_EQ(frames->minimum(), 1);
    EXPECT_EQ(frames->maximum(), 30);
    frames->stepUp();
    EXPECT_EQ(harness.model->frameCount(), 4);
    EXPECT_EQ(frames->text(), "4 evenly spaced frames");
    EXPECT_EQ(frames->accessibleName(), "4 evenly spaced frames");
    frames->setValue(30);
    frames->stepUp();
    EXPECT_EQ(harness.model->frameCount(), 30);
    frames->setValue(1);
    frames->stepDown();
    EXPECT_EQ(harness.model->frameCount(), 1);
    EXPECT_EQ(frames->text(), "1 evenly spaced frames");
}

// The loudness slider's and the frame stepper's ends are the task's own bounds: a run takes both ends and
// refuses a step past either.
TEST(MediaFileTextOptionsView, theSliderAndTheStepperSpanExactlyTheValuesARunAccepts)
{
    struct Case
    {
        WorkflowID task;
        const char* control;
        std::function<void(AppModel&, int)> write;
    };
    for (const auto& row :
        std::vector<Case>{
            {WorkflowID::adjustLoudness, "extended.decibels", [](AppModel&m, int value) { m.setDecibels(value); }},
            {WorkflowID::exportFrames, "extended.frameCount", [](AppModel&m, int value) { m.setFrameCount(value); }}}) {
        SCOPED_TRACE(row.control);
        OptionCardHarness harness(row.task);
        MediaFileTextOptionsView view(*harness.model, harness.task());
        const auto* control = child<QAbstractSlider>(view, row.control);
        const auto* stepper = child<QSpinBox>(view, row.control);
        ASSERT_TRUE(control || stepper);
        const int minimum = control ? control->minimum() : stepper->minimum();
        const int maximum = control ? control->maximum() : stepper->maximum();
        struct Value
        {
            int value;
            bool accepted;
        };
        for (const auto& [value, accepted] :
            {Value{minimum, true}, Value{maximum, true}, Value{minimum - 1, false}, Value{maximum + 1, false}}) {
            row.write(*harness.model, value);
            SCOPED_TRACE(value);
            if (accepted)
                EXPECT_NO_THROW(harness.model->currentOptions().validate(row.task));
            else
                EXPECT_THROW(harness.model->currentOptions().validate(row.task), QuilletError);
        }
    }
}

// Spanish

TEST(MediaFileTextOptionsView, showsItsTextsInSpanish)
{
    struct Case
    {
        WorkflowID task;
        const char* name;
        const char* shown;
    };
    const std::vector<Case> table{
        {WorkflowID::exportFrames, "eyebrow", "02 · HAZLO A TU MANERA"},
        {WorkflowID::exportFrames, "extended.frameCount", "3 fotogramas repartidos de forma uniforme"},
        {WorkflowID::transcodeVideo, "extended.videoQuality", "Equilibrada · para compartir a diario"},
        {WorkflowID::convertAudio, "extended.audioFormat", "M4A · AAC compacto"},
        {WorkflowID::trimMedia, "extended.caption", "El fin debe quedar dentro de cada grabación seleccionada."},
        {WorkflowID::adjustLoudness, "extended.volumeTitle", "Ajuste de volumen"},
        {WorkflowID::adjustLoudness, "extended.decibelValue", "-6 dB"},
        {WorkflowID::renameFiles, "extended.letterCase", "Mantener como están"},
        {WorkflowID::organizeFiles, "extended.organizationRule", "Extensión del archivo"},
        {WorkflowID::qrCodes, "extended.qrQuestion", "¿Qué quieres hacer?"},
        {WorkflowID::checksum, "extended.hint",
            "Estos ajustes están listos para usar. Revisa las limitaciones de abajo antes de ejecutar la tarea."},
        {WorkflowID::verifyChecksums, "extended.hint",
            "Añade un manifiesto .sha256.json y los archivos que enumera. Quillet informa de coincidencias, cambios, "
            "archivos que faltan y archivos de más."},
    };
    for (const auto& row : table) {
        OptionCardHarness harness(row.task);
        harness.speakSpanish();
        MediaFileTextOptionsView view(*harness.model, harness.task());
        EXPECT_EQ(shownText(view, row.name), QString::fromUtf8(row.shown)) << rawValue(row.task) << " " << row.name;
    }

    OptionCardHarness harness(WorkflowID::renameFiles);
    MediaFileTextOptionsView view(*harness.model, harness.task());
    EXPECT_EQ(child<QCheckBox>(view, "extended.sequence")->text(), "Add sequence numbers");
    // A language switch reaches the card at once.
    harness.speakSpanish();
    EXPECT_EQ(child<QCheckBox>(view, "extended.sequence")->text(), "Añadir números de secuencia");
    EXPECT_EQ(child(view, "extended.find")->accessibleName(), "Buscar");
    EXPECT_EQ(child(view, "extended.replacement")->accessibleName(), "Reemplazar por");
    EXPECT_EQ(itemTexts(*child<QComboBox>(view, "extended.letterCase")),
        (QStringList{"Mantener como están", "minúsculas", "MAYÚSCULAS"}));
    EXPECT_EQ(labelText(view, "plan.title"), "Revisa cada copia");
}

// Every text the card can show, in English: labels and buttons, picker entries, stepper and accessible
// names; file names, typed values and the decibel value (never translated) are left out.
std::set<std::string> interfaceTexts(const QWidget& view)
{
    std::set<std::string> texts;
    const auto add = [&](const QString& text) {
        if (!text.isEmpty())
            texts.insert(text.toStdString());
    };
    // The heading is shown upper-cased; its own test reads it in Spanish.
    const std::set<QString> data{"plan.original", "plan.output", "extended.decibelValue", "eyebrow"};
    for (const auto* label : view.findChildren<QLabel*>())
        if (!data.contains(label->objectName()))
            add(label->text());
    for (const auto* button : view.findChildren<QAbstractButton*>())
        add(button->text());
    for (const auto* picker : view.findChildren<QComboBox*>())
        for (const QString& item : itemTexts(*picker))
            add(item);
    for (const auto* stepper : view.findChildren<QSpinBox*>())
        add(stepper->text());
    for (const auto* widget : view.findChildren<QWidget*>())
        add(widget->accessibleName());
    return texts;
}

TEST(MediaFileTextOptionsView, everyTextItShowsHasASpanishEntry)
{
    for (const auto& definition : WorkflowCatalog::all()) {
        if (definition.category != WorkflowCategory::media && definition.category != WorkflowCategory::files
            && definition.category != WorkflowCategory::documents)
            continue;
        OptionCardHarness harness(definition.id);
        if (definition.id == WorkflowID::renameFiles || definition.id == WorkflowID::organizeFiles) {
            harness.add({harness.file("one.txt"), harness.file("two.txt")});
            ASSERT_TRUE(harness.planSettled());
        }
        MediaFileTextOptionsView view(*harness.model, definition);
        for (const auto& text : interfaceTexts(view)) {
            const bool translated = L10n::text(text, L10n::spanish) != text || L10n::translations().contains(text);
            EXPECT_TRUE(translated) << rawValue(definition.id) << ": \"" << text << "\"";
        }
    }
}

// Placement in the workspace

TEST(MediaFileTextOptionsView, theWorkspaceShowsItForEveryMediaFileAndDocumentTaskBelowTheInputs)
{
    for (const auto& definition : WorkflowCatalog::all()) {
        OptionCardHarness harness(definition.id);
        WorkspaceView view(*harness.model, definition);
        auto* editor = view.findChild<MediaFileTextOptionsView*>();
        const bool expected = definition.category == WorkflowCategory::media
            || definition.category == WorkflowCategory::files || definition.category == WorkflowCategory::documents;
        ASSERT_EQ(editor != nullptr, expected) << rawValue(definition.id);
        if (!editor)
            continue;
        QLayout* column = layoutHolding(view.widget()->layout(), editor);
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->indexOf(editor), column->indexOf(view.findChild<InputsCard*>()) + 1)
            << rawValue(definition.id);
    }
}

} // namespace
