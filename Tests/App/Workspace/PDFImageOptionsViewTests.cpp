#include "App/Support/AppModelTestAccess.h"
#include "App/Support/WorkspaceHarness.h"
#include "Components/Eyebrow.h"
#include "Workspace/InputsCard.h"
#include "Workspace/PDFImageOptionsView.h"
#include "Workspace/WorkspaceView.h"

#include "Support/FileFixtures.h"
#include "Support/PDFFixtures.h"

#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Quillet;
using QuilletTest::modelState;
namespace fs = std::filesystem;

namespace {

std::string str(const QString& text)
{
    return text.toStdString();
}

// What the card shows below its heading, in layout order, one line per shown control or text.
void describe(const QLayout& layout, std::vector<std::string>& lines);

void describe(QWidget* widget, std::vector<std::string>& lines)
{
    if (widget->isHidden() || qobject_cast<Eyebrow*>(widget))
        return;
    if (auto* stepper = qobject_cast<QSpinBox*>(widget)) {
        lines.push_back("stepper " + str(stepper->objectName()) + " " + str(stepper->text()));
    } else if (auto* picker = qobject_cast<QComboBox*>(widget)) {
        std::string entries;
        for (int index = 0; index < picker->count(); ++index)
            entries += (index ? "|" : "") + str(picker->itemText(index));
        lines.push_back(
            "picker " + str(picker->accessibleName()) + ": " + entries + " = " + str(picker->currentText()));
    } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        lines.push_back(
            "field " + str(field->objectName()) + " " + str(field->accessibleName()) + " = " + str(field->text()));
    } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
        lines.push_back("slider " + str(slider->objectName()) + " " + str(slider->accessibleName()) + " = "
            + std::to_string(slider->value()));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        // A control's title is its accessible name, listed with the control.
        if (!label->buddy())
            lines.push_back(str(label->objectName()) + " " + str(label->text()));
    } else if (widget->layout()) {
        describe(*widget->layout(), lines);
    }
}

void describe(const QLayout& layout, std::vector<std::string>& lines)
{
    for (int index = 0; index < layout.count(); ++index) {
        QLayoutItem* item = layout.itemAt(index);
        if (item->widget())
            describe(item->widget(), lines);
        else if (item->layout())
            describe(*item->layout(), lines);
    }
}

std::vector<std::string> describe(const PDFImageOptionsView& view)
{
    std::vector<std::string> lines;
    describe(*view.contentLayout(), lines);
    return lines;
}

// The layout, among those nested in `layout`, that holds `widget` directly.
const QLayout* columnOf(const QLayout& layout, const QWidget* widget)
{
    if (layout.indexOf(widget) >= 0)
        return &layout;
    for (int index = 0; index < layout.count(); ++index)
        if (const QLayout* inner = layout.itemAt(index)->layout())
            if (const QLayout* found = columnOf(*inner, widget))
                return found;
    return nullptr;
}

// Each task family gets its controls

struct TaskControls
{
    const char* name;
    WorkflowID task;
    std::vector<std::string> shown;
};

class PDFImageControls : public testing::TestWithParam<TaskControls>
{
};

TEST_P(PDFImageControls, showTheTasksOwnControlsWithTheDefaults)
{
    WorkspaceHarness harness(GetParam().task);
    QSignalSpy options(harness.model.get(), &AppModel::optionsChanged);
    QSignalSpy preview(harness.model.get(), &AppModel::previewContentChanged);
    PDFImageOptionsView view(*harness.model, harness.task());
    EXPECT_EQ(labelText(view, "eyebrow"), "02 · MAKE IT YOURS");
    EXPECT_EQ(describe(view), GetParam().shown);
    // Showing the model's values writes nothing back.
    EXPECT_EQ(options.count(), 0);
    EXPECT_EQ(preview.count(), 0);
}

const std::string rotations = "90° clockwise|180°|90° counterclockwise";

INSTANTIATE_TEST_SUITE_P(PDFAndImageTasks,
    PDFImageControls,
    testing::Values(TaskControls{"split", WorkflowID::splitPDF, {"stepper pdf.split.size Pages per file: 1"}},
        TaskControls{"extract", WorkflowID::extractPDFPages, {"editing.hint Select the pages to keep below."}},
        TaskControls{"remove", WorkflowID::removePDFPages,
            {"editing.hint Select the pages to remove below. Keep at least one page."}},
        TaskControls{
            "rotate", WorkflowID::rotatePDFPages, {"picker Turn selected pages: " + rotations + " = 90° clockwise"}},
        TaskControls{"reorder", WorkflowID::reorderPDFPages,
            {"editing.hint Use the arrows beneath each page to arrange the document."}},
        TaskControls{"imagesToPDF", WorkflowID::imagesToPDF,
            {"editing.hint One image per A4 page, fitted within white margins. Input order becomes page order."}},
        TaskControls{"pdfToImages", WorkflowID::pdfToImages,
            {"picker Resolution: 72 dpi · compact|144 dpi · everyday|216 dpi · detailed = 144 dpi · everyday"}},
        TaskControls{"compressPDF", WorkflowID::compressPDF,
            {"editing.hint Use screen-sized images and JPEG compression where useful. If the file does not shrink, "
             "save an unchanged copy."}},
        TaskControls{"cropPDF", WorkflowID::cropPDF,
            {"stepper crop.percent Trim each edge: 10%",
                "editing.caption The shaded area will be outside the new crop."}},
        TaskControls{"number", WorkflowID::numberPDF, {"stepper  Start at: 1"}},
        TaskControls{"watermarkPDF", WorkflowID::watermarkPDF, {"field watermark.text Watermark text = DRAFT"}},
        TaskControls{"extractText", WorkflowID::extractPDFText,
            {"editing.hint Save existing selectable text, separated by page. Use OCR first for scanned pages."}},
        TaskControls{"ocr", WorkflowID::ocrPDF,
            {"editing.hint English + Spanish · on-device recognition\nUp to 100 pages. Existing text pages are "
             "preserved."}},
        TaskControls{"protect", WorkflowID::protectPDF,
            {"field pdf.password Opening password (8–32 ASCII characters) = ",
                "editing.caption Password is cleared after this task finishes and is never included in Activity."}},
        TaskControls{"fillForms", WorkflowID::fillPDFForms,
            {"pdf.form.hint Choose a PDF with editable text fields. Supported fields appear here."}},
        TaskControls{"convert", WorkflowID::convertImages, {"picker Save as: PNG|JPEG|TIFF|HEIC = PNG"}},
        TaskControls{"compressImages", WorkflowID::compressImages,
            {"slider image.quality Quality = 16", "image.qualityCaption Quality: 80% · transparency becomes white"}},
        TaskControls{"cropImages", WorkflowID::cropImages,
            {"stepper crop.percent Trim each edge: 10%",
                "editing.caption The shaded area will be outside the new crop."}},
        TaskControls{"transform", WorkflowID::transformImages,
            {"picker Transformation: " + rotations + "|Mirror horizontally|Mirror vertically = 90° clockwise"}},
        TaskControls{"inspect", WorkflowID::inspectImages,
            {"editing.hint The report can contain embedded private details. Review it before sharing."}},
        TaskControls{"stripMetadata", WorkflowID::stripImageMetadata,
            {"editing.hint Remove GPS, camera and descriptive metadata. Keep image pixels, orientation and color "
             "information."}},
        TaskControls{"watermarkImages", WorkflowID::watermarkImages, {"field watermark.text Watermark text = DRAFT"}},
        TaskControls{"contactSheet", WorkflowID::contactSheet,
            {"editing.hint 12 pictures per A4 page, with file names. Input order becomes reading order."}},
        // Never placed by the workspace; built anyway they show the heading alone.
        TaskControls{"merge", WorkflowID::mergePDF, {}},
        TaskControls{"resize", WorkflowID::resizeImages, {}},
        TaskControls{"checksum", WorkflowID::checksum, {}}),
    [](const testing::TestParamInfo<TaskControls>& info) { return std::string(info.param.name); });

TEST(PDFImageOptionsView, standsInTheWorkspaceForEveryPDFAndImageTaskButCombiningAndResizing)
{
    for (const auto& definition : WorkflowCatalog::all()) {
        SCOPED_TRACE(std::string(rawValue(definition.id)));
        const bool edited
            = (definition.category == WorkflowCategory::pdf || definition.category == WorkflowCategory::images)
            && definition.id != WorkflowID::mergePDF && definition.id != WorkflowID::resizeImages;
        WorkspaceHarness harness(definition.id);
        WorkspaceView view(*harness.model, harness.task());
        const auto* card = view.findChild<PDFImageOptionsView*>();
        EXPECT_EQ(card != nullptr, edited);
        if (card) {
            // In the main column, under the inputs and above "Good to know".
            const QLayout* column = columnOf(*view.widget()->layout(), card);
            ASSERT_NE(column, nullptr);
            const int place = column->indexOf(card);
            EXPECT_EQ(column->indexOf(view.findChild<InputsCard*>()), place - 1);
            EXPECT_GT(column->indexOf(child(view, "workspace.goodToKnow")), place);
        }
    }
}

// Steppers

struct StepCase
{
    const char* name;
    WorkflowID task;
    qint64 start;
    int key;
    qint64 expected;
    std::string text;
};

class PDFImageStepper : public testing::TestWithParam<StepCase>
{
};

TEST_P(PDFImageStepper, movesByOneStepAndStopsAtTheEndsOfItsRange)
{
    const auto& row = GetParam();
    WorkspaceHarness harness(row.task);
    AppModel& model = *harness.model;
    const auto read = [&] {
        return row.task == WorkflowID::splitPDF ? model.pagesPerFile()
            : row.task == WorkflowID::numberPDF ? model.startNumber()
                                                : model.cropPercent();
    };
    if (row.task == WorkflowID::splitPDF)
        model.setPagesPerFile(row.start);
    else if (row.task == WorkflowID::numberPDF)
        model.setStartNumber(row.start);
    else
        model.setCropPercent(row.start);
    PDFImageOptionsView view(model, harness.task());
    auto* stepper = view.findChild<QSpinBox*>();
    ASSERT_NE(stepper, nullptr);
    QSignalSpy writes(&model, &AppModel::optionsChanged);

    QTest::keyClick(stepper, static_cast<Qt::Key>(row.key));
    EXPECT_EQ(read(), row.expected);
    EXPECT_EQ(writes.count(), row.expected == row.start ? 0 : 1);
    EXPECT_EQ(str(stepper->text()), row.text);
    EXPECT_EQ(str(stepper->accessibleName()), row.text);
}

INSTANTIATE_TEST_SUITE_P(Steps,
    PDFImageStepper,
    testing::Values(StepCase{"splitUp", WorkflowID::splitPDF, 1, Qt::Key_Up, 2, "Pages per file: 2"},
        StepCase{"splitStopsAtOne", WorkflowID::splitPDF, 1, Qt::Key_Down, 1, "Pages per file: 1"},
        StepCase{"splitStopsAt200", WorkflowID::splitPDF, 200, Qt::Key_Up, 200, "Pages per file: 200"},
        StepCase{"cropDown", WorkflowID::cropImages, 10, Qt::Key_Down, 9, "Trim each edge: 9%"},
        StepCase{"cropStopsAt40", WorkflowID::cropPDF, 40, Qt::Key_Up, 40, "Trim each edge: 40%"},
        StepCase{"cropStopsAtOne", WorkflowID::cropPDF, 1, Qt::Key_Down, 1, "Trim each edge: 1%"},
        StepCase{"numberWithoutGrouping", WorkflowID::numberPDF, 999, Qt::Key_Up, 1000, "Start at: 1000"},
        StepCase{"numberStopsAt9999", WorkflowID::numberPDF, 9999, Qt::Key_Up, 9999, "Start at: 9999"}),
    [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// A stepper's ends are the task's own bounds: a run takes both ends and refuses a step past either.
TEST(PDFImageOptionsView, aStepperSpansExactlyTheValuesARunAccepts)
{
    struct Case
    {
        WorkflowID task;
        void (AppModel::*write)(qint64);
    };
    for (const auto& row :
        {Case{WorkflowID::splitPDF, &AppModel::setPagesPerFile}, Case{WorkflowID::cropPDF, &AppModel::setCropPercent},
            Case{WorkflowID::cropImages, &AppModel::setCropPercent},
            Case{WorkflowID::numberPDF, &AppModel::setStartNumber}}) {
        SCOPED_TRACE(std::string(rawValue(row.task)));
        WorkspaceHarness harness(row.task);
        AppModel& model = *harness.model;
        PDFImageOptionsView view(model, harness.task());
        const auto* stepper = view.findChild<QSpinBox*>();
        ASSERT_NE(stepper, nullptr);
        struct Value
        {
            qint64 value;
            bool accepted;
        };
        for (const auto& [value, accepted] : {Value{stepper->minimum(), true}, Value{stepper->maximum(), true},
                 Value{stepper->minimum() - 1, false}, Value{stepper->maximum() + 1, false}}) {
            (model.*row.write)(value);
            SCOPED_TRACE(value);
            if (accepted)
                EXPECT_NO_THROW(model.currentOptions().validate(row.task));
            else
                EXPECT_THROW(model.currentOptions().validate(row.task), QuilletError);
        }
    }
}

TEST(PDFImageOptionsView, aStepperFollowsTheModelAndItsTextIsNeverTypedOver)
{
    WorkspaceHarness harness(WorkflowID::splitPDF);
    PDFImageOptionsView view(*harness.model, harness.task());
    auto* stepper = child<QSpinBox>(view, "pdf.split.size");
    harness.model->setPagesPerFile(37);
    EXPECT_EQ(stepper->text(), "Pages per file: 37");
    QTest::keyClicks(stepper, "5");
    stepper->clearFocus();
    EXPECT_EQ(harness.model->pagesPerFile(), 37);
    EXPECT_EQ(stepper->text(), "Pages per file: 37");
    // The whole sentence fits the stepper.
    EXPECT_GE(
        stepper->sizeHint().width(), stepper->fontMetrics().horizontalAdvance(QStringLiteral("Pages per file: 200")));
    // Also after a switch to a language whose sentence is longer.
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    EXPECT_EQ(stepper->text(), "Páginas por archivo: 37");
    EXPECT_GE(stepper->sizeHint().width(),
        stepper->fontMetrics().horizontalAdvance(QStringLiteral("Páginas por archivo: 200")));
}

// Pickers

TEST(PDFImageOptionsView, pickingAnEntryWritesItsValue)
{
    struct Pick
    {
        WorkflowID task;
        int index;
        std::function<qint64(const AppModel&)> read;
        qint64 expected;
    };
    const std::vector<Pick> picks{
        {WorkflowID::rotatePDFPages, 2, [](const AppModel& model) { return model.rotation(); }, 270},
        {WorkflowID::pdfToImages, 2, [](const AppModel& model) { return model.dpi(); }, 216},
        {WorkflowID::convertImages, 3, [](const AppModel& model) { return static_cast<qint64>(model.imageFormat()); },
            static_cast<qint64>(ImageFormat::heic)},
        {WorkflowID::transformImages, 4,
            [](const AppModel& model) { return static_cast<qint64>(model.imageTransform()); },
            static_cast<qint64>(ImageTransform::mirrorVertical)},
    };
    for (const auto& pick : picks) {
        SCOPED_TRACE(std::string(rawValue(pick.task)));
        WorkspaceHarness harness(pick.task);
        PDFImageOptionsView view(*harness.model, harness.task());
        auto* picker = view.findChild<QComboBox*>();
        ASSERT_NE(picker, nullptr);
        picker->setCurrentIndex(pick.index);
        emit picker->activated(pick.index);
        EXPECT_EQ(pick.read(*harness.model), pick.expected);
        EXPECT_EQ(picker->currentIndex(), pick.index);
    }
}

// Quality

TEST(PDFImageOptionsView, convertingShowsTheQualityOnlyForJPEGAndHEICAndKeepsItsValue)
{
    WorkspaceHarness harness(WorkflowID::convertImages);
    AppModel& model = *harness.model;
    model.setQuality(0.45);
    PDFImageOptionsView view(model, harness.task());
    auto* group = child(view, "editing.qualityGroup");
    for (const auto format : {ImageFormat::png, ImageFormat::jpeg, ImageFormat::tiff, ImageFormat::heic}) {
        SCOPED_TRACE(std::string(rawValue(format)));
        model.setImageFormat(format);
        const bool quality = format == ImageFormat::jpeg || format == ImageFormat::heic;
        EXPECT_EQ(shownIn(group, view), quality);
        EXPECT_EQ(labelText(view, "image.qualityCaption"), "Quality: 45% · transparency becomes white");
        EXPECT_EQ(child<QSlider>(view, "image.quality")->value(), 9);
    }
    EXPECT_EQ(model.quality(), 0.45);
}

struct StoredQuality
{
    const char* name;
    double quality;
    int position;
    std::string caption;
};

class QualityCaption : public testing::TestWithParam<StoredQuality>
{
};

TEST_P(QualityCaption, roundsTheStoredQualityToAWholePercentage)
{
    WorkspaceHarness harness(WorkflowID::compressImages);
    harness.model->setQuality(GetParam().quality);
    PDFImageOptionsView view(*harness.model, harness.task());
    EXPECT_EQ(str(labelText(view, "image.qualityCaption")), GetParam().caption);
    EXPECT_EQ(child<QSlider>(view, "image.quality")->value(), GetParam().position);
    // Showing it writes nothing back.
    EXPECT_EQ(harness.model->quality(), GetParam().quality);
}

INSTANTIATE_TEST_SUITE_P(Stored,
    QualityCaption,
    testing::Values(StoredQuality{"default", 0.8, 16, "Quality: 80% · transparency becomes white"},
        StoredQuality{"lowest", 0.1, 2, "Quality: 10% · transparency becomes white"},
        StoredQuality{"highest", 1.0, 20, "Quality: 100% · transparency becomes white"},
        StoredQuality{"justBelowAStep", 0.6999999999999999, 14, "Quality: 70% · transparency becomes white"},
        StoredQuality{"halfRoundsAwayFromZero", 0.125, 3, "Quality: 13% · transparency becomes white"},
        StoredQuality{"betweenSteps", 0.33, 7, "Quality: 33% · transparency becomes white"}),
    [](const testing::TestParamInfo<StoredQuality>& info) { return std::string(info.param.name); });

class QualitySlider : public testing::TestWithParam<int>
{
};

TEST_P(QualitySlider, eachPositionWritesItsQualityAndCaption)
{
    const int position = GetParam();
    WorkspaceHarness harness(WorkflowID::compressImages);
    PDFImageOptionsView view(*harness.model, harness.task());
    auto* slider = child<QSlider>(view, "image.quality");
    ASSERT_EQ(slider->minimum(), 2);
    ASSERT_EQ(slider->maximum(), 20);
    // From the other end, so every position is a change.
    slider->setValue(position == 20 ? 2 : 20);
    slider->setValue(position);
    const double expected = 0.1 + 0.05 * (position - 2);
    EXPECT_NEAR(harness.model->quality(), expected, 1e-12);
    EXPECT_NO_THROW(harness.model->currentOptions().validate(WorkflowID::compressImages));
    EXPECT_EQ(str(labelText(view, "image.qualityCaption")),
        "Quality: " + std::to_string(position * 5) + "% · transparency becomes white");
}

INSTANTIATE_TEST_SUITE_P(AllNineteen,
    QualitySlider,
    testing::Range(2, 21),
    [](const testing::TestParamInfo<int>& info) { return "position" + std::to_string(info.param); });

// Text fields

TEST(PDFImageOptionsView, watermarkEditsGoStraightToTheModel)
{
    WorkspaceHarness harness(WorkflowID::watermarkImages);
    PDFImageOptionsView view(*harness.model, harness.task());
    auto* field = child<QLineEdit>(view, "watermark.text");
    field->selectAll();
    QTest::keyClicks(field, "Copy");
    EXPECT_EQ(harness.model->watermark(), "Copy");
    harness.model->setWatermark(QStringLiteral("Borrador"));
    EXPECT_EQ(field->text(), "Borrador");
}

// Run stays unavailable while an option breaks its rule; the rule is said beside the control that breaks it.
TEST(PDFImageOptionsView, aBrokenRuleIsNamedBesideItsControl)
{
    struct Case
    {
        const char* name;
        WorkflowID task;
        std::function<void(AppModel&)> breakRule;
        std::function<void(AppModel&)> keepRule;
        std::string_view rule;
    };
    const std::vector<Case> cases{
        {"watermark", WorkflowID::watermarkPDF, [](AppModel& m) { m.setWatermark(QString()); },
            [](AppModel& m) { m.setWatermark(QStringLiteral("Copy")); }, AppModel::watermarkRule},
        {"password", WorkflowID::protectPDF, [](AppModel& m) { m.setPassword(QStringLiteral("abcde")); },
            [](AppModel& m) { m.setPassword(QStringLiteral("abcdefgh")); }, AppModel::passwordRule},
        {"pages", WorkflowID::removePDFPages,
            [](AppModel& m) {
                m.setSelectedPages({1, 2});
            },
            [](AppModel& m) { m.setSelectedPages({2}); }, AppModel::keepOnePageRule},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        WorkspaceHarness harness(row.task);
        modelState(*harness.model).setPageOrder({1, 2});
        PDFImageOptionsView view(*harness.model, harness.task());
        EXPECT_FALSE(shownIn(child<QLabel>(view, "editing.rule"), view));
        row.breakRule(*harness.model);
        EXPECT_TRUE(shownIn(child<QLabel>(view, "editing.rule"), view));
        EXPECT_EQ(labelText(view, "editing.rule").toStdString(), row.rule);
        row.keepRule(*harness.model);
        EXPECT_FALSE(shownIn(child<QLabel>(view, "editing.rule"), view));
    }
}

// Form fields

TEST(PDFImageOptionsView, formRowsAreKeyedByFieldNameShownAsPlainText)
{
    WorkspaceHarness harness(WorkflowID::fillPDFForms);
    AppModel& model = *harness.model;
    PDFImageOptionsView view(model, harness.task());
    auto* hint = child<QLabel>(view, "pdf.form.hint");
    EXPECT_TRUE(shownIn(hint, view));

    const std::vector<std::string> names{"<b>Name</b>", "Quality", "a &amp; b"};
    modelState(model).setFormFields({{names[0], "Ada"}, {names[1], ""}, {names[2], ""}});
    model.setFormValues({{names[0], "Ada"}, {names[1], "Good"}});
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));

    EXPECT_FALSE(shownIn(hint, view));
    const auto titles = view.findChildren<QLabel*>(QStringLiteral("pdf.form.name"));
    const auto fields = view.findChildren<QLineEdit*>(QStringLiteral("pdf.form.field"));
    ASSERT_EQ(titles.size(), 3);
    ASSERT_EQ(fields.size(), 3);
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(names[index]);
        // Neither markup nor translated, also in Spanish ("Quality" has a Spanish entry).
        EXPECT_EQ(titles[index]->textFormat(), Qt::PlainText);
        EXPECT_EQ(str(titles[index]->text()), names[index]);
        EXPECT_EQ(str(fields[index]->accessibleName()), names[index]);
        EXPECT_EQ(titles[index]->buddy(), fields[index]);
    }
    EXPECT_EQ(fields[0]->text(), "Ada");
    EXPECT_EQ(fields[1]->text(), "Good");
    // No value yet: an empty field, and typing adds the entry.
    EXPECT_EQ(fields[2]->text(), "");
    QTest::keyClicks(fields[2], "x");
    const std::map<std::string, std::string> expected{{names[0], "Ada"}, {names[1], "Good"}, {names[2], "x"}};
    EXPECT_EQ(model.formValues(), expected);
    // Typing keeps the rows, so the field being typed in stays.
    EXPECT_EQ(view.findChildren<QLineEdit*>(QStringLiteral("pdf.form.field")), fields);

    // Other fields replace the rows; none leaves the hint.
    modelState(model).setFormFields({{"Only", ""}});
    EXPECT_EQ(view.findChildren<QLineEdit*>(QStringLiteral("pdf.form.field")).size(), 1);
    modelState(model).setFormFields({});
    EXPECT_TRUE(view.findChildren<QLineEdit*>(QStringLiteral("pdf.form.field")).empty());
    EXPECT_TRUE(shownIn(hint, view));
}

// Password

std::string contentsOf(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

TEST(PDFImageOptionsView, thePasswordIsMaskedAndNeverReachesTheJournal)
{
    WorkspaceHarness harness(WorkflowID::protectPDF);
    AppModel& model = *harness.model;
    const fs::path input = harness.root.path() / "Report.pdf";
    QuilletTest::writeBytes(input, QuilletTest::PDFFixtures::letterPages(1));
    fs::create_directories(harness.folder());
    model.addFiles({QUrl::fromLocalFile(QString::fromStdString(input.string()))});
    ASSERT_TRUE(modelState(model).drain());
    modelState(model).setDestination(harness.folder());
    PDFImageOptionsView view(model, harness.task());

    auto* field = child<QLineEdit>(view, "pdf.password");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    const std::string password = "Unlikely-Pass 42";
    QTest::keyClicks(field, QString::fromStdString(password));
    EXPECT_EQ(str(model.password()), password);
    EXPECT_NE(str(field->displayText()), password);
    ASSERT_TRUE(model.canRun());

    model.run();
    // Queuing empties the field with the model's copy.
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(model.password(), "");
    const fs::path journal = model.journal().file();
    ASSERT_TRUE(fs::exists(journal));
    EXPECT_EQ(contentsOf(journal).find(password), std::string::npos);
    ASSERT_TRUE(modelState(model).drain());
    ASSERT_EQ(model.jobs().front().state, JobState::succeeded) << model.jobs().front().summary;
    // Nothing the model stored, the journal and the activity list among it, holds the password.
    for (const auto& entry : fs::recursive_directory_iterator(harness.storage))
        if (entry.is_regular_file()) {
            EXPECT_EQ(contentsOf(entry.path()).find(password), std::string::npos) << entry.path();
        }
}

// While running and the preview rows

TEST(PDFImageOptionsView, isDisabledWhileRunningWhileThePreviewRowsStillUpdate)
{
    WorkspaceHarness harness(WorkflowID::cropImages);
    AppModel& model = *harness.model;
    PDFImageOptionsView view(model, harness.task());
    auto* loading = child(view, "editing.previewLoading");
    auto* error = child(view, "editing.previewError");
    EXPECT_FALSE(shownIn(loading, view));
    EXPECT_FALSE(shownIn(error, view));
    EXPECT_TRUE(child(view, "crop.percent")->isEnabled());

    modelState(model).setIsRunning(true);
    EXPECT_FALSE(child(view, "crop.percent")->isEnabled());
    QTest::keyClick(child(view, "crop.percent"), Qt::Key_Up);
    EXPECT_EQ(model.cropPercent(), 10);

    modelState(model).setPreviewLoading(true);
    modelState(model).setPreviewError(QStringLiteral("Preview unavailable. Try a smaller file."));
    EXPECT_TRUE(shownIn(loading, view));
    EXPECT_TRUE(shownIn(error, view));
    EXPECT_EQ(labelText(view, "editing.previewErrorText"), "Preview unavailable. Try a smaller file.");
    // The error row comes below the busy row.
    const auto* layout = view.contentLayout();
    EXPECT_LT(layout->indexOf(loading), layout->indexOf(error));

    modelState(model).setIsRunning(false);
    EXPECT_TRUE(child(view, "crop.percent")->isEnabled());
}

TEST(PDFImageOptionsView, syncTwiceChangesNothingAndWritesNothing)
{
    WorkspaceHarness harness(WorkflowID::fillPDFForms);
    AppModel& model = *harness.model;
    modelState(model).setFormFields({{"Name", "Ada"}});
    model.setFormValues({{"Name", "Ada"}});
    PDFImageOptionsView view(model, harness.task());
    const auto before = describe(view);
    QSignalSpy options(&model, &AppModel::optionsChanged);
    QSignalSpy preview(&model, &AppModel::previewContentChanged);
    view.sync();
    view.sync();
    EXPECT_EQ(describe(view), before);
    EXPECT_EQ(options.count(), 0);
    EXPECT_EQ(preview.count(), 0);
}

// Spanish

TEST(PDFImageOptionsView, showsItsTextsInSpanishAndSwitchesInPlace)
{
    struct SpanishCase
    {
        WorkflowID task;
        std::vector<std::string> shown;
    };
    const std::vector<SpanishCase> rows{
        {WorkflowID::splitPDF, {"stepper pdf.split.size Páginas por archivo: 1"}},
        {WorkflowID::cropPDF,
            {"stepper crop.percent Recortar cada borde: 10 %",
                "editing.caption La zona sombreada quedará fuera del nuevo recorte."}},
        {WorkflowID::numberPDF, {"stepper  Empezar en: 1"}},
        {WorkflowID::rotatePDFPages,
            {"picker Girar las páginas seleccionadas: 90° en sentido horario|180°|90° en sentido antihorario = 90° "
             "en sentido horario"}},
        {WorkflowID::pdfToImages,
            {"picker Resolución: 72 ppp · compacto|144 ppp · uso diario|216 ppp · detallado = 144 ppp · uso diario"}},
        {WorkflowID::protectPDF,
            {"field pdf.password Contraseña de apertura (de 8 a 32 caracteres ASCII) = ",
                "editing.caption La contraseña se borra al terminar esta tarea y nunca se incluye en Actividad."}},
        {WorkflowID::compressImages,
            {"slider image.quality Calidad = 16",
                "image.qualityCaption Calidad: 80 % · la transparencia pasa a blanco"}},
        {WorkflowID::transformImages,
            {"picker Transformación: 90° en sentido horario|180°|90° en sentido antihorario|Reflejar "
             "horizontalmente|Reflejar verticalmente = 90° en sentido horario"}},
        {WorkflowID::watermarkPDF, {"field watermark.text Texto de la marca de agua = DRAFT"}},
        {WorkflowID::ocrPDF,
            {"editing.hint Inglés + español · reconocimiento en el dispositivo\nHasta 100 páginas. Las páginas que "
             "ya tienen texto se conservan."}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.task)));
        WorkspaceHarness harness(row.task);
        PDFImageOptionsView view(*harness.model, harness.task());
        const auto english = describe(view);
        harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
        EXPECT_EQ(describe(view), row.shown);
        EXPECT_EQ(labelText(view, "eyebrow"), "02 · HAZLO A TU MANERA");
        harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("en"));
        EXPECT_EQ(describe(view), english);
    }

    WorkspaceHarness harness(WorkflowID::fillPDFForms);
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    modelState(*harness.model).setPreviewLoading(true);
    modelState(*harness.model).setPreviewError(QStringLiteral("Preview unavailable. Try a smaller file."));
    PDFImageOptionsView view(*harness.model, harness.task());
    EXPECT_EQ(describe(view),
        (std::vector<std::string>{
            "pdf.form.hint Elige un PDF con campos de texto editables. Los campos compatibles aparecen aquí.",
            " Preparando vistas previas…",
            "editing.previewErrorText Vista previa no disponible. Prueba con un archivo más pequeño."}));
}

} // namespace
