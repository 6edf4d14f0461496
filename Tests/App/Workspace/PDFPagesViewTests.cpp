/*
 * Exercises PDFPagesView, a grid of page thumbnails, against a harness's model. Most tests put
 * pages, order and selection straight into the model with showPages; one loads a real PDF and
 * waits for its preview. The view follows the model without being told to, so a test changes the
 * model or clicks a control and reads both sides at once. Only geometry, keyboard focus and
 * decoding need a window: a thumbnail is decoded when it is painted, so those tests lay the view
 * out first.
 */
#include "App/Support/AppModelTestAccess.h"
#include "App/Support/WorkspaceHarness.h"
#include "Components/Palette.h"
#include "Workspace/PDFPagesView.h"
#include "Workspace/ThumbnailImage.h"

#include "Support/FileFixtures.h"
#include "Support/ImageFixtures.h"
#include "Support/PDFFixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

using namespace Quillet;
using QuilletTest::modelState;
namespace fs = std::filesystem;

namespace {

// Long enough for any healthy preview; only guards a broken model from hanging the suite.
constexpr int patience = 30'000;

// The same size must give the same bytes each time: the test for a new preview relies on this to
// tell a kept picture from a new one.
std::vector<std::byte> pngBytes(int width = 20, int height = 26)
{
    return QuilletTest::ImageFixtures::png(width, height);
}

// Pages 1 to `count` with the same small thumbnail, in document order, as a preview leaves them.
void showPages(AppModel& model, std::int64_t count, std::set<std::int64_t> selected = {})
{
    std::vector<PDFPreviewPage> pages;
    std::vector<std::int64_t> order;
    const auto png = pngBytes();
    for (std::int64_t page = 1; page <= count; ++page) {
        pages.push_back(PDFPreviewPage{page, png, 20, 26});
        order.push_back(page);
    }
    // Pages and order go straight into the model's state, while the selection goes through the
    // model's public setter, once the pages it refers to are there.
    modelState(model).setPdfPages(std::move(pages));
    modelState(model).setPageOrder(std::move(order));
    model.setSelectedPages(std::move(selected));
}

// Returns null for a page without a tile, which some tests expect; the helpers below pass that
// null on.
QAbstractButton* pageButton(const QWidget& view, std::int64_t page)
{
    return view.findChild<QAbstractButton*>(QStringLiteral("pdf.page.") + QString::number(page));
}

// The tile is the page button's direct parent, and it also holds the label and the two arrows.
QWidget* tileOf(const QWidget& view, std::int64_t page)
{
    auto* button = pageButton(view, page);
    return button ? button->parentWidget() : nullptr;
}

ThumbnailImage* imageOf(const QWidget& view, std::int64_t page)
{
    auto* button = pageButton(view, page);
    return button ? button->findChild<ThumbnailImage*>() : nullptr;
}

// The arrows have the same object names in every tile, so the search has to start from one page's
// tile.
QToolButton* arrow(const QWidget& view, std::int64_t page, const char* name)
{
    auto* tile = tileOf(view, page);
    return tile ? child<QToolButton>(*tile, name) : nullptr;
}

// The page numbers of the tiles in the order the grid shows them.
std::vector<std::int64_t> shownOrder(const PDFPagesView& view)
{
    std::vector<std::int64_t> order;
    // A name such as "pdf.page.7" is split at the dots and part 2, counted from zero, gives 7. The
    // arrows are buttons too, so this needs the page button to be the first one found in its tile;
    // an arrow's name has no part 2 and would give 0.
    for (auto* tile : QuilletTest::inGridOrder(view.findChildren<QWidget*>(QStringLiteral("pdf.tile"))))
        order.push_back(tile->findChild<QAbstractButton*>()->objectName().section(QLatin1Char('.'), 2).toLongLong());
    return order;
}

// Shown at `width` and as tall as its content, and painted once.
void layOut(QWidget& view, int width = 620)
{
    view.show();
    // A failed ASSERT leaves only this helper, and the calling test goes on. It also needs the
    // function to return void.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.resize(width, view.heightForWidth(width));
    // Delivers the pending layout requests, so that the tiles have their final places before the
    // repaint.
    QApplication::sendPostedEvents();
    // Paints at once instead of on the next pass of the event loop; the thumbnails in view are
    // decoded here.
    view.repaint();
}

// What the picker offers for each page task, and how the model's preview leaves its selection.
struct TaskCase
{
    const char* name;
    WorkflowID task;
    // Whether pages can be selected: it decides if the page buttons are enabled and if the all,
    // none and count widgets show.
    bool picks;
    bool moves;
    // The model's selection right after the preview. It is filled even for tasks where the user
    // cannot pick pages.
    std::set<std::int64_t> selectedAtFirst;
    bool overlay;
};

class PickerTasks : public testing::TestWithParam<TaskCase>
{
};

// Goes the whole way from a PDF on disk to the tiles: the view is hidden until the file is added
// and its preview has loaded.
TEST_P(PickerTasks, offerWhatTheTaskNeedsFromThePreviewsFirstSelection)
{
    const auto& row = GetParam();
    WorkspaceHarness harness(row.task);
    const fs::path pdf = harness.root.path() / "three.pdf";
    QuilletTest::writeBytes(pdf, QuilletTest::PDFFixtures::letterPages(3));
    PDFPagesView view(*harness.model, harness.task());
    EXPECT_TRUE(view.isHidden());

    harness.model->addFiles({QUrl::fromLocalFile(QString::fromStdString(pdf.string()))});
    // The preview loads in the background, so the test waits for it to end and then makes sure
    // that it did not end in an error.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !harness.model->previewLoading(); }, patience));
    ASSERT_FALSE(harness.model->previewError());
    EXPECT_FALSE(view.isHidden());
    EXPECT_EQ(harness.model->selectedPages(), row.selectedAtFirst);

    EXPECT_EQ(labelText(view, "eyebrow"), "YOUR PAGES · 3");
    EXPECT_EQ(shownIn(child(view, "pdf.all"), view), row.picks);
    EXPECT_EQ(shownIn(child(view, "pdf.none"), view), row.picks);
    EXPECT_EQ(shownIn(child(view, "pdf.count"), view), row.picks);
    if (row.picks) {
        EXPECT_EQ(labelText(view, "pdf.count"), QString::number(row.selectedAtFirst.size()) + " selected");
    }
    for (std::int64_t page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        auto* button = pageButton(view, page);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isEnabled(), row.picks);
        // Reorder, crop and compress have all three pages selected in the model, but since nothing
        // can be picked there, the accessible name must not say so.
        const bool selected = row.picks && row.selectedAtFirst.contains(page);
        EXPECT_EQ(button->accessibleName(), "Page " + QString::number(page) + (selected ? ", selected" : ""));
        EXPECT_EQ(labelText(*tileOf(view, page), "pdf.pageLabel"), "Page " + QString::number(page));
        EXPECT_EQ(shownIn(arrow(view, page, "pdf.earlier"), view), row.moves);
        EXPECT_EQ(shownIn(arrow(view, page, "pdf.later"), view), row.moves);
        // 10 is the margin in percent the model starts with, as this test sets none. Other tasks
        // must have no overlay at all, which is not the same as an overlay of 0.
        EXPECT_EQ(imageOf(view, page)->overlay(), row.overlay ? std::optional<qint64>(10) : std::nullopt);
    }
}

// Remove is the only row that starts with nothing selected. Choosing every page there makes the
// task unable to run, as a later test shows.
INSTANTIATE_TEST_SUITE_P(PDFPagesView,
    PickerTasks,
    testing::Values(TaskCase{"extract", WorkflowID::extractPDFPages, true, false, {1, 2, 3}, false},
        TaskCase{"remove", WorkflowID::removePDFPages, true, false, {}, false},
        TaskCase{"rotate", WorkflowID::rotatePDFPages, true, false, {1, 2, 3}, false},
        TaskCase{"reorder", WorkflowID::reorderPDFPages, false, true, {1, 2, 3}, false},
        TaskCase{"crop", WorkflowID::cropPDF, false, false, {1, 2, 3}, true},
        TaskCase{"compress", WorkflowID::compressPDF, false, false, {1, 2, 3}, false}),
    [](const testing::TestParamInfo<TaskCase>& info) { return std::string(info.param.name); });

// The two buttons change the selection but leave a finished result in place, unlike a tap on a
// single page, which the next test covers.
TEST(PDFPagesView, allAndNoneSetTheSelectionAndKeepTheResult)
{
    WorkspaceHarness harness(WorkflowID::extractPDFPages);
    showPages(*harness.model, 3, {1, 2, 3});
    modelState(*harness.model).setResult(JobResult{harness.folder(), {}, "Done", {}});
    PDFPagesView view(*harness.model, harness.task());

    child<QPushButton>(view, "pdf.none")->click();
    EXPECT_TRUE(harness.model->selectedPages().empty());
    EXPECT_EQ(labelText(view, "pdf.count"), "0 selected");
    EXPECT_EQ(pageButton(view, 2)->accessibleName(), "Page 2");
    child<QPushButton>(view, "pdf.all")->click();
    EXPECT_EQ(harness.model->selectedPages(), (std::set<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(labelText(view, "pdf.count"), "3 selected");
    EXPECT_TRUE(harness.model->result());
}

// The first tap takes page 2 out of {1, 2, 3} and the second puts it back. Count and accessible
// name must follow each time, and the result must be gone after the first.
TEST(PDFPagesView, tappingAPageTogglesItAndClearsTheResult)
{
    WorkspaceHarness harness(WorkflowID::rotatePDFPages);
    showPages(*harness.model, 3, {1, 2, 3});
    modelState(*harness.model).setResult(JobResult{harness.folder(), {}, "Done", {}});
    PDFPagesView view(*harness.model, harness.task());

    pageButton(view, 2)->click();
    EXPECT_EQ(harness.model->selectedPages(), (std::set<std::int64_t>{1, 3}));
    EXPECT_EQ(pageButton(view, 2)->accessibleName(), "Page 2");
    EXPECT_EQ(labelText(view, "pdf.count"), "2 selected");
    EXPECT_FALSE(harness.model->result());
    pageButton(view, 2)->click();
    EXPECT_EQ(pageButton(view, 2)->accessibleName(), "Page 2, selected");
}

// Inputs and destination are set so that the selection alone decides whether the task can run. No
// page chosen blocks it, page 3 alone allows it, all three block it because no page would be left,
// and taking page 1 out again allows it.
TEST(PDFPagesView, allOnRemovePagesLeavesTheTaskUnableToRun)
{
    WorkspaceHarness harness(WorkflowID::removePDFPages);
    modelState(*harness.model).setInputs({harness.root.path() / "three.pdf"});
    modelState(*harness.model).setDestination(harness.folder());
    showPages(*harness.model, 3);
    PDFPagesView view(*harness.model, harness.task());
    ASSERT_FALSE(harness.model->canRun()) << "no page chosen to remove";

    pageButton(view, 3)->click();
    EXPECT_TRUE(harness.model->canRun());
    child<QPushButton>(view, "pdf.all")->click();
    EXPECT_FALSE(harness.model->canRun());
    pageButton(view, 1)->click();
    EXPECT_TRUE(harness.model->canRun());
}

TEST(PDFPagesView, aPageThatDoesNotDecodeShowsABlankPageAndTheOthersTheirThumbnails)
{
    WorkspaceHarness harness(WorkflowID::extractPDFPages);
    const auto png = pngBytes();
    // Half of a valid PNG, so the header is intact but the data ends early. Page 3 below covers
    // the other kind of failure, a byte that is no image at all.
    const std::vector<std::byte> damaged(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    modelState(*harness.model)
        .setPdfPages({PDFPreviewPage{1, png, 20, 26}, PDFPreviewPage{2, damaged, 20, 26},
            PDFPreviewPage{3, {std::byte{'x'}}, 20, 26}, PDFPreviewPage{4, png, 20, 26}});
    // Page 9 has no thumbnail: it keeps its place in the order but gets no tile.
    modelState(*harness.model).setPageOrder({1, 9, 2, 3, 4});
    harness.model->setSelectedPages({1, 2, 3, 4, 9});
    PDFPagesView view(*harness.model, harness.task());
    layOut(view);

    EXPECT_EQ(labelText(view, "eyebrow"), "YOUR PAGES · 4");
    // The count comes from the selection and includes page 9, while the heading counts the four
    // pages that have a thumbnail.
    EXPECT_EQ(labelText(view, "pdf.count"), "5 selected");
    EXPECT_EQ(pageButton(view, 9), nullptr);
    EXPECT_EQ(shownOrder(view), (std::vector<std::int64_t>{1, 2, 3, 4}));
    for (const std::int64_t page : {1, 2, 3, 4}) {
        SCOPED_TRACE(page);
        // A failed decode counts as tried as well. This tells a blank page from one that has not
        // been painted yet.
        ASSERT_TRUE(imageOf(view, page)->decodeTried());
        EXPECT_EQ(imageOf(view, page)->picture().isNull(), page == 2 || page == 3);
    }
    // The blank page can still be picked.
    pageButton(view, 2)->click();
    // Page 9 stays selected though it has no tile: a tap changes its own page and leaves the
    // others alone.
    EXPECT_EQ(harness.model->selectedPages(), (std::set<std::int64_t>{1, 3, 4, 9}));
}

TEST(PDFPagesView, twoHundredPagesAreTiledAndOnlyThoseOnScreenAreDecoded)
{
    WorkspaceHarness harness(WorkflowID::extractPDFPages);
    showPages(*harness.model, 200);
    QScrollArea area;
    area.setWidgetResizable(true);
    // The scroll area takes ownership of the view. It is declared after the harness, so it and the
    // view are gone before the model is.
    auto* view = new PDFPagesView(*harness.model, harness.task());
    area.setWidget(view);
    area.resize(620, 500);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    // The grid's height follows its width once laid out: far taller than the viewport.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->height() > area.viewport()->height() * 10; }, patience))
        << view->height() << " " << view->heightForWidth(area.viewport()->width());
    // Paints only what lies inside the viewport, which is what limits the decoding.
    area.viewport()->repaint();

    EXPECT_EQ(view->findChildren<QWidget*>(QStringLiteral("pdf.tile")).size(), 200);
    EXPECT_EQ(labelText(*view, "eyebrow"), "YOUR PAGES · 200");
    std::vector<std::int64_t> order(200);
    std::iota(order.begin(), order.end(), 1);
    EXPECT_EQ(shownOrder(*view), order);
    // Far more pages than fit the viewport: the last ones were never painted.
    EXPECT_TRUE(imageOf(*view, 1)->decodeTried());
    EXPECT_FALSE(imageOf(*view, 200)->decodeTried());

    // Scrolling alone does not decode; the repaint that follows paints the last tile for the first
    // time.
    area.ensureWidgetVisible(tileOf(*view, 200));
    area.viewport()->repaint();
    EXPECT_TRUE(imageOf(*view, 200)->decodeTried());
    EXPECT_FALSE(imageOf(*view, 200)->picture().isNull());
}

// Columns of 110 with gaps of 14 need 110n + 14(n - 1). Two need 234, so 233 still gives one;
// three need 358; five need 606, so 600 gives four. A width below 110 still gets one column, never
// none.
TEST(PDFPagesView, columnsAreAsManyOf110PointsAsFitWith14Between)
{
    struct Case
    {
        int width;
        int columns;
    };
    for (const auto& row : std::vector<Case>{{50, 1}, {109, 1}, {233, 1}, {234, 2}, {358, 3}, {600, 4}, {606, 5}}) {
        EXPECT_EQ(PDFPagesView::columns(row.width), row.columns) << row.width;
    }

    WorkspaceHarness harness(WorkflowID::compressPDF);
    showPages(*harness.model, 6);
    PDFPagesView view(*harness.model, harness.task());
    // Leaves exactly 358 between the card's paddings, enough for three columns of 110 with nothing
    // to spare, so six pages fill two rows.
    const int width = 358 + 2 * Card::padding;
    layOut(view, width);
    const auto* first = tileOf(view, 1);
    const auto* second = tileOf(view, 2);
    const auto* fourth = tileOf(view, 4);
    EXPECT_EQ(first->y(), second->y());
    // Measured from the right edge of one tile to the left edge of the next, so the tile's own
    // width does not matter.
    EXPECT_EQ(second->x() - first->x() - first->width(), 14);
    // Three to a row, 18 apart.
    EXPECT_EQ(fourth->x(), first->x());
    EXPECT_EQ(fourth->y() - first->y() - first->height(), 18);
    // The inset is added above and below the image, so it counts twice.
    EXPECT_EQ(pageButton(view, 1)->height(), PDFPagesView::imageHeight + 2 * PDFPagesView::imageInset);
    EXPECT_EQ(pageButton(view, 1)->width(), first->width());
}

// Moves page 1 to the end and back with the space bar, starting from 1, 2, 3. The focus has to
// travel with the page, or each further press would need a new search for its arrow.
TEST(PDFPagesView, reorderByKeyboardKeepsTheFocusOnTheMovingPage)
{
    WorkspaceHarness harness(WorkflowID::reorderPDFPages);
    showPages(*harness.model, 3, {1, 2, 3});
    modelState(*harness.model).setResult(JobResult{harness.folder(), {}, "Done", {}});
    PDFPagesView view(*harness.model, harness.task());
    layOut(view);
    // Keyboard focus exists only in the active window; without this, focusWidget() below could be
    // null.
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    EXPECT_FALSE(arrow(view, 1, "pdf.earlier")->isEnabled());
    EXPECT_FALSE(arrow(view, 3, "pdf.later")->isEnabled());
    EXPECT_EQ(arrow(view, 1, "pdf.later")->accessibleName(), "Move page 1 later");
    EXPECT_EQ(arrow(view, 1, "pdf.earlier")->accessibleName(), "Move page 1 earlier");

    auto* later = arrow(view, 1, "pdf.later");
    later->setFocus(Qt::TabFocusReason);
    QTest::keyClick(later, Qt::Key_Space);
    EXPECT_EQ(harness.model->pageOrder(), (std::vector<std::int64_t>{2, 1, 3}));
    EXPECT_FALSE(harness.model->result());
    // The same button must still be there and focused after the move, so the tile is moved and not
    // built again.
    EXPECT_EQ(QApplication::focusWidget(), later);
    // The shown order is read from the grid, so the view is laid out anew after the move.
    layOut(view);
    EXPECT_EQ(shownOrder(view), (std::vector<std::int64_t>{2, 1, 3}));
    EXPECT_FALSE(arrow(view, 2, "pdf.earlier")->isEnabled());
    EXPECT_TRUE(arrow(view, 1, "pdf.earlier")->isEnabled());

    // At the end, the focus moves to the arrow that can still move the page.
    QTest::keyClick(later, Qt::Key_Space);
    EXPECT_EQ(harness.model->pageOrder(), (std::vector<std::int64_t>{2, 3, 1}));
    // Qt moves the focus on by itself when the focused widget is disabled, and not necessarily to
    // this page's other arrow. The view has to choose that one itself.
    EXPECT_FALSE(later->isEnabled());
    auto* earlier = arrow(view, 1, "pdf.earlier");
    EXPECT_EQ(QApplication::focusWidget(), earlier);
    QTest::keyClick(earlier, Qt::Key_Space);
    EXPECT_EQ(harness.model->pageOrder(), (std::vector<std::int64_t>{2, 1, 3}));

    // Tab goes through the arrows that can move a page, in the order the pages are shown.
    arrow(view, 2, "pdf.later")->setFocus(Qt::TabFocusReason);
    std::vector<QString> visited;
    // With the order 2, 1, 3 and the focus on page 2's later arrow, three steps visit page 1's two
    // arrows and page 3's earlier one, and the fourth wraps round to the start. The disabled
    // arrows at both ends are skipped.
    for (int step = 0; step < 4; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget()->accessibleName());
    }
    EXPECT_EQ(visited,
        (std::vector<QString>{"Move page 1 earlier", "Move page 1 later", "Move page 3 earlier", "Move page 2 later"}));
}

TEST(PDFPagesView, aPageTileCanBeTappedByKeyboard)
{
    WorkspaceHarness harness(WorkflowID::extractPDFPages);
    showPages(*harness.model, 2, {1, 2});
    PDFPagesView view(*harness.model, harness.task());
    layOut(view);
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    auto* page = pageButton(view, 1);
    page->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page, Qt::Key_Space);
    // The space bar acts as a tap and takes page 1 out of {1, 2}.
    EXPECT_EQ(harness.model->selectedPages(), (std::set<std::int64_t>{2}));
}

// Enabled state does not depend on visibility, so both tasks are checked for all controls,
// including those that the task hides.
TEST(PDFPagesView, everyControlIsDisabledWhileTheJobRunsAndTheThumbnailsStay)
{
    for (const auto task : {WorkflowID::extractPDFPages, WorkflowID::reorderPDFPages}) {
        WorkspaceHarness harness(task);
        showPages(*harness.model, 2, {1, 2});
        PDFPagesView view(*harness.model, harness.task());
        modelState(*harness.model).setIsRunning(true);
        EXPECT_FALSE(view.isHidden());
        EXPECT_FALSE(child(view, "pdf.all")->isEnabled());
        EXPECT_FALSE(child(view, "pdf.none")->isEnabled());
        EXPECT_FALSE(pageButton(view, 1)->isEnabled());
        EXPECT_FALSE(arrow(view, 1, "pdf.later")->isEnabled());
        modelState(*harness.model).setIsRunning(false);
        // Page 1 of two can still move later, so its arrow comes back when the run ends.
        EXPECT_TRUE(arrow(view, 1, "pdf.later")->isEnabled());
    }
}

TEST(PDFPagesView, cropOverlaysFollowTheMargin)
{
    WorkspaceHarness harness(WorkflowID::cropPDF);
    showPages(*harness.model, 2);
    PDFPagesView view(*harness.model, harness.task());
    harness.model->setCropPercent(25);
    // Comparing the optional with a number also fails when there is no overlay, so this covers
    // both its presence and its value.
    EXPECT_EQ(imageOf(view, 1)->overlay(), 25);
    EXPECT_EQ(imageOf(view, 2)->overlay(), 25);
}

TEST(PDFPagesView, aNewPreviewReplacesTheTilesAndAnEmptyOneHidesTheView)
{
    WorkspaceHarness harness(WorkflowID::extractPDFPages);
    showPages(*harness.model, 3, {1, 2, 3});
    PDFPagesView view(*harness.model, harness.task());
    layOut(view);
    ASSERT_TRUE(imageOf(view, 1)->decodeTried());
    // Kept as a plain pointer, to show that the next preview reuses the tile for the same page
    // number.
    auto* firstTile = tileOf(view, 1);

    // The same bytes again keep the decoded picture; other bytes are decoded anew.
    showPages(*harness.model, 2, {1, 2});
    EXPECT_EQ(tileOf(view, 1), firstTile);
    EXPECT_TRUE(imageOf(view, 1)->decodeTried());
    // A widget given to deleteLater can still be found until its deferred deletion is handled. No
    // event loop runs here, so these events are sent by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pageButton(view, 3), nullptr);
    const auto other = pngBytes(40, 30);
    modelState(*harness.model).setPdfPages({PDFPreviewPage{1, other, 40, 30}, PDFPreviewPage{2, other, 40, 30}});
    // New bytes drop the old picture at once, and nothing has painted the view since, so the new
    // one is not decoded yet.
    EXPECT_FALSE(imageOf(view, 1)->decodeTried());

    modelState(*harness.model).setPdfPages({});
    modelState(*harness.model).setPageOrder({});
    EXPECT_TRUE(view.isHidden());
}

TEST(PDFPagesView, secondaryTextsAndArrowsFollowAnAppearanceSwitch)
{
    // The palette belongs to the whole application, so it is saved here and put back at the end;
    // otherwise later tests would run with the dark one.
    const QPalette start = QApplication::palette();
    WorkspaceHarness harness(WorkflowID::reorderPDFPages);
    showPages(*harness.model, 2, {1, 2});
    PDFPagesView view(*harness.model, harness.task());
    layOut(view);
    auto* count = child<QLabel>(view, "pdf.count");
    auto* later = arrow(view, 1, "pdf.later");
    // The arrow is compared as pixels: its icon must be drawn again in the new colour, which no
    // palette value would reveal.
    const QImage before = later->icon().pixmap(10, 10).toImage();
    // Reads the application's palette at each call, so the same check serves before and after the
    // switch.
    const auto follows = [&] {
        return count->palette().color(QPalette::WindowText) == Palette::secondaryForeground(QApplication::palette());
    };
    ASSERT_TRUE(follows());

    QApplication::setPalette(QPalette(QColor(232, 232, 232), QColor(45, 45, 45)));
    // The change reaches the widgets through events, hence the waiting. A failed EXPECT does not
    // leave the test, so the palette is put back in any case.
    EXPECT_TRUE(QTest::qWaitFor(follows));
    EXPECT_TRUE(QTest::qWaitFor([&] { return later->icon().pixmap(10, 10).toImage() != before; }));
    QApplication::setPalette(start);
}

TEST(PDFPagesView, showsItsTextsInSpanish)
{
    WorkspaceHarness harness(WorkflowID::reorderPDFPages);
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    showPages(*harness.model, 2, {1, 2});
    PDFPagesView reorder(*harness.model, harness.task());
    EXPECT_EQ(labelText(reorder, "eyebrow"), "TUS PÁGINAS · 2");
    EXPECT_EQ(labelText(*tileOf(reorder, 2), "pdf.pageLabel"), "Página 2");
    EXPECT_EQ(arrow(reorder, 2, "pdf.earlier")->accessibleName(), "Mover la página 2 hacia delante");
    EXPECT_EQ(arrow(reorder, 2, "pdf.later")->accessibleName(), "Mover la página 2 hacia atrás");

    // A second harness has its own defaults, so the language has to be set for it too.
    WorkspaceHarness picking(WorkflowID::extractPDFPages);
    picking.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    showPages(*picking.model, 2, {2});
    PDFPagesView view(*picking.model, picking.task());
    EXPECT_EQ(child<QPushButton>(view, "pdf.all")->text(), "Todas");
    EXPECT_EQ(child<QPushButton>(view, "pdf.none")->text(), "Ninguna");
    EXPECT_EQ(labelText(view, "pdf.count"), "1 seleccionado");
    EXPECT_EQ(pageButton(view, 1)->accessibleName(), "Página 1");
    EXPECT_EQ(pageButton(view, 2)->accessibleName(), "Página 2, seleccionada");

    // A switch back applies at once.
    picking.defaults.setString(UserDefaults::languageKey, QStringLiteral("en"));
    // The existing view is read right after the setting changes, with no rebuild and no event
    // processing in between.
    EXPECT_EQ(pageButton(view, 2)->accessibleName(), "Page 2, selected");
    EXPECT_EQ(child<QPushButton>(view, "pdf.all")->text(), "All");
}

} // namespace
