#include "App/Support/AppModelTestAccess.h"
#include "App/Support/WorkspaceHarness.h"
#include "Components/ElidedLabel.h"
#include "Workspace/InputsCard.h"

#include "Stores/Recipes.h"
#include "Support/FileFixtures.h"
#include "Support/PDFFixtures.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Quillet;
using QuilletTest::modelState;
namespace fs = std::filesystem;

namespace {

// The result is in child order, not in the order of the positions, and holds the row widgets
// themselves. Comparing two results therefore shows whether rows were kept or rebuilt.
QList<QWidget*> rowsOf(const InputsCard& card)
{
    return card.findChildren<QWidget*>(QStringLiteral("files.row"));
}

// Each row's name, up, down and remove controls, in list order.
struct RowControls
{
    // Zero-padded text such as "01" or "10". Compared as text it sorts like the number as long as
    // there are at most 99 rows.
    QString position;
    QString name;
    // The three buttons are borrowed from the card and are valid only while their row exists.
    QToolButton* up;
    QToolButton* down;
    QToolButton* remove;
};

// Each lookup starts from one row, because the controls have the same object names in every row.
// The result is a snapshot: call it again after a change, since a row keeps its widgets but may
// then show another file.
std::vector<RowControls> rowControls(const InputsCard& card)
{
    std::vector<RowControls> rows;
    for (auto* row : rowsOf(card))
        rows.push_back(
            {labelText(*row, "files.position"), labelText(*row, "files.name"), child<QToolButton>(*row, "files.up"),
                child<QToolButton>(*row, "files.down"), child<QToolButton>(*row, "files.remove")});
    // The children need not come in display order, so the shown position decides. After this,
    // index 0 is the row labelled "01".
    std::sort(
        rows.begin(), rows.end(), [](const RowControls& a, const RowControls& b) { return a.position < b.position; });
    return rows;
}

// Lines between rows.
int dividers(const InputsCard& card)
{
    // QLabel is a QFrame too, so this list also holds labels; only the frame shape picks out the
    // lines.
    const auto frames = child(card, "files.list")->findChildren<QFrame*>();
    return static_cast<int>(std::count_if(
        frames.begin(), frames.end(), [](const QFrame* frame) { return frame->frameShape() == QFrame::HLine; }));
}

// The drag events keep only a plain pointer to the data, so the caller must own it until they have
// been handled. A temporary passed as an argument lives to the end of the full expression, which
// is long enough.
std::unique_ptr<QMimeData> urlData(const QList<QUrl>& urls)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

// Sends a drag over the card's centre; true when the card would take the drop.
bool dragEnters(InputsCard& card, const QMimeData& data)
{
    QDragEnterEvent event(card.rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The event starts out refused, so if it is accepted afterwards, a handler did it.
    event.ignore();
    QApplication::sendEvent(&card, &event);
    return event.isAccepted();
}

// A whole drop: Qt delivers the drop to the widget that took the drag's entry, so it enters first.
bool drops(InputsCard& card, const QMimeData& data)
{
    if (!dragEnters(card, data))
        return false;
    QDropEvent event(QPointF(card.rect().center()), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    event.ignore();
    QApplication::sendEvent(&card, &event);
    // A handler can accept the event and still set its action to ignore, which tells the source
    // that nothing was taken. Both must hold for the drop to count.
    return event.isAccepted() && event.dropAction() != Qt::IgnoreAction;
}

// Keeps the order of the paths, which the drop test compares with the order of the inputs.
QList<QUrl> localUrls(const std::vector<fs::path>& paths)
{
    QList<QUrl> urls;
    for (const auto& path : paths)
        urls.append(QUrl::fromLocalFile(QString::fromStdString(path.string())));
    return urls;
}

// Empty card

struct EmptyCase
{
    // Becomes the suffix of the generated test's name, so it must be unique in the list and hold
    // only letters, digits and underscores.
    const char* name;
    WorkflowID task;
    const char* title;
    const char* accepted;
};

class EmptyInputs : public testing::TestWithParam<EmptyCase>
{
};

// With no inputs only the drop zone may show: list, count, add button and order hint all stay
// hidden. Visibility is asked relative to the card, since the card itself is never shown here.
TEST_P(EmptyInputs, showTheDropZoneWithTheTasksTitleAndAcceptedTypes)
{
    const auto& row = GetParam();
    // The harness is declared before the card so that it is destroyed after it; the card works on
    // the harness's model for its whole life.
    WorkspaceHarness harness(row.task);
    InputsCard card(*harness.model, harness.task());

    EXPECT_TRUE(shownIn(child(card, "files.dropZone"), card));
    EXPECT_FALSE(shownIn(child(card, "files.list"), card));
    EXPECT_FALSE(shownIn(child(card, "files.count"), card));
    EXPECT_FALSE(shownIn(child(card, "files.add"), card));
    EXPECT_FALSE(shownIn(child(card, "files.orderHint"), card));
    EXPECT_EQ(labelText(card, "files.dropTitle"), row.title);
    EXPECT_EQ(labelText(card, "files.accepted"), row.accepted);
    EXPECT_EQ(child<QPushButton>(card, "files.choose")->text(), "Choose files…");
}

// The title and the accepted types vary separately: folderSizes has a title of its own but the
// same accepted text as checksum, while compressPDF shares checksum's title and names a type.
INSTANTIATE_TEST_SUITE_P(Tasks,
    EmptyInputs,
    testing::Values(EmptyCase{"pdfTask", WorkflowID::compressPDF, "Drop your files here", "PDF"},
        EmptyCase{"folderSizes", WorkflowID::folderSizes, "Choose a folder to measure",
            "Any regular files · up to 300 at a time"},
        EmptyCase{"anyFile", WorkflowID::checksum, "Drop your files here", "Any regular files · up to 300 at a time"}),
    [](const testing::TestParamInfo<EmptyCase>& info) { return std::string(info.param.name); });

// The expected text is built from the task's own extension list, so a change to that list does not
// break the test, while a change of order, case or separator does.
TEST(InputsCard, acceptedTypesAreUpperCasedInCatalogOrder)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    InputsCard card(*harness.model, harness.task());
    QStringList expected;
    for (const auto& extension : harness.task().acceptedExtensions)
        expected.append(QString::fromStdString(extension).toUpper());
    // With a single extension neither the order nor the separator would be tested.
    ASSERT_GT(expected.size(), 1);
    EXPECT_EQ(labelText(card, "files.accepted"), expected.join(QStringLiteral(" · ")));
}

// Header

struct HeaderCase
{
    const char* name;
    WorkflowID task;
    // When true, a recipe is set on the model before the card is built.
    bool recipe;
    bool sourceFolder;
    const char* addTitle;
};

class InputsHeader : public testing::TestWithParam<HeaderCase>
{
};

// The source folder button is checked on the empty card and again with one input, since its
// presence depends on the task and not on the inputs. The add button's title is read only in the
// second state, because an empty card hides that button.
TEST_P(InputsHeader, offersTheSourceFolderAndTheRightAddButton)
{
    const auto& row = GetParam();
    WorkspaceHarness harness(row.task);
    if (row.recipe)
        modelState(*harness.model).setRecipe(Recipe::scans());
    InputsCard card(*harness.model, harness.task());
    EXPECT_EQ(shownIn(child(card, "files.sourceFolder"), card), row.sourceFolder);

    modelState(*harness.model).setInputs(harness.paths(1));
    card.sync();
    EXPECT_EQ(shownIn(child(card, "files.sourceFolder"), card), row.sourceFolder);
    EXPECT_EQ(labelText(card, "files.count"), "1 selected");
    EXPECT_EQ(child<QPushButton>(card, "files.add")->text(), row.addTitle);
}

// The last two rows belong together: a task that takes one file offers "Change file", but inside a
// recipe such a task offers "Add files".
INSTANTIATE_TEST_SUITE_P(Tasks,
    InputsHeader,
    testing::Values(HeaderCase{"resizeImages", WorkflowID::resizeImages, false, true, "Add files"},
        HeaderCase{"organizeFiles", WorkflowID::organizeFiles, false, true, "Add files"},
        HeaderCase{"renameFiles", WorkflowID::renameFiles, false, false, "Add files"},
        HeaderCase{"mergePDF", WorkflowID::mergePDF, false, false, "Add files"},
        HeaderCase{"singleFileTask", WorkflowID::compressPDF, false, false, "Change file"},
        HeaderCase{"singleFileTaskInARecipe", WorkflowID::ocrPDF, true, false, "Add files"}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// Rows

struct OrderCase
{
    const char* name;
    WorkflowID task;
    bool recipe;
    // The expected orderMatters(), which must agree with the visibility of both the hint and the
    // arrows.
    bool ordered;
};

class InputOrder : public testing::TestWithParam<OrderCase>
{
};

// Whether the arrows are visible depends on the task, but whether they are enabled depends on the
// position alone, so that is checked for unordered tasks too. Of three rows, the first can only go
// down, the middle one both ways and the last only up.
TEST_P(InputOrder, orderSensitiveTasksShowArrowsAndTheHint)
{
    const auto& row = GetParam();
    WorkspaceHarness harness(row.task);
    if (row.recipe)
        modelState(*harness.model).setRecipe(Recipe::photos());
    modelState(*harness.model).setInputs(harness.paths(3));
    InputsCard card(*harness.model, harness.task());

    EXPECT_EQ(card.orderMatters(), row.ordered);
    EXPECT_EQ(shownIn(child(card, "files.orderHint"), card), row.ordered);
    const auto rows = rowControls(card);
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(shownIn(rows[index].up, card), row.ordered);
        EXPECT_EQ(shownIn(rows[index].down, card), row.ordered);
        EXPECT_TRUE(shownIn(rows[index].remove, card));
        EXPECT_TRUE(rows[index].remove->isEnabled());
        EXPECT_EQ(rows[index].up->isEnabled(), index > 0);
        EXPECT_EQ(rows[index].down->isEnabled(), index < 2);
    }
}

// resizeImages is listed twice, with and without a recipe: the recipe alone turns an unordered
// task into an ordered one.
INSTANTIATE_TEST_SUITE_P(Tasks,
    InputOrder,
    testing::Values(OrderCase{"mergePDF", WorkflowID::mergePDF, false, true},
        OrderCase{"imagesToPDF", WorkflowID::imagesToPDF, false, true},
        OrderCase{"contactSheet", WorkflowID::contactSheet, false, true},
        OrderCase{"mergeAudio", WorkflowID::mergeAudio, false, true},
        OrderCase{"textDiff", WorkflowID::textDiff, false, true},
        OrderCase{"anyRecipe", WorkflowID::resizeImages, true, true},
        OrderCase{"resizeImages", WorkflowID::resizeImages, false, false},
        OrderCase{"checksum", WorkflowID::checksum, false, false}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// A single row is first and last at once, so both arrows are disabled. The list is then exactly
// one row high and has no divider.
TEST(InputsCard, aSingleInputCannotMoveEitherWay)
{
    WorkspaceHarness harness(WorkflowID::mergePDF);
    modelState(*harness.model).setInputs(harness.paths(1));
    InputsCard card(*harness.model, harness.task());
    const auto rows = rowControls(card);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].up->isEnabled());
    EXPECT_FALSE(rows[0].down->isEnabled());
    EXPECT_EQ(child(card, "files.list")->height(), InputsCard::rowHeight);
    EXPECT_EQ(dividers(card), 0);

    modelState(*harness.model).setInputs(harness.paths(3));
    card.sync();
    // Lines go between neighbours only, so three rows have two.
    EXPECT_EQ(dividers(card), 2);
}

// Each row adds 39 until the cap of 280. Seven rows need 273 and still fit; eight would need 312
// and get 280, as do 300.
TEST(InputsCard, listHeightGrowsByRowUpToItsCap)
{
    for (const auto& [count, height] :
        std::vector<std::pair<std::size_t, int>>{{1, 39}, {7, 273}, {8, 280}, {300, 280}})
        EXPECT_EQ(InputsCard::listHeight(count), height) << count;

    WorkspaceHarness harness(WorkflowID::mergePDF);
    modelState(*harness.model).setInputs(harness.paths(12));
    InputsCard card(*harness.model, harness.task());
    EXPECT_EQ(child(card, "files.list")->height(), 280);
    const auto rows = rowControls(card);
    // The tenth row is the first whose position has no leading zero, so it checks the padding as
    // well as the sorting in rowControls. Twelve rows would need 468, hence the capped height
    // above.
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[0].position, "01");
    EXPECT_EQ(rows[9].position, "10");
    EXPECT_EQ(rows[9].name, "file-10.pdf");
}

// A row belongs to a position, not to a file. When the inputs change order the same widgets stay
// and their texts are rewritten.
TEST(InputsCard, rowsFollowThePositionsWithoutBeingRebuilt)
{
    WorkspaceHarness harness(WorkflowID::mergePDF);
    modelState(*harness.model).setInputs(harness.paths(3));
    InputsCard card(*harness.model, harness.task());
    const auto before = rowsOf(card);

    auto swapped = harness.paths(3);
    std::swap(swapped[0], swapped[2]);
    modelState(*harness.model).setInputs(swapped);
    card.sync();
    // A second sync with nothing changed must leave the rows as they are.
    card.sync();
    // Compares the widget pointers, so a rebuilt row would fail even if it showed the right text.
    EXPECT_EQ(rowsOf(card), before);
    const auto rows = rowControls(card);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "file-3.pdf");
    EXPECT_EQ(rows[2].name, "file-1.pdf");
    // Kept rows must have their accessible names rewritten as well, or a screen reader would
    // announce the file that was there before.
    EXPECT_EQ(rows[0].up->accessibleName(), "Move file-3.pdf up");
    EXPECT_EQ(rows[0].down->accessibleName(), "Move file-3.pdf down");
    EXPECT_EQ(rows[0].remove->accessibleName(), "Remove file-3.pdf");

    modelState(*harness.model).setInputs(harness.paths(1));
    card.sync();
    // No events are processed between the sync and this count, so surplus rows must be out of the
    // card by the time sync returns.
    EXPECT_EQ(rowsOf(card).size(), 1);
    EXPECT_EQ(labelText(card, "files.count"), "1 selected");
}

// By default a QLabel guesses whether its text is rich text, and this name would pass for markup.
// The file is never created; only its path is given to the model.
TEST(InputsCard, namesThatLookLikeMarkupAreShownAsTyped)
{
    WorkspaceHarness harness(WorkflowID::mergePDF);
    const fs::path odd = harness.root.path() / "<img src=x>&amp;.pdf";
    modelState(*harness.model).setInputs({odd});
    InputsCard card(*harness.model, harness.task());
    const auto* name = child<QLabel>(card, "files.name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text(), "<img src=x>&amp;.pdf");
    // The tooltip reads as the name too: escaped, since a tooltip takes markup-like text as rich text.
    EXPECT_EQ(QuilletTest::toolTipText(*name), "<img src=x>&amp;.pdf");
    // Looks at the raw tooltip, where an unescaped tag would be rendered instead of read.
    EXPECT_FALSE(name->toolTip().contains("<img"));
}

TEST(InputsCard, aLongNameKeepsItsStartAndEnd)
{
    WorkspaceHarness harness(WorkflowID::mergePDF);
    // The name has 227 characters, far more than a card 400 wide can show.
    const std::string longName = "Quarterly-report-" + std::string(200, 'x') + "-final.pdf";
    modelState(*harness.model).setInputs({harness.root.path() / longName});
    InputsCard card(*harness.model, harness.task());
    card.resize(400, 300);
    // How much is cut depends on the label's real width, so the card is sized and shown before the
    // text is read.
    card.show();
    auto* name = card.findChild<ElidedLabel*>(QStringLiteral("files.name"));
    ASSERT_NE(name, nullptr);
    const QString shown = name->displayedText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Quarterly"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("final.pdf"))) << shown.toStdString();
    // U+2026 is the ellipsis. Together with the two checks above it shows that the cut is in the
    // middle, which keeps the extension readable.
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(name->toolTip().toStdString(), longName);
}

// The controls are disabled one by one rather than through the card, because Qt offers no drags to
// a disabled widget.
TEST(InputsCard, everyControlIsDisabledWhileRunningButTheCardStillTakesDrags)
{
    WorkspaceHarness harness(WorkflowID::mergePDF);
    modelState(*harness.model).setInputs(harness.paths(2));
    modelState(*harness.model).setIsRunning(true);
    InputsCard card(*harness.model, harness.task());
    for (const char* name : {"files.add", "files.up", "files.down", "files.remove"})
        EXPECT_FALSE(child(card, name)->isEnabled()) << name;
    EXPECT_TRUE(card.isEnabled());
    EXPECT_TRUE(card.acceptDrops());

    modelState(*harness.model).setIsRunning(false);
    card.sync();
    const auto rows = rowControls(card);
    EXPECT_TRUE(child(card, "files.add")->isEnabled());
    // The end of the run does not simply enable everything: the first row's up arrow stays
    // disabled because of its position.
    EXPECT_FALSE(rows[0].up->isEnabled());
    EXPECT_TRUE(rows[0].down->isEnabled());
    EXPECT_TRUE(rows[1].up->isEnabled());
}

// Drag and drop

TEST(InputsCard, dragsAreOfferedWhenTheyCarryLocations)
{
    WorkspaceHarness harness(WorkflowID::mergePDF);
    InputsCard card(*harness.model, harness.task());
    const auto files = localUrls(harness.paths(2));

    struct Offer
    {
        const char* name;
        std::unique_ptr<QMimeData> data;
        bool accepted;
    };
    // The entries are pushed one at a time because a unique_ptr cannot be copied out of an
    // initializer list.
    std::vector<Offer> offers;
    offers.push_back({"localFiles", urlData(files), true});
    // The model refuses it and says why; refusing the drag would say nothing.
    offers.push_back({"webAddress", urlData({QUrl(QStringLiteral("https://example.org/a.pdf"))}), true});
    offers.push_back({"localAmongWeb", urlData({QUrl(QStringLiteral("https://example.org/a.pdf")), files[0]}), true});
    // A path given as plain text is not a location, even though it looks like one.
    auto text = std::make_unique<QMimeData>();
    text->setText(QStringLiteral("/tmp/a.pdf"));
    offers.push_back({"plainText", std::move(text), false});
    offers.push_back({"nothing", std::make_unique<QMimeData>(), false});

    for (const auto& offer : offers) {
        // The static check and the real drag event must agree for each kind of data.
        EXPECT_EQ(InputsCard::carriesLocations(offer.data.get()), offer.accepted) << offer.name;
        EXPECT_EQ(dragEnters(card, *offer.data), offer.accepted) << offer.name;
    }
    // Also while the job runs: the drop must still arrive to be refused.
    modelState(*harness.model).setIsRunning(true);
    card.sync();
    EXPECT_TRUE(dragEnters(card, *urlData(files)));
}

TEST(InputsCard, aDroppedWebAddressIsRefusedByTheModelWithItsNotice)
{
    WorkspaceHarness harness(WorkflowID::mergePDF);
    InputsCard card(*harness.model, harness.task());
    // The card takes the drop although nothing gets added; the refusal shows only in the model, as
    // an error message and still empty inputs.
    EXPECT_TRUE(drops(card, *urlData({QUrl(QStringLiteral("https://example.org/a.pdf"))})));
    EXPECT_TRUE(harness.model->inputs().empty());
    // Stops the test here if there is no message, since the next check dereferences it.
    ASSERT_TRUE(harness.model->errorMessage().has_value());
    EXPECT_TRUE(harness.model->errorMessage()->startsWith(
        QString::fromUtf8(AppModel::filesNotAddedStart.data(), qsizetype(AppModel::filesNotAddedStart.size()))));
}

TEST(InputsCard, dropsWhileRunningOrWithoutItemsAreRefused)
{
    WorkspaceHarness harness(WorkflowID::mergePDF);
    InputsCard card(*harness.model, harness.task());
    EXPECT_FALSE(drops(card, *urlData({})));
    // The helper also returns false when the entry is refused, so takeDrop is called directly to
    // check that it refuses an empty list itself.
    EXPECT_FALSE(card.takeDrop({}));

    modelState(*harness.model).setIsRunning(true);
    card.sync();
    // Drags are still offered during a run, so here the refusal comes from the drop, and the
    // inputs must stay as they were.
    EXPECT_FALSE(drops(card, *urlData(localUrls(harness.paths(2)))));
    EXPECT_TRUE(harness.model->inputs().empty());
}

TEST(InputsCard, droppedPDFsBecomeTheInputsInOrder)
{
    WorkspaceHarness harness(WorkflowID::mergePDF);
    const auto files = harness.paths(2);
    // Real one-page PDFs are written because these files go in through a drop and not through
    // setInputs.
    for (const auto& file : files)
        QuilletTest::writeBytes(file, QuilletTest::PDFFixtures::letterPages(1));
    InputsCard card(*harness.model, harness.task());

    EXPECT_TRUE(drops(card, *urlData(localUrls(files))));
    EXPECT_EQ(harness.model->inputs(), files);
    card.sync();
    EXPECT_EQ(rowsOf(card).size(), 2);
    EXPECT_FALSE(shownIn(child(card, "files.dropZone"), card));
}

TEST(InputsCard, rowButtonsMoveAndRemoveTheirOwnPosition)
{
    WorkspaceHarness harness(WorkflowID::mergePDF);
    const auto files = harness.paths(3);
    modelState(*harness.model).setInputs(files);
    InputsCard card(*harness.model, harness.task());
    // Each click changes the model, and this connection then refreshes the rows before the next
    // click.
    QObject::connect(harness.model.get(), &AppModel::inputsChanged, &card, &InputsCard::sync);

    // With files 1, 2, 3 the first row moves down to give 2, 1, 3. The third row then moves up to
    // give 2, 3, 1, and removing the second row leaves 2, 1. A button that remembered its first
    // file instead of its position would act on the wrong one.
    rowControls(card)[0].down->click();
    EXPECT_EQ(harness.model->inputs(), (std::vector<fs::path>{files[1], files[0], files[2]}));
    rowControls(card)[2].up->click();
    EXPECT_EQ(harness.model->inputs(), (std::vector<fs::path>{files[1], files[2], files[0]}));
    rowControls(card)[1].remove->click();
    EXPECT_EQ(harness.model->inputs(), (std::vector<fs::path>{files[1], files[0]}));
}

TEST(InputsCard, showsItsTextsInSpanish)
{
    WorkspaceHarness harness(WorkflowID::mergePDF);
    // The language is set before the card is built, so its first texts are already Spanish.
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    InputsCard card(*harness.model, harness.task());
    EXPECT_EQ(labelText(card, "files.dropTitle"), "Suelta aquí tus archivos");
    EXPECT_EQ(labelText(card, "eyebrow"), "01 · TUS ARCHIVOS");

    modelState(*harness.model).setInputs(harness.paths(2));
    card.sync();
    EXPECT_EQ(labelText(card, "files.count"), "2 seleccionados");
    EXPECT_EQ(rowControls(card)[0].remove->accessibleName(), "Quitar file-1.pdf");
}

} // namespace
