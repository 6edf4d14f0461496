// Before any Qt header: poppler's glib headers use the word "signals".
#include "Processors/PDFProcessor.h"

#include "App/Support/WindowRoad.h"
#include "Workspace/ThumbnailImage.h"

#include "Support/FileFixtures.h"
#include "Support/ImageFixtures.h"
#include "Support/PDFFixtures.h"

#include <QImageReader>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cmath>

namespace fs = std::filesystem;
using namespace Quillet;

namespace {

using namespace QuilletTest::Road;

// Takes a task through the window as a user would: search for it, pick files, set options, pick a
// destination, run, then read the published files. The helpers assert, and a failed ASSERT only
// leaves the function it stands in, so the tests check HasFatalFailure() after them before going
// on.
class PDFAndImageRoad : public WindowRoad
{
protected:
    void SetUp() override
    {
        WindowRoad::SetUp();
        // A fatal failure in the base set-up returns only from there; without this check the
        // window would be shown on a half-built fixture.
        if (HasFatalFailure())
            return;
        showWindow();
        ASSERT_FALSE(HasFatalFailure());
        // Typing goes to the active window's focused field.
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    }

    // Finds the task by typing its name into the search field and opens it.
    void openTask(const QString& typed, const QString& card)
    {
        QLineEdit* field = nullptr;
        // The assignment inside the condition keeps the pointer from the last poll, so the field
        // is set once the wait succeeds.
        ASSERT_TRUE(settles([&] { return (field = shown<QLineEdit>(window(), QStringLiteral("search.tasks"))); }));
        field->setFocus();
        ASSERT_TRUE(settles([&] { return field->hasFocus(); }));
        QTest::keyClicks(field, typed);
        QAbstractButton* button = nullptr;
        // The card appears only after the search has answered the typed text, so it is polled for
        // as well.
        ASSERT_TRUE(settles([&] { return (button = shown<QAbstractButton>(window(), card)); }))
            << "no card " << card.toStdString() << " for " << typed.toStdString();
        // A card further down the results has to be scrolled into view before it can be clicked.
        if (auto* scroll = shown<QScrollArea>(window(), QStringLiteral("search.scroll")))
            scroll->ensureWidgetVisible(button);
        click(*button);
    }
};

TEST_F(PDFAndImageRoad, extractsTheTwoPagesPickedInThePagePickerIntoOneVerifiedPDF)
{
    // Pages 1 to 4, 301 to 304 points wide.
    std::vector<QuilletTest::PDFFixtures::Page> pages;
    // The width serves as the page's identity: page 3 is 303 points wide, so the output shows
    // which pages it holds without reading their content.
    for (int page = 1; page <= 4; ++page)
        pages.emplace_back(300 + page, 400);
    const fs::path input = inputs / "Four pages.pdf";
    QuilletTest::writeBytes(input, QuilletTest::PDFFixtures::pdf(pages));
    // Kept to prove at the end that the run left the input file untouched.
    const auto original = QuilletTest::readBytes(input);

    openTask(QStringLiteral("Extract PDF pages"), QStringLiteral("workflow.pdf.extract_pages"));
    if (HasFatalFailure())
        return;
    chooseInputs(std::vector<fs::path>{input});
    if (HasFatalFailure())
        return;

    // Every page starts selected; none, then page 3 and page 1, in that order.
    ASSERT_TRUE(settles([&] { return shown<QAbstractButton>(window(), QStringLiteral("pdf.page.4")) != nullptr; }))
        << "the page picker never showed the four pages";
    EXPECT_EQ(shown<QLabel>(window(), QStringLiteral("pdf.count"))->text(), "4 selected");
    press(QStringLiteral("pdf.none"));
    // Picked backwards on purpose, so that the order of picking and the document's order give
    // different results.
    press(QStringLiteral("pdf.page.3"));
    press(QStringLiteral("pdf.page.1"));
    if (HasFatalFailure())
        return;
    EXPECT_EQ(shown<QLabel>(window(), QStringLiteral("pdf.count"))->text(), "2 selected");
    // The selection is also part of the accessible name: page 3 says so, and page 2, which was not
    // picked, has the plain name.
    EXPECT_EQ(shown<QAbstractButton>(window(), QStringLiteral("pdf.page.3"))->accessibleName(), "Page 3, selected");
    EXPECT_EQ(shown<QAbstractButton>(window(), QStringLiteral("pdf.page.2"))->accessibleName(), "Page 2");
    // The picker is painted: its thumbnails were decoded from the real preview.
    const auto* thumbnail
        = shown<QAbstractButton>(window(), QStringLiteral("pdf.page.1"))->findChild<ThumbnailImage*>();
    ASSERT_NE(thumbnail, nullptr);
    // Decoding finishes some time after the tile appears. The attempt is awaited first, and the
    // picture is then checked separately because an attempt alone does not prove there is one.
    EXPECT_TRUE(settles([&] { return thumbnail->decodeTried(); }));
    EXPECT_FALSE(thumbnail->picture().isNull());

    chooseDestination(window());
    if (HasFatalFailure())
        return;
    runToResult();
    if (HasFatalFailure())
        return;
    const fs::path artifacts = QUILLET_TEST_ARTIFACTS;
    fs::create_directories(artifacts);
    EXPECT_TRUE(window().grab().save(qpath(artifacts / "pdf-page-picker.png")));

    std::vector<fs::path> pdfs;
    // Other kinds of published files are passed over; what counts is that the two pages ended up
    // in a single PDF.
    for (const auto& file : publishedFiles(destination, WorkflowID::extractPDFPages))
        if (file.extension() == ".pdf")
            pdfs.push_back(file);
    ASSERT_EQ(pdfs.size(), 1u);
    // The picked pages in the document's order, whatever order they were picked in.
    EXPECT_EQ(pageWidthsOf(pdfs.front()), (std::vector<long>{301, 303}));
    EXPECT_EQ(QuilletTest::readBytes(input), original);
}

TEST_F(PDFAndImageRoad, cropsImagesByTenPercentOfEachEdgeWithTheOverlayOnTheirPreviews)
{
    // An input image and the size its cropped copy must have.
    struct Picture
    {
        const char* name;
        int width;
        int height;
        // Cut by 10 % of each side, a pixel the cut only touches kept.
        QSize cropped;
    };
    // 200 x 100 loses 20 and 10 pixels on each side, leaving 160 x 80. For 95 x 45 the cut falls
    // inside a pixel: 9.5 to 85.5 across touches pixels 9 to 85, which is 77, and 4.5 to 40.5 down
    // touches 4 to 40, which is 37.
    const std::vector<Picture> pictures{{"wide.png", 200, 100, {160, 80}}, {"odd.png", 95, 45, {77, 37}}};
    std::vector<fs::path> files;
    for (const auto& picture : pictures) {
        QuilletTest::writeBytes(
            inputs / picture.name, QuilletTest::ImageFixtures::solidPNG(picture.width, picture.height, 200, 80, 40));
        files.push_back(inputs / picture.name);
    }

    openTask(QStringLiteral("Crop images"), QStringLiteral("workflow.images.crop"));
    if (HasFatalFailure())
        return;
    chooseInputs(files);
    if (HasFatalFailure())
        return;

    // "A closer look": both thumbnails, each under the crop overlay of the default 10 %.
    ASSERT_TRUE(settles([&] {
        // Collected anew on each poll, since tiles may appear or move while the previews are being
        // laid out.
        std::vector<QWidget*> tiles;
        for (auto* tile : window().findChildren<QWidget*>(QStringLiteral("previews.tile")))
            if (tile->isVisible())
                tiles.push_back(tile);
        // Both shown, each laid out in a cell of its own.
        return tiles.size() == 2 && !tiles[0]->geometry().intersects(tiles[1]->geometry());
    })) << "the image previews never showed both files";
    // Limited to visible thumbnails whose parent is a preview tile, as the window may hold others
    // without a crop overlay.
    for (auto* image : window().findChildren<ThumbnailImage*>()) {
        if (image->isVisible() && image->parentWidget()->objectName() == QStringLiteral("previews.tile")) {
            EXPECT_EQ(image->overlay(), 10);
        }
    }

    // Brings the previews into view so that the saved picture shows them.
    if (auto* workspace = shown<QScrollArea>(window(), QStringLiteral("workspace")))
        workspace->ensureWidgetVisible(shown<QWidget>(window(), QStringLiteral("previews")));
    const fs::path artifacts = QUILLET_TEST_ARTIFACTS;
    fs::create_directories(artifacts);
    EXPECT_TRUE(window().grab().save(qpath(artifacts / "image-previews-crop.png")));

    chooseDestination(window());
    if (HasFatalFailure())
        return;
    runToResult();
    if (HasFatalFailure())
        return;

    // Keyed by file name without extension. Published files that are not readable images are
    // skipped, so only the cropped pictures are counted.
    std::map<std::string, QSize> sizes;
    for (const auto& file : publishedFiles(destination, WorkflowID::cropImages)) {
        QImageReader reader(qpath(file));
        if (reader.canRead())
            sizes[file.stem().string()] = reader.size();
    }
    // Listed in the failure messages, to show what was published instead.
    std::string names;
    for (const auto& [name, size] : sizes)
        names += name + " ";
    ASSERT_EQ(sizes.size(), pictures.size()) << names;
    for (const auto& picture : pictures) {
        const std::string stem = fs::path(picture.name).stem().string();
        // Searches for the input's stem anywhere in the published name, so a name with something
        // added to it still matches. "wide" and "odd" do not contain each other, which keeps the
        // match unambiguous.
        const auto found = std::find_if(
            sizes.begin(), sizes.end(), [&](const auto& entry) { return entry.first.find(stem) != std::string::npos; });
        ASSERT_NE(found, sizes.end()) << picture.name << " among " << names;
        EXPECT_EQ(found->second, picture.cropped) << picture.name;
    }
}

} // namespace
