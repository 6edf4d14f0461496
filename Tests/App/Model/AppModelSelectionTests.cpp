#include "App/Support/AppModelFakes.h"
#include "App/Support/AppModelTestAccess.h"
#include "Common/UserDefaults.h"
#include "Model/AppModel.h"

#include "Catalog/Localization.h"
#include "Core/QuilletError.h"
#include "Runs/DurableExecutor.h"
#include "Support/FileFixtures.h"
#include "Support/ImageFixtures.h"
#include "Support/PDFFixtures.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

using namespace Quillet;
using QuilletTest::ModelHarness;
using QuilletTest::modelState;
using QuilletTest::urlOf;
using QuilletTest::urlsOf;
namespace fs = std::filesystem;

namespace {

// Long enough for any healthy preview or scan; only guards a broken model from hanging the suite.
constexpr int patience = 30'000;

const WorkflowDefinition& task(WorkflowID id)
{
    return WorkflowCatalog::definition(id);
}

// Rebuilds the expected message from the model's own two text parts around the number, so a change
// of wording does not break the tests. The parts are passed without a length and must therefore
// end in a null character.
QString refusal(std::int64_t maximum)
{
    return QString::fromUtf8(AppModel::filesNotAddedStart.data()) + QString::number(maximum)
        + QString::fromUtf8(AppModel::filesNotAddedEnd.data());
}

// Drops the folders, so that a list can be compared with plain file names.
std::vector<fs::path> names(const std::vector<fs::path>& paths)
{
    std::vector<fs::path> result;
    for (const auto& path : paths)
        result.push_back(path.filename());
    return result;
}

// Runs the event loop until loading ends, which lets preview answers arrive. It returns at once if
// nothing is loading and false after the timeout, so callers assert on the result before reading
// any preview.
bool previewSettles(const AppModel& model)
{
    return QTest::qWaitFor([&] { return !model.previewLoading(); }, patience);
}

// Adding files

struct AddCase
{
    // Used as the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    WorkflowID task;
    // Added first, in a call of its own that must succeed without a message; this is the selection
    // the offered files then meet.
    std::vector<std::string> present;
    // A name starting with "https:" is offered as a web address.
    std::vector<std::string> offered;
    // The whole selection afterwards, in order, not just what was added.
    std::vector<std::string> expected;
    // The maximum that the refusal message must name; with no value, no message may be shown at
    // all.
    std::optional<std::int64_t> refusedNaming;
};

class AddFiles : public testing::TestWithParam<AddCase>
{
};

TEST_P(AddFiles, followsTheTasksLimitTypesAndDuplicates)
{
    const auto& row = GetParam();
    ModelHarness harness;
    AppModel& model = harness.make(true);
    model.select(task(row.task));
    // Hands the whole list over in a single call, because the number offered together matters: one
    // file may replace a single input, two may not.
    const auto offer = [&](const std::vector<std::string>& items) {
        QList<QUrl> urls;
        for (const auto& item : items)
            urls.append(item.starts_with("https:") ? QUrl(QString::fromStdString(item)) : urlOf(harness.files / item));
        model.addFiles(urls);
    };
    offer(row.present);
    // A message left by the setup would be mistaken for the result of the second offer, so the row
    // stops here.
    ASSERT_FALSE(model.errorMessage()) << row.name;
    offer(row.offered);

    std::vector<fs::path> expected;
    for (const auto& item : row.expected)
        expected.push_back(harness.files / item);
    EXPECT_EQ(model.inputs(), expected);
    if (row.refusedNaming) {
        EXPECT_EQ(model.errorMessage(), refusal(*row.refusedNaming));
    } else {
        EXPECT_FALSE(model.errorMessage());
    }
}

INSTANTIATE_TEST_SUITE_P(AppModelSelection,
    AddFiles,
    testing::Values(AddCase{"singleReplaced", WorkflowID::compressPDF, {"a.pdf"}, {"b.pdf"}, {"b.pdf"}, std::nullopt},
        AddCase{"singleTwoOfferedWhenEmpty", WorkflowID::compressPDF, {}, {"a.pdf", "b.pdf"}, {"a.pdf"}, 1},
        AddCase{"singleTwoOfferedWhenFull", WorkflowID::compressPDF, {"a.pdf"}, {"b.pdf", "c.pdf"}, {"a.pdf"}, 1},
        AddCase{"singleWrongTypeKeepsThePresentOne", WorkflowID::compressPDF, {"a.pdf"}, {"notes.txt"}, {"a.pdf"}, 1},
        AddCase{"extensionComparedInLowerCase", WorkflowID::mergePDF, {}, {"SCAN.PDF"}, {"SCAN.PDF"}, std::nullopt},
        AddCase{"notAFileAddress", WorkflowID::mergePDF, {}, {"https://example.test/a.pdf", "a.pdf"}, {"a.pdf"}, 300},
        AddCase{"duplicateWithRoomIsAddedOnce", WorkflowID::mergePDF, {"a.pdf"}, {"a.pdf", "b.pdf"}, {"a.pdf", "b.pdf"},
            std::nullopt},
        AddCase{
            "duplicateWhenFullIsRefused", WorkflowID::textDiff, {"a.txt", "b.txt"}, {"a.txt"}, {"a.txt", "b.txt"}, 2},
        AddCase{"overTheLimit", WorkflowID::textDiff, {"a.txt", "b.txt"}, {"c.txt"}, {"a.txt", "b.txt"}, 2},
        AddCase{"anyTypeWithoutAcceptedExtensions", WorkflowID::checksum, {}, {"a", "b.bin"}, {"a", "b.bin"},
            std::nullopt}),
    [](const testing::TestParamInfo<AddCase>& info) { return std::string(info.param.name); });

// Two limits apply here: the recipe's room for 300 files decides what is kept, while the message
// still takes its number from the first step's task.
TEST(AppModelSelection, aRecipeTakes300FilesButTheMessageNamesTheTasksOwnMaximum)
{
    ModelHarness harness;
    AppModel& model = harness.make(true);
    // Its first step recognises text in a PDF, a single-input task.
    model.selectRecipe(Recipe::scans());
    // The test means something only while the task's own maximum differs from the recipe's 300.
    ASSERT_EQ(model.workflow()->maximumInputs(), 1);
    std::vector<fs::path> offered;
    for (int index = 0; index < 301; ++index)
        offered.push_back(harness.files / ("scan-" + std::to_string(index) + ".pdf"));

    // One file alone does not replace anything in a recipe.
    model.addFiles({urlOf(offered[0])});
    // The list of 301 starts with the file already present. That one is skipped as a duplicate,
    // the next 299 fill the selection to 300, and scan-300.pdf is left over and triggers the
    // message.
    model.addFiles(urlsOf(offered));
    EXPECT_EQ(model.inputs(), std::vector<fs::path>(offered.begin(), offered.begin() + 300));
    EXPECT_EQ(model.errorMessage(), refusal(1));
}

// The same offer is made twice, first with no task and then with a task whose job is marked as
// running, so each condition is seen to block adding by itself.
TEST(AppModelSelection, addsNothingWithoutATaskOrWhileTheWorkspacesJobRuns)
{
    ModelHarness harness;
    AppModel& model = harness.make(true);
    model.addFiles({urlOf(harness.files / "a.pdf")});
    EXPECT_TRUE(model.inputs().empty());
    model.select(task(WorkflowID::mergePDF));
    // The flag is set directly, so no job has to be started and kept alive for the check.
    modelState(model).setIsRunning(true);
    model.addFiles({urlOf(harness.files / "a.pdf")});
    EXPECT_TRUE(model.inputs().empty());
}

// Access

TEST(AppModelSelection, replacingTheSingleInputReleasesItsAccess)
{
    ModelHarness harness;
    AppModel& model = harness.make(true);
    model.select(task(WorkflowID::compressPDF));
    const fs::path first = harness.files / "first.pdf";
    const fs::path second = harness.files / "second.pdf";
    model.addFiles({urlOf(first)});
    EXPECT_EQ(harness.access->held(first), 1);
    model.addFiles({urlOf(second)});
    EXPECT_EQ(harness.access->held(first), 0);
    EXPECT_EQ(harness.access->held(second), 1);
}

// One path can be needed for two reasons, as an input and as the destination. Its access has to
// last until neither reason is left, whichever of the two ends first.
TEST(AppModelSelection, anInputThatIsAlsoTheDestinationKeepsItsAccessUntilTheSelectionEnds)
{
    ModelHarness harness;
    AppModel& model = harness.make(true);
    // This task takes folders as input, which lets the same path serve in both roles.
    model.select(task(WorkflowID::folderSizes));
    const fs::path folder = harness.files / "shared";
    const fs::path other = harness.files / "other";
    fs::create_directories(folder);
    fs::create_directories(other);
    model.addFiles({urlOf(folder)});
    model.chooseDestination();
    harness.panels->choose({folder});
    ASSERT_EQ(model.destination(), folder);
    // Granted twice over, started once.
    EXPECT_EQ(harness.access->held(folder), 1);

    // The input role ends, but the folder is still the destination, so the access must survive.
    model.removeInput(0);
    EXPECT_TRUE(model.inputs().empty());
    EXPECT_EQ(harness.access->held(folder), 1);

    // Back as an input, then a new destination: the old one stays an input, so it keeps its access.
    model.addFiles({urlOf(folder)});
    model.chooseDestination();
    harness.panels->choose({other});
    EXPECT_EQ(harness.access->held(folder), 1);
    EXPECT_EQ(harness.access->held(other), 1);

    // Leaving for another section ends the selection and with it both folders' accesses.
    model.navigate(AppSection::activity);
    EXPECT_TRUE(harness.access->balanced());
    // A single stop in the whole test shows that the access was held throughout, not ended and
    // started again when the roles changed.
    EXPECT_EQ(harness.access->stops[folder], 1);
}

// A refused access is not an error for the selection: the file is added and no message appears.
TEST(AppModelSelection, anAccessThatCannotStartStillAddsTheFile)
{
    ModelHarness harness;
    AppModel& model = harness.make(true);
    const fs::path file = harness.files / "locked.pdf";
    // The refusal has to be in place before the file is added, since that is when its access is
    // tried.
    harness.access->refused.insert(file);
    model.select(task(WorkflowID::mergePDF));
    model.addFiles({urlOf(file)});
    EXPECT_EQ(model.inputs(), std::vector<fs::path>{file});
    EXPECT_FALSE(model.errorMessage());
    model.navigate(AppSection::home);
    // An access that never started must not be stopped when the selection ends, as starts and
    // stops have to pair up.
    EXPECT_EQ(harness.access->stops.count(file), 0U);
}

// Ordering

TEST(AppModelSelection, movesInputsAndPagesOnlyWithinTheirLists)
{
    struct Case
    {
        // Zero-based place in the input list; the page half of the test adds one to turn it into a
        // page number.
        std::int64_t index;
        std::int64_t offset;
        // The expected order in one-based numbers, which serve both as file names and as page
        // numbers.
        std::vector<std::int64_t> order;
    };
    const std::vector<Case> cases{
        {0, -1, {1, 2, 3}},
        {2, 1, {1, 2, 3}},
        {0, 1, {2, 1, 3}},
        {2, -2, {3, 2, 1}},
        {1, 5, {1, 2, 3}},
    };
    ModelHarness harness;
    AppModel& model = harness.make(true);
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << row.index << " by " << row.offset);
        // Selecting the task again empties the inputs, so each row starts from a fresh 1, 2, 3.
        model.select(task(WorkflowID::mergePDF));
        model.addFiles(urlsOf({harness.files / "1.pdf", harness.files / "2.pdf", harness.files / "3.pdf"}));
        model.moveInput(row.index, row.offset);
        std::vector<fs::path> expected;
        for (const auto number : row.order)
            expected.push_back(harness.files / (std::to_string(number) + ".pdf"));
        EXPECT_EQ(model.inputs(), expected);

        // Pages move by page number, the same way.
        modelState(model).setPageOrder({1, 2, 3});
        // Page numbers equal index plus one only because the order was just reset to 1, 2, 3.
        model.movePage(row.index + 1, row.offset);
        EXPECT_EQ(model.pageOrder(), row.order);
    }
    // No page 9 is in the order, so nothing moves. The last row of the table moved nothing either,
    // which is why the order is still 1, 2, 3.
    model.movePage(9, 1);
    EXPECT_EQ(model.pageOrder(), (std::vector<std::int64_t>{1, 2, 3}));
}

// Selection

TEST(AppModelSelection, selectingATaskReplacesTheWholeSelection)
{
    ModelHarness harness;
    AppModel& model = harness.make(true);
    model.setQuery(QStringLiteral("merge"));
    modelState(model).setSection(AppSection::explore);
    model.select(task(WorkflowID::mergePDF));
    model.addFiles({urlOf(harness.files / "a.pdf")});
    // Set directly beside the task, so that a recipe is there for the next selection to clear.
    modelState(model).setRecipe(Recipe::scans());
    // These values differ from the defaults, so the checks after the switch can tell a reset from
    // an option that was never touched.
    model.setLongestEdge(800);
    model.setWatermark(QStringLiteral("SECRET"));
    model.setPassword(QStringLiteral("hunter2"));
    model.setTrimEnd(9);
    model.setQrText(QStringLiteral("Other"));

    model.select(task(WorkflowID::resizeImages));
    EXPECT_EQ(model.workflow(), task(WorkflowID::resizeImages));
    EXPECT_TRUE(model.inputs().empty());
    EXPECT_FALSE(model.recipe());
    EXPECT_EQ(model.longestEdge(), 1600);
    EXPECT_EQ(model.watermark(), QStringLiteral("DRAFT"));
    EXPECT_TRUE(model.password().isEmpty());
    EXPECT_EQ(model.trimEnd(), 2.0);
    EXPECT_EQ(model.qrText(), QStringLiteral("Hello from Quillet"));
    // The search state stays.
    EXPECT_EQ(model.query(), QStringLiteral("merge"));
    EXPECT_EQ(model.section(), AppSection::explore);
    // The earlier input's access must have ended together with the input.
    EXPECT_TRUE(harness.access->balanced());

    // Leaving keeps the options but drops the password and the task.
    model.setLongestEdge(900);
    model.setPassword(QStringLiteral("hunter2"));
    model.setShowSupport(true);
    model.navigate(AppSection::recipes);
    EXPECT_FALSE(model.workflow());
    EXPECT_FALSE(model.showSupport());
    EXPECT_EQ(model.section(), AppSection::recipes);
    EXPECT_EQ(model.longestEdge(), 900);
    EXPECT_TRUE(model.password().isEmpty());
}

// Panels

TEST(AppModelSelection, theFilesPanelFollowsTheTask)
{
    struct Case
    {
        WorkflowID task;
        bool recipe;
        const char* title;
        // True for tasks that work on files; when false, the panel must offer folders instead.
        bool files;
        bool multiple;
        QStringList extensions;
    };
    const std::vector<Case> cases{
        {WorkflowID::mergePDF, false, "Choose files for combine pdfs", true, true, {"pdf"}},
        {WorkflowID::compressPDF, false, "Choose files for optimize a pdf", true, false, {"pdf"}},
        {WorkflowID::ocrPDF, true, "Choose files for make a pdf searchable", true, true, {"pdf"}},
        {WorkflowID::folderSizes, false, "Choose files for analyze folder sizes", false, false, {}},
        {WorkflowID::checksum, false, "Choose files for create file checksums", true, true, {}},
    };
    ModelHarness harness;
    AppModel& model = harness.make(true);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.title);
        model.select(task(row.task));
        // This must come after select, which clears any recipe.
        if (row.recipe)
            modelState(model).setRecipe(Recipe::scans());
        model.chooseFiles();
        // Counts panels still waiting for an answer. Each row ends by cancelling its own, so a
        // number other than one means a panel was left open or never shown.
        ASSERT_EQ(harness.panels->open(), 1U);
        const PanelRequest& request = harness.panels->requests.back();
        EXPECT_EQ(request.title, QString::fromUtf8(row.title));
        EXPECT_EQ(request.prompt, QStringLiteral("Add files"));
        EXPECT_EQ(request.choosesFiles, row.files);
        EXPECT_EQ(request.choosesDirectories, !row.files);
        EXPECT_EQ(request.allowsMultipleSelection, row.multiple);
        EXPECT_EQ(request.allowedExtensions, row.extensions);
        harness.panels->answer(std::nullopt);
    }

    // Cancelling changes nothing; confirming adds the chosen files.
    model.select(task(WorkflowID::mergePDF));
    model.chooseFiles();
    harness.panels->answer(std::nullopt);
    EXPECT_TRUE(model.inputs().empty());
    model.chooseFiles();
    harness.panels->choose({harness.files / "a.pdf", harness.files / "b.pdf"});
    EXPECT_EQ(names(model.inputs()), (std::vector<fs::path>{"a.pdf", "b.pdf"}));

    // No panel while the workspace's job is queued or running.
    modelState(model).setIsRunning(true);
    model.chooseFiles();
    EXPECT_EQ(harness.panels->open(), 0U);
}

// Three panels are requested in a row without being answered; their requests are kept in call
// order, which is what the indices below rely on.
TEST(AppModelSelection, panelTextsAreShownInTheInterfaceLanguage)
{
    ModelHarness harness;
    // Stored before the model is made, so the language is in place by the time a title is built.
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    AppModel& model = harness.make(true);
    model.select(task(WorkflowID::mergePDF));
    model.chooseFiles();
    model.chooseDestination();
    model.chooseSourceFolder();
    ASSERT_EQ(harness.panels->requests.size(), 3U);
    EXPECT_EQ(harness.panels->requests[0].title, QStringLiteral("Elige archivos para combinar PDF"));
    EXPECT_EQ(harness.panels->requests[0].prompt, QStringLiteral("Añadir archivos"));
    EXPECT_EQ(harness.panels->requests[1].title, QStringLiteral("Elige dónde guardar los resultados"));
    EXPECT_EQ(harness.panels->requests[1].prompt, QStringLiteral("Usar esta carpeta"));
    // The destination panel may create a folder for the results, whereas the source panel further
    // down must not, since a new folder would have nothing to scan.
    EXPECT_TRUE(harness.panels->requests[1].canCreateDirectories);
    EXPECT_FALSE(harness.panels->requests[1].choosesFiles);
    EXPECT_EQ(harness.panels->requests[2].title, QStringLiteral("Elige una carpeta para revisar"));
    EXPECT_EQ(harness.panels->requests[2].prompt, QStringLiteral("Revisar carpeta"));
    EXPECT_FALSE(harness.panels->requests[2].canCreateDirectories);
}

// The title is put together from a fixed start and the task's lower-cased title, and the complete
// sentence is the lookup key. A new task in the catalog therefore needs its own Spanish entry for
// the full sentence, and this loop finds it when missing.
TEST(AppModelSelection, everyTaskTitleOfTheFilesPanelHasASpanishTranslation)
{
    for (const auto& definition : WorkflowCatalog::all()) {
        std::string title = definition.title;
        // The characters go through unsigned char because std::tolower is undefined for negative
        // values, which a plain char may hold.
        std::transform(title.begin(), title.end(), title.begin(),
            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const std::string english = std::string(AppModel::chooseFilesTitleStart) + title;
        const std::string spanish = L10n::text(english, "es");
        EXPECT_TRUE(spanish.starts_with("Elige archivos para ")) << english;
        EXPECT_EQ(spanish.find(definition.title), std::string::npos) << english;
    }
}

// Previews

TEST(AppModelSelection, pagePreviewStartsWithNoPageSelectedOnlyForRemovingPages)
{
    struct Case
    {
        WorkflowID task;
        std::set<std::int64_t> selected;
    };
    const std::vector<Case> cases{
        {WorkflowID::removePDFPages, {}},
        {WorkflowID::rotatePDFPages, {1, 2, 3}},
        {WorkflowID::extractPDFPages, {1, 2, 3}},
    };
    ModelHarness harness;
    const fs::path pdf = harness.files / "three.pdf";
    // A real PDF is written here because the pages and their pictures are built from its content;
    // the tests with steered previews name files that they never create.
    QuilletTest::writeBytes(pdf, QuilletTest::PDFFixtures::letterPages(3));
    AppModel& model = harness.make();
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(rawValue(row.task)));
        // Clears the previous row's pages and input, so the same file can be added again and
        // builds a new preview.
        model.select(task(row.task));
        model.addFiles({urlOf(pdf)});
        ASSERT_TRUE(previewSettles(model));
        EXPECT_FALSE(model.previewError());
        ASSERT_EQ(model.pdfPages().size(), 3U);
        EXPECT_FALSE(model.pdfPages().front().png.empty());
        // The order lists all pages even when none is selected; order and selection are separate
        // state.
        EXPECT_EQ(model.pageOrder(), (std::vector<std::int64_t>{1, 2, 3}));
        EXPECT_EQ(model.selectedPages(), row.selected);
    }

    // Preparing a recipe builds no page preview.
    model.selectRecipe(Recipe::scans());
    model.addFiles({urlOf(pdf)});
    // Checked straight after adding, without a wait: the preview must not even start.
    EXPECT_FALSE(model.previewLoading());
    EXPECT_TRUE(model.pdfPages().empty());
}

// Values already stored in the PDF are taken over, so the user starts from the form's current
// content. Each field gets a value entry, which is why the two sizes must agree.
TEST(AppModelSelection, formFieldsOfThePreviewBecomeTheFormValues)
{
    ModelHarness harness;
    const fs::path pdf = harness.files / "form.pdf";
    QuilletTest::writeBytes(pdf, QuilletTest::PDFFixtures::formPDF());
    AppModel& model = harness.make();
    model.select(task(WorkflowID::fillPDFForms));
    model.addFiles({urlOf(pdf)});
    ASSERT_TRUE(previewSettles(model));
    ASSERT_FALSE(model.formFields().empty());
    EXPECT_EQ(model.formValues().size(), model.formFields().size());
    EXPECT_EQ(model.formValues().at("name"), "Ada");
}

// With 25 images the input list keeps them all; the limit of 24 applies to thumbnails alone, so
// the last image is still processed by the task but has no picture.
TEST(AppModelSelection, thumbnailsAreBuiltForTheFirst24ImagesOnly)
{
    ModelHarness harness;
    std::vector<fs::path> images;
    for (int index = 0; index < 25; ++index) {
        images.push_back(harness.files / ("image-" + std::to_string(index) + ".png"));
        QuilletTest::writeBytes(images.back(), QuilletTest::ImageFixtures::png(8, 6));
    }
    AppModel& model = harness.make();
    model.select(task(WorkflowID::resizeImages));
    model.addFiles(urlsOf(images));
    ASSERT_EQ(model.inputs().size(), 25U);
    // Read before the event loop runs again, while the thumbnails are still pending.
    EXPECT_TRUE(model.previewLoading());
    ASSERT_TRUE(previewSettles(model));
    EXPECT_FALSE(model.previewError());
    ASSERT_EQ(model.imagePreviews().size(), AppModel::maximumThumbnails);
    for (std::size_t index = 0; index < AppModel::maximumThumbnails; ++index)
        EXPECT_TRUE(model.imagePreviews().contains(images[index])) << index;
    EXPECT_FALSE(model.imagePreviews().contains(images[24]));
    // PNG data begins with these four bytes, so this shows that an encoded PNG is stored rather
    // than raw pixels or a path.
    EXPECT_TRUE(model.imagePreviews().at(images[0]).startsWith("\x89PNG"));
}

// An error of the app's own type is shown with its own text, and any other exception with the
// general preview text, so a message such as "decoder crashed" never reaches the user. Images fail
// one by one; a PDF that fails has no pages at all.
TEST(AppModelSelection, aFailedPreviewSaysWhyAndTheThumbnailsAfterItAreStillMade)
{
    struct Case
    {
        const char* name;
        // Run in place of making the named file's preview, so each row can throw a different
        // exception type.
        std::function<void()> thrower;
        QString message;
    };
    const std::vector<Case> cases{
        {"quilletError", [] { throw QuilletError(QuilletError::Code::unsupportedInput); },
            QString::fromUtf8(QuilletError::message(QuilletError::Code::unsupportedInput))},
        {"otherError", [] { throw std::runtime_error("decoder crashed"); },
            QString::fromUtf8(AppModel::previewFailure.data())},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ModelHarness harness;
        // The failing image sits between two good ones, so the thumbnail of c.png proves that work
        // went on after the error.
        harness.steered.fail("b.png", row.thrower);
        harness.steered.fail("broken-2.pdf", row.thrower);
        AppModel& model = harness.make(true);
        model.select(task(WorkflowID::convertImages));
        model.addFiles(urlsOf({harness.files / "a.png", harness.files / "b.png", harness.files / "c.png"}));
        ASSERT_TRUE(previewSettles(model));
        EXPECT_EQ(model.previewError(), row.message);
        // Only the failed file has no thumbnail.
        EXPECT_EQ(model.imagePreviews().size(), 2U);
        EXPECT_TRUE(model.imagePreviews().contains(harness.files / "a.png"));
        EXPECT_TRUE(model.imagePreviews().contains(harness.files / "c.png"));
        // The failed file counts as finished too, so three names in order mean that each image was
        // tried once.
        EXPECT_EQ(harness.steered.finished(), (std::vector<std::string>{"a.png", "b.png", "c.png"}));

        model.select(task(WorkflowID::splitPDF));
        model.addFiles({urlOf(harness.files / "broken-2.pdf")});
        ASSERT_TRUE(previewSettles(model));
        EXPECT_EQ(model.previewError(), row.message);
        EXPECT_TRUE(model.pdfPages().empty());
        EXPECT_FALSE(model.canRun());
    }
}

// Only images without a thumbnail are worked on after a move. The finished count taken before the
// moves tells new work apart from kept results.
TEST(AppModelSelection, anImageMovedAmongTheFirst24GetsItsThumbnailAndTheOthersAreKept)
{
    ModelHarness harness;
    AppModel& model = harness.make(true);
    model.select(task(WorkflowID::imagesToPDF));
    std::vector<fs::path> images;
    for (int index = 0; index < 26; ++index)
        images.push_back(harness.files / ("image-" + std::to_string(index) + ".png"));
    model.addFiles(urlsOf(images));
    ASSERT_TRUE(previewSettles(model));
    ASSERT_EQ(model.imagePreviews().size(), AppModel::maximumThumbnails);
    const auto made = harness.steered.finished().size();

    // Within the first 24: the same thumbnails, nothing made again.
    model.moveInput(0, 1);
    EXPECT_FALSE(model.previewLoading());
    EXPECT_EQ(model.imagePreviews().size(), AppModel::maximumThumbnails);

    // The 25th moves up into the first 24 and the 24th moves out.
    model.moveInput(24, -1);
    ASSERT_EQ(model.inputs()[23], images[24]);
    ASSERT_TRUE(previewSettles(model));
    EXPECT_EQ(harness.steered.finished().size(), made + 1);
    // The images vector keeps the original order while the model's inputs change, so names and
    // indices agree only in the former.
    EXPECT_EQ(harness.steered.finished().back(), "image-24.png");
    ASSERT_EQ(model.imagePreviews().size(), AppModel::maximumThumbnails);
    for (std::size_t index = 0; index < AppModel::maximumThumbnails; ++index)
        EXPECT_TRUE(model.imagePreviews().contains(model.inputs()[index])) << index;
    EXPECT_FALSE(model.imagePreviews().contains(images[23]));
    EXPECT_FALSE(model.previewError());
}

// A move can arrive while a batch chosen for the old order is still being made. The final set must
// match the new order, so the image that entered needs a thumbnail and the one that left must lose
// its own.
TEST(AppModelSelection, aMoveWhileThumbnailsAreMadeStillGivesEveryFirstImageOne)
{
    ModelHarness harness;
    // Work stops at the second image until released, which fixes the moment of the move:
    // image-0.png is done and the rest are not.
    harness.steered.hold("image-1.png");
    AppModel& model = harness.make(true);
    model.select(task(WorkflowID::convertImages));
    std::vector<fs::path> images;
    for (int index = 0; index < 25; ++index)
        images.push_back(harness.files / ("image-" + std::to_string(index) + ".png"));
    model.addFiles(urlsOf(images));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.imagePreviews().size() == 1; }, patience));
    // Swaps the last image with the first: image-24.png moves to the front and image-0.png to
    // place 25. The thumbnail already made for image-0.png is now outside the range.
    model.moveInput(24, -24);
    EXPECT_TRUE(model.previewLoading());
    harness.steered.release("image-1.png");
    ASSERT_TRUE(previewSettles(model));
    // Lets leftover work deliver its answers, so a late one cannot change the set after the
    // checks. Images 1 to 23 plus image 24 make up the 24.
    ASSERT_TRUE(modelState(model).drain());
    ASSERT_EQ(model.imagePreviews().size(), AppModel::maximumThumbnails);
    for (std::size_t index = 0; index < AppModel::maximumThumbnails; ++index)
        EXPECT_TRUE(model.imagePreviews().contains(model.inputs()[index])) << index;
    EXPECT_FALSE(model.imagePreviews().contains(images[0]));
}

// Toggling the same page twice restores the selection. A result belongs to the pages it was made
// from, so the first toggle must clear it, and during a run the selection may not change at all.
TEST(AppModelSelection, togglingAPageChangesTheSelectionAndClearsTheResult)
{
    ModelHarness harness;
    AppModel& model = harness.make(true);
    model.select(task(WorkflowID::rotatePDFPages));
    model.addFiles({urlOf(harness.files / "doc-3.pdf")});
    ASSERT_TRUE(previewSettles(model));
    ASSERT_EQ(model.selectedPages(), (std::set<std::int64_t>{1, 2, 3}));
    // A finished result is placed directly, so there is something to clear without running a job.
    modelState(model).setResult(JobResult{harness.files, {}, "Done", {}});
    model.togglePage(2);
    EXPECT_EQ(model.selectedPages(), (std::set<std::int64_t>{1, 3}));
    EXPECT_FALSE(model.result());
    model.togglePage(2);
    EXPECT_EQ(model.selectedPages(), (std::set<std::int64_t>{1, 2, 3}));

    modelState(model).setIsRunning(true);
    model.togglePage(1);
    EXPECT_EQ(model.selectedPages(), (std::set<std::int64_t>{1, 2, 3}));
}

// The held preview of the first file outlives that file's place in the selection. When it finally
// finishes, its five pages must not overwrite the two of the new file.
TEST(AppModelSelection, aPreviewOfAnEarlierSelectionIsDropped)
{
    ModelHarness harness;
    harness.steered.hold("old-5.pdf");
    AppModel& model = harness.make(true);
    model.select(task(WorkflowID::splitPDF));
    model.addFiles({urlOf(harness.files / "old-5.pdf")});
    // The task takes one input, so this replaces the old file while its preview is still held.
    model.addFiles({urlOf(harness.files / "new-2.pdf")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.pdfPages().size() == 2; }, patience));
    // Loading follows the current selection, so it is over although the old preview has not
    // finished.
    EXPECT_FALSE(model.previewLoading());

    harness.steered.release("old-5.pdf");
    // Both previews must have finished and their answers been delivered before the checks;
    // otherwise the test would pass simply because the old answer had not arrived yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.steered.finished().size() == 2; }, patience));
    ASSERT_TRUE(modelState(model).drain());
    EXPECT_EQ(model.pdfPages().size(), 2U);
    EXPECT_EQ(model.pageOrder(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_FALSE(model.previewLoading());
}

// Folder scans

TEST(AppModelSelection, aSourceFolderAddsItsFilesInNameOrder)
{
    ModelHarness harness;
    const fs::path folder = harness.files / "scans";
    for (const char* name : {"b.pdf", "a.pdf", "sub/c.pdf", ".hidden.pdf", "notes.txt"})
        harness.file(std::string("scans/") + name);
    AppModel& model = harness.make(true);
    model.select(task(WorkflowID::mergePDF));
    model.chooseSourceFolder();
    ASSERT_EQ(harness.panels->requests.size(), 1U);
    EXPECT_EQ(harness.panels->requests[0].title, QString::fromUtf8(AppModel::sourceFolderTitle.data()));
    EXPECT_TRUE(harness.panels->requests[0].choosesDirectories);
    EXPECT_FALSE(harness.panels->requests[0].choosesFiles);
    harness.panels->choose({folder});
    // Loading covers the scan as well as previews and starts as soon as the folder is chosen.
    EXPECT_TRUE(model.previewLoading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.inputs().empty(); }, patience));
    EXPECT_EQ(model.inputs(), (std::vector<fs::path>{folder / "a.pdf", folder / "b.pdf", folder / "sub/c.pdf"}));
    // The text file was refused by type.
    EXPECT_EQ(model.errorMessage(), refusal(300));
    EXPECT_FALSE(model.previewLoading());
}

// Changing the task while a scan is under way makes its answer obsolete. The PDF it found would
// also fit the new task, so its type alone would not keep it out.
TEST(AppModelSelection, aScanFinishingAfterTheSelectionChangedIsDropped)
{
    ModelHarness harness;
    const fs::path folder = harness.files / "scans";
    harness.file("scans/a.pdf");
    AppModel& model = harness.make(true);
    model.select(task(WorkflowID::mergePDF));
    model.chooseSourceFolder();
    harness.panels->choose({folder});
    // The scan's answer can only arrive once the event loop runs, after the new selection.
    model.select(task(WorkflowID::compressPDF));
    // The new selection ends loading by itself, without waiting for the old scan.
    EXPECT_FALSE(model.previewLoading());
    // Delivers the obsolete answer, so the checks below show that it was ignored and not just
    // late.
    ASSERT_TRUE(modelState(model).drain());
    EXPECT_EQ(model.workflow(), task(WorkflowID::compressPDF));
    EXPECT_TRUE(model.inputs().empty());
    EXPECT_FALSE(model.errorMessage());
    EXPECT_FALSE(model.previewLoading());
}

// The scan succeeds in both halves but its files are turned away, first for lack of a task and
// then because a job is running. Loading has to end on these paths too, or the model would look
// busy forever.
TEST(AppModelSelection, aScanWhoseFilesCanNoLongerBeAddedStillEndsLoading)
{
    ModelHarness harness;
    const fs::path folder = harness.files / "more";
    harness.file("more/b.txt");
    const fs::path first = harness.file("first.txt");
    const fs::path out = harness.files / "out";
    fs::create_directories(out);
    AppModel& model = harness.make(true);

    // Without a task nothing is added.
    model.chooseSourceFolder();
    harness.panels->choose({folder});
    EXPECT_TRUE(model.previewLoading());
    ASSERT_TRUE(previewSettles(model));
    EXPECT_TRUE(model.inputs().empty());

    // Run pressed while the folder is being scanned.
    model.select(task(WorkflowID::checksum));
    model.addFiles({urlOf(first)});
    model.chooseDestination();
    harness.panels->choose({out});
    model.chooseSourceFolder();
    harness.panels->choose({folder});
    // A scan in progress does not block running, which is what makes the overlap possible.
    ASSERT_TRUE(model.canRun());
    model.run();
    ASSERT_TRUE(model.isRunning());
    ASSERT_TRUE(previewSettles(model));
    // The running job was started with first.txt alone, so the scanned b.txt must not join the
    // inputs.
    EXPECT_EQ(model.inputs(), std::vector<fs::path>{first});
}

// A symbolic link inside the folder makes the whole scan fail: even the ordinary a.pdf next to it
// is not added, and the message is the one for an unsafe path.
TEST(AppModelSelection, aFolderThatCannotBeListedSaysWhy)
{
    ModelHarness harness;
    const fs::path folder = harness.files / "linked";
    harness.file("linked/a.pdf");
    fs::create_symlink(harness.files / "linked" / "a.pdf", folder / "link.pdf");
    AppModel& model = harness.make(true);
    model.select(task(WorkflowID::mergePDF));
    model.chooseSourceFolder();
    harness.panels->choose({folder});
    // Waits for the message itself, because the end of loading alone would not tell a failure from
    // an empty folder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.errorMessage().has_value(); }, patience));
    EXPECT_EQ(model.errorMessage(), QString::fromUtf8(QuilletError::message(QuilletError::Code::unsafePath)));
    EXPECT_FALSE(model.previewLoading());
    EXPECT_TRUE(model.inputs().empty());
}

// The whole way through, with the real engine: panels, access, roots and the published result.
TEST(AppModelSelection, aTaskPreparedThroughThePanelsRunsToAVerifiedResult)
{
    ModelHarness harness;
    const fs::path folder = harness.files / "documents";
    harness.file("documents/a.txt", "alpha");
    harness.file("documents/deep/b.txt", "beta");
    const fs::path out = harness.root.path() / "results";
    fs::create_directories(out);
    // The false argument and the durable runner replace the steered setup of the tests above, so
    // files are really read and a result folder is written.
    AppModel& model = harness.make(false, durableJobRunner());

    model.select(task(WorkflowID::checksum));
    model.chooseSourceFolder();
    harness.panels->choose({folder});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.inputs().size() == 2; }, patience));
    model.chooseDestination();
    harness.panels->choose({out});
    ASSERT_TRUE(model.canRun());
    model.run();
    // Both inputs are kept under the folder they were granted through.
    const StoredJob queued = model.jobs().front();
    ASSERT_EQ(queued.inputs.size(), 2U);
    EXPECT_EQ(queued.inputs[0].relativePath, "a.txt");
    EXPECT_EQ(queued.inputs[1].relativePath, "deep/b.txt");
    // The granted folder is the root and the rest is a relative path, so the job can reach
    // deep/b.txt through the access to documents.
    EXPECT_EQ(queued.inputs[1].resolve().root, folder);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isRunning(); }, patience));
    // Prints the model's message on failure, since a missing result alone would not say what went
    // wrong.
    ASSERT_TRUE(model.result()) << (model.errorMessage() ? model.errorMessage()->toStdString() : "");
    const fs::path published = model.result()->directory;
    // The results go into a new folder inside the chosen one, not straight into it.
    EXPECT_EQ(published.parent_path(), out);
    EXPECT_TRUE(fs::is_directory(published));
    EXPECT_TRUE(fs::exists(published / DurableExecutor::receiptName));
    EXPECT_EQ(model.jobs().front().state, JobState::succeeded);
    // The job's own access ended with it.
    EXPECT_EQ(harness.access->held(folder), 1);
    model.navigate(AppSection::activity);
    EXPECT_TRUE(harness.access->balanced());
}

} // namespace
