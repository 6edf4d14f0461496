/*
 * Puts inputs and PNG thumbnails straight into the model state and checks what the previews view
 * makes of them: which tiles appear, in what order and size, and with which texts and crop
 * overlay. Most tests start with choose(), build the view and call layOut(), because positions and
 * sizes mean something only after a layout. shownNames() then reads the tiles in grid order for
 * comparison with the expected names. The last test places the view in a whole workspace and
 * checks when it shows and where it stands among the other cards.
 */
#include "App/Support/AppModelTestAccess.h"
#include "App/Support/WorkspaceHarness.h"
#include "Components/ElidedLabel.h"
#include "Workspace/ImagePreviewsView.h"
#include "Workspace/PDFPagesView.h"
#include "Workspace/ThumbnailImage.h"
#include "Workspace/WorkspaceView.h"

#include "Support/ImageFixtures.h"

#include <QApplication>
#include <QLayout>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace Quillet;
using QuilletTest::modelState;
namespace fs = std::filesystem;

namespace {

// This QByteArray constructor copies the bytes, so the result stays valid after the local buffer
// is gone.
QByteArray png(int width = 16, int height = 12)
{
    const auto bytes = QuilletTest::ImageFixtures::png(width, height);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// `count` images as inputs, each of the first `previewed` with a thumbnail.
std::vector<fs::path> choose(WorkspaceHarness& harness, std::size_t count, std::size_t previewed)
{
    const auto inputs = harness.paths(count, "png");
    modelState(*harness.model).setInputs(inputs);
    std::map<fs::path, QByteArray> previews;
    // The smaller of the two counts keeps the index inside inputs. With previewed at 0 the map
    // stays empty, which is how a test starts without thumbnails.
    for (std::size_t index = 0; index < std::min(count, previewed); ++index)
        previews.emplace(inputs[index], png());
    // The map is sorted by path, which puts "file-10.png" before "file-2.png". Tiles in numeric
    // order therefore show that the view follows the inputs and not the map.
    modelState(*harness.model).setImagePreviews(std::move(previews));
    return inputs;
}

// The names under the shown tiles, in the order the grid shows them.
std::vector<QString> shownNames(const ImagePreviewsView& view)
{
    std::vector<QString> names;
    // findChildren() follows the widget tree, which need not match the positions on screen, so the
    // tiles are sorted by place first. text() is the full name even where the label draws a
    // shortened one.
    for (auto* tile : QuilletTest::inGridOrder(view.findChildren<QWidget*>(QStringLiteral("previews.tile"))))
        names.push_back(tile->findChild<ElidedLabel*>()->text());
    return names;
}

// Gives the view the height it asks for at this width, then delivers the posted events so that
// pending layout work is done before the caller reads geometry. The default width of 700 suits
// tests that do not depend on the number of columns.
void layOut(QWidget& view, int width = 700)
{
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.resize(width, view.heightForWidth(width));
    QApplication::sendPostedEvents();
}

// Both ends are included: names(1, 24) runs from "file-1.png" to "file-24.png". The numbers start
// at 1, so inputs[0] is "file-1.png".
std::vector<QString> names(std::size_t from, std::size_t to)
{
    std::vector<QString> result;
    for (std::size_t index = from; index <= to; ++index)
        result.push_back(QStringLiteral("file-%1.png").arg(index));
    return result;
}

TEST(ImagePreviewsView, showsAtMost24TilesAndSaysSoFrom25Files)
{
    struct Case
    {
        std::size_t inputs;
        std::size_t tiles;
        bool sentence;
    };
    // 24 and 25 lie on either side of the limit. With 300 inputs the sentence must still give the
    // number of inputs, not the number of tiles or thumbnails.
    for (const auto& row : std::vector<Case>{{1, 1, false}, {24, 24, false}, {25, 24, true}, {300, 24, true}}) {
        SCOPED_TRACE(row.inputs);
        WorkspaceHarness harness(WorkflowID::convertImages);
        // The model never holds more than 24; more must still not be shown.
        choose(harness, row.inputs, row.inputs);
        ImagePreviewsView view(*harness.model, harness.task());
        layOut(view);
        EXPECT_EQ(shownNames(view), names(1, row.tiles));
        EXPECT_EQ(shownIn(child(view, "previews.more"), view), row.sentence);
        if (row.sentence) {
            EXPECT_EQ(labelText(view, "previews.more"),
                "Showing the first 24 previews. All " + QString::number(row.inputs) + " files will be processed.");
        }
        EXPECT_EQ(labelText(view, "eyebrow"), "A CLOSER LOOK");
    }
}

TEST(ImagePreviewsView, isHiddenWithoutPreviewsAndLeavesOutFilesWithoutAThumbnailThatDecodes)
{
    WorkspaceHarness harness(WorkflowID::compressImages);
    const auto inputs = choose(harness, 5, 0);
    ImagePreviewsView view(*harness.model, harness.task());
    EXPECT_TRUE(view.isHidden());

    QByteArray damaged = png();
    // Half a PNG still begins like a real one, so it is caught only by decoding it, unlike the
    // plain text given to the fifth input.
    damaged.truncate(damaged.size() / 2);
    // The five inputs are good, damaged, without a thumbnail, good and not an image, which leaves
    // the first and the fourth. The view already exists, so it also has to come out of hiding when
    // the previews arrive.
    modelState(*harness.model)
        .setImagePreviews({{inputs[0], png()}, {inputs[1], damaged}, {inputs[3], png()}, {inputs[4], "not a png"}});
    layOut(view);
    EXPECT_FALSE(view.isHidden());
    EXPECT_EQ(shownNames(view), (std::vector<QString>{"file-1.png", "file-4.png"}));

    modelState(*harness.model).setImagePreviews({});
    EXPECT_TRUE(view.isHidden());
}

TEST(ImagePreviewsView, tilesFollowTheInputOrderWithoutDecodingAgain)
{
    WorkspaceHarness harness(WorkflowID::imagesToPDF);
    auto inputs = choose(harness, 3, 3);
    ImagePreviewsView view(*harness.model, harness.task());
    layOut(view);
    // Kept to compare the widget pointers after the reorder.
    const auto images = view.findChildren<ThumbnailImage*>();
    // Swapping the ends turns 1, 2, 3 into 3, 2, 1. The previews are keyed by path, so they stay
    // valid and are not set again.
    std::swap(inputs[0], inputs[2]);
    modelState(*harness.model).setInputs(inputs);
    QApplication::sendPostedEvents();
    EXPECT_EQ(shownNames(view), (std::vector<QString>{"file-3.png", "file-2.png", "file-1.png"}));
    // The same pointers in the same child order mean the tiles were moved to new cells and not
    // built anew, even though the grid order is reversed.
    EXPECT_EQ(view.findChildren<ThumbnailImage*>(), images);
}

TEST(ImagePreviewsView, thumbnailsArrivingOneByOneEachGetACellOfTheirOwn)
{
    WorkspaceHarness harness(WorkflowID::cropImages);
    const auto inputs = choose(harness, 3, 1);
    ImagePreviewsView view(*harness.model, harness.task());
    layOut(view);
    for (std::size_t count = 2; count <= 3; ++count) {
        // Setting previews replaces the whole map, so each round starts from a copy of the current
        // one and adds a single entry.
        std::map<fs::path, QByteArray> previews = harness.model->imagePreviews();
        // 95 by 45 is a much wider shape than the 16 by 12 of the first thumbnail; the tiles must
        // still come out equally high.
        previews.emplace(inputs[count - 1], png(95, 45));
        modelState(*harness.model).setImagePreviews(std::move(previews));
        QApplication::sendPostedEvents();
    }
    const auto tiles = QuilletTest::inGridOrder(view.findChildren<QWidget*>(QStringLiteral("previews.tile")));
    ASSERT_EQ(tiles.size(), 3U);
    // Starts at 1 because each tile is compared with the one before it in grid order. Tiles that
    // merely touch do not count as intersecting.
    for (std::size_t index = 1; index < tiles.size(); ++index) {
        EXPECT_FALSE(tiles[index]->geometry().intersects(tiles[index - 1]->geometry()))
            << index << " " << tiles[index]->x() << "," << tiles[index]->y() << " " << tiles[index]->width() << "x"
            << tiles[index]->height();
        EXPECT_EQ(tiles[index]->height(), tiles[0]->height());
    }
}

TEST(ImagePreviewsView, thumbnailsAre120HighInColumnsOfAtLeast128AndCarryTheCropOverlayOnlyForCropping)
{
    for (const auto task : {WorkflowID::cropImages, WorkflowID::convertImages}) {
        WorkspaceHarness harness(task);
        choose(harness, 6, 6);
        ImagePreviewsView view(*harness.model, harness.task());
        // Three columns of 128 fit in 412 with 14 between; four do not.
        layOut(view, 412 + 2 * Card::padding);
        const auto images = view.findChildren<ThumbnailImage*>();
        ASSERT_EQ(images.size(), 6);
        std::set<int> columns;
        for (const auto* image : images) {
            EXPECT_EQ(image->height(), ImagePreviewsView::imageHeight);
            EXPECT_GE(image->width(), ImagePreviewsView::minimumColumnWidth);
            // Mapped to the view because an image's own x() is relative to its parent. The set
            // keeps distinct left edges, so six images in two rows of three leave three values.
            columns.insert(image->mapTo(&view, QPoint()).x());
            EXPECT_EQ(image->overlay(), task == WorkflowID::cropImages ? std::optional<qint64>(10) : std::nullopt);
        }
        EXPECT_EQ(columns.size(), 3U);
        // The overlay is read right after this call with no events processed in between, so it
        // must follow the model at once. 10 was the percentage before the change, and the
        // converting task must stay without an overlay at either value.
        harness.model->setCropPercent(30);
        EXPECT_EQ(images.front()->overlay(), task == WorkflowID::cropImages ? std::optional<qint64>(30) : std::nullopt);
    }
}

TEST(ImagePreviewsView, showsAFileNameThatLooksLikeMarkupAsItIsAndCutsLongOnesInTheMiddle)
{
    WorkspaceHarness harness(WorkflowID::convertImages);
    const fs::path markup = harness.root.path() / "<b>bold<b> &amp; co.png";
    // 80 letters and the ending are too wide for a tile, while the markup name is short enough to
    // be drawn whole.
    const fs::path longName = harness.root.path() / (std::string(80, 'a') + "-end.png");
    modelState(*harness.model).setInputs({markup, longName});
    modelState(*harness.model).setImagePreviews({{markup, png()}, {longName, png()}});
    ImagePreviewsView view(*harness.model, harness.task());
    layOut(view, 400);
    const auto labels = view.findChildren<ElidedLabel*>(QStringLiteral("previews.name"));
    ASSERT_EQ(labels.size(), 2);
    for (const auto* label : labels) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // The labels are told apart by their text, so the test does not depend on the order in
        // which findChildren() returns them.
        if (label->text().startsWith("<b>")) {
            EXPECT_EQ(label->displayedText(), "<b>bold<b> &amp; co.png");
        } else {
            // A kept start, a kept end and an ellipsis together show that the cut is in the
            // middle, which leaves the file extension readable.
            EXPECT_TRUE(label->displayedText().startsWith("aaa"));
            EXPECT_TRUE(label->displayedText().endsWith("-end.png"));
            EXPECT_TRUE(label->displayedText().contains(QStringLiteral("…")));
        }
    }
}

TEST(ImagePreviewsView, showsItsTextsInSpanish)
{
    WorkspaceHarness harness(WorkflowID::convertImages);
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("es"));
    // More inputs than the 24 tiles, so that the sentence about the remaining files appears and
    // can be checked.
    choose(harness, 30, 24);
    ImagePreviewsView view(*harness.model, harness.task());
    EXPECT_EQ(labelText(view, "eyebrow"), "UN VISTAZO MÁS DE CERCA");
    EXPECT_EQ(
        labelText(view, "previews.more"), "Se muestran las primeras 24 vistas previas. Se procesarán los 30 archivos.");
    // Changed while the view exists: its texts must switch in place, without building the view
    // again.
    harness.defaults.setString(UserDefaults::languageKey, QStringLiteral("en"));
    EXPECT_EQ(labelText(view, "eyebrow"), "A CLOSER LOOK");
}

// The workspace shows the page picker and then the image previews, after the task's options and before
// "Good to know", each only while the model holds its previews.
TEST(WorkspacePreviews, comeAfterTheOptionsAndBeforeGoodToKnowWhileThereIsSomethingToShow)
{
    WorkspaceHarness harness(WorkflowID::resizeImages);
    WorkspaceView view(*harness.model, harness.task());
    // Both views are found before there is anything to show, and the same pointers serve the whole
    // test. They exist from the start and are only shown or hidden as the model's previews change.
    auto* pages = view.findChild<PDFPagesView*>();
    auto* previews = view.findChild<ImagePreviewsView*>();
    ASSERT_NE(pages, nullptr);
    ASSERT_NE(previews, nullptr);
    EXPECT_FALSE(shownIn(pages, view));
    EXPECT_FALSE(shownIn(previews, view));

    choose(harness, 2, 2);
    EXPECT_TRUE(shownIn(previews, view));
    EXPECT_FALSE(shownIn(pages, view));
    modelState(*harness.model).setPdfPages({PDFPreviewPage{1, QuilletTest::ImageFixtures::png(4, 4), 4, 4}});
    modelState(*harness.model).setPageOrder({1});
    EXPECT_TRUE(shownIn(pages, view));

    auto* column = previews->parentWidget()->layout();
    QLayout* owner = nullptr;
    // The card may sit in a layout nested inside its parent's top layout, so the search goes down
    // until indexOf() finds it; that call gives -1 where the widget is absent.
    // itemAt(index)->layout() is null for widgets and spacers, which are skipped. The
    // std::function gives the lambda a name by which it can call itself.
    const std::function<QLayout*(QLayout*)> find = [&](QLayout* layout) -> QLayout* {
        if (layout->indexOf(previews) >= 0)
            return layout;
        for (int index = 0; index < layout->count(); ++index)
            if (auto* inner = layout->itemAt(index)->layout())
                if (auto* found = find(inner))
                    return found;
        return nullptr;
    };
    owner = find(column);
    ASSERT_NE(owner, nullptr);
    // Positions can be compared only within one layout, so all four are asked of the layout that
    // directly holds the previews.
    const int resize = owner->indexOf(view.findChild<QWidget*>(QStringLiteral("resize.card")));
    const int picker = owner->indexOf(pages);
    const int images = owner->indexOf(previews);
    const int goodToKnow = owner->indexOf(child(view, "workspace.goodToKnow"));
    EXPECT_LT(resize, picker);
    EXPECT_LT(picker, images);
    EXPECT_LT(images, goodToKnow);

    // The previews view must hide again once its thumbnails are gone, even though the inputs are
    // still there.
    modelState(*harness.model).setImagePreviews({});
    EXPECT_FALSE(shownIn(previews, view));
}

} // namespace
