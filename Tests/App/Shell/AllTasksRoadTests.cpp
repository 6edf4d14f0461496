// Before any Qt header: poppler's glib headers use the word "signals".
#include "Processors/PDFDocument.h"

#include "App/Support/WindowRoad.h"

#include "Files/SHA256.h"
#include "Processors/MediaProbe.h"
#include "Processors/VipsImage.h"
#include "Support/FileFixtures.h"
#include "Support/ImageFixtures.h"
#include "Support/MediaFixtures.h"
#include "Support/PDFFixtures.h"
#include "Support/PDFTaskFixtures.h"
#include "Support/ZIPFixtures.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace Quillet;
using namespace QuilletTest::Road;

namespace {

using Files = std::vector<fs::path>;
// Declared early because TaskRow::set takes a reference to the fixture while the fixture is itself
// parameterized by TaskRow. A reference to an incomplete type is enough for the std::function
// signature.
class AllTasksRoad;

// One task as a new user meets it: the inputs made for it, what must be set before Run is offered, and
// one look at what was published.
struct TaskRow
{
    // The raw value of this ID also becomes the test's name, so two rows for the same task would
    // clash.
    WorkflowID task;
    // Called with the fixture's inputs folder. The returned paths are exactly what gets chosen in
    // the window: usually files, for folderSizes a directory, and for qrCodes nothing at all.
    std::function<Files(const fs::path& inputs)> make;
    // Null when the window's defaults are enough to run the task. The test body calls it after the
    // inputs are chosen and before Run.
    std::function<void(AllTasksRoad& road)> set = nullptr;
    // Null leaves only the checks shared by all rows: something was published and the originals
    // are unchanged.
    std::function<void(const Files& published)> check = nullptr;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// TaskRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const TaskRow& row, std::ostream* out)
{
    *out << rawValue(row.task);
}

// googletest accepts only letters, digits and underscores in a parameterized test's name, so the
// dots of a task ID are replaced: "pdf.merge" becomes "pdf_merge".
std::string rowName(const testing::TestParamInfo<TaskRow>& info)
{
    std::string name(rawValue(info.param.task));
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

// Returns the path it was given, so that a row can create a file and list it as an input in one
// expression.
fs::path write(const fs::path& file, const std::vector<std::byte>& bytes)
{
    QuilletTest::writeBytes(file, bytes);
    return file;
}

fs::path writeText(const fs::path& file, std::string_view text)
{
    QuilletTest::writeFile(file, text);
    return file;
}

// The comparison is exact: the extension includes its dot and case matters, so ".jpg" finds
// neither ".jpeg" nor ".JPG". The order of the files is kept.
Files withExtension(const Files& files, const std::string& extension)
{
    Files found;
    for (const auto& file : files)
        if (file.extension() == extension)
            found.push_back(file);
    return found;
}

// Adds up the pages of the PDFs alone, so other published files do not disturb the sum. A split
// into files of 2 and 1 pages gives 3, and a list without PDFs gives 0.
std::int64_t totalPages(const Files& files)
{
    std::int64_t pages = 0;
    for (const auto& pdf : withExtension(files, ".pdf"))
        pages += pagesOf(pdf);
    return pages;
}

// Reads and parses the file again on each call; nothing is kept between calls.
ImageProcessor::ImageSource imageOf(const fs::path& file)
{
    return ImageProcessor::source(QuilletTest::readBytes(file));
}

// Searches the raw bytes of the files, whatever their type. It therefore sees the keyword /Encrypt
// in a PDF or a camera maker's name in a picture, but not text held in a compressed stream. One
// matching file is enough, and an empty list gives false.
bool anyContains(const Files& files, const std::string& text)
{
    return std::any_of(files.begin(), files.end(),
        [&](const fs::path& file) { return QuilletTest::readFile(file).find(text) != std::string::npos; });
}

// A scanned letter page as a picture.
std::vector<std::byte> scannedPicture(const std::vector<std::string>& lines)
{
    // The picture comes from the same fixture as the scanned PDF: that document's first page is
    // rendered and the pixels are encoded as PNG, so the text exists only as an image.
    const auto document = PDFProcessor::read(QuilletTest::PDFTaskFixtures::scannedPage(lines));
    return ImageProcessor::encode(PDFProcessor::render(document, 0, 144, 2000), ImageFormat::png, 1);
}

// Drives the window with key and mouse events instead of calling its code. The helpers and
// window() are public because the rows' lambdas call them from outside the class. Each helper
// first waits for its widget to show. A failed ASSERT inside a helper returns from that helper
// alone, so callers have to look at HasFatalFailure() before they go on. OrderRoad reuses this
// class with TEST_F, where there is no row and GetParam() must not be called.
class AllTasksRoad : public WindowRoad, public testing::WithParamInterface<TaskRow>
{
public:
    using WindowRoad::window;

    void SetUp() override
    {
        // A failed ASSERT in the base SetUp only leaves that function, so the failure has to be
        // tested here before the window is touched.
        WindowRoad::SetUp();
        if (HasFatalFailure())
            return;
        showWindow();
        // Typing goes to the active window's focused field.
        window().activateWindow();
        // The window system activates a window asynchronously. Going on earlier could let focus
        // requests and key presses come before the window is ready for them.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    }

    // Types `text` over the shown line edit of that name (the form field of that accessible name).
    void typeInto(const QString& name, const QString& text, const QString& accessibleName = {})
    {
        // Several fields can share one object name, as the fields of a PDF form do, and the
        // accessible name then tells them apart. Hidden fields are skipped, and if more than one
        // visible field matches, the last one found is used.
        QLineEdit* field = nullptr;
        ASSERT_TRUE(settles([&] {
            for (auto* candidate : window().findChildren<QLineEdit*>(name))
                if (candidate->isVisible()
                    && (accessibleName.isEmpty() || candidate->accessibleName() == accessibleName))
                    field = candidate;
            return field != nullptr;
        })) << "no field "
            << name.toStdString();
        field->setFocus();
        // Selecting everything makes the first typed character replace the field's present
        // content. Otherwise the text would be mixed with a default value.
        field->selectAll();
        QTest::keyClicks(field, text);
        // Shows at once when a validator, a length limit or a lost focus has altered the typed
        // text, instead of letting the task run with another value.
        ASSERT_EQ(field->text(), text);
    }

    // Gives the shown control of that name (a stepper or a slider) the keyboard and presses `key` on it once.
    void step(const QString& name, Qt::Key key)
    {
        // The control is looked up as a plain QWidget, so the same helper serves spin boxes and
        // sliders. One key press moves it by one step from its default, which means that the rows
        // using it depend on that default.
        QWidget* control = nullptr;
        ASSERT_TRUE(settles([&] { return (control = shown<QWidget>(window(), name)) != nullptr; }))
            << "no control " << name.toStdString();
        control->setFocus();
        QTest::keyClick(control, key);
    }

    // Chooses `item` with the keyboard in the shown list `within`, or the last shown list inside it.
    void pick(const QString& within, const QString& item)
    {
        QComboBox* list = nullptr;
        ASSERT_TRUE(settles([&] {
            auto* area = shown<QWidget>(window(), within);
            if (!area)
                return false;
            // `within` may name the combo box itself or an area around it. The cast covers the
            // first case and gives null in the second, where the loop then settles on the last
            // visible combo box inside the area. Assigning here on each try also drops a pointer
            // kept from an earlier try.
            list = qobject_cast<QComboBox*>(area);
            for (auto* candidate : area->findChildren<QComboBox*>())
                if (candidate->isVisible())
                    list = candidate;
            return list != nullptr;
        })) << "no list in "
            << within.toStdString();
        // Tells an entry that is missing from the list apart from one that the keyboard could not
        // reach, which the last assertion of this method reports.
        ASSERT_GE(list->findText(item), 0) << item.toStdString() << " is not offered";
        list->setFocus();
        // Home moves to the first entry, so walking down can reach any entry whichever one was
        // current before. The loop is bounded by the number of entries and ends even if the wanted
        // one cannot be selected.
        QTest::keyClick(list, Qt::Key_Home);
        for (int step = 0; step < list->count() && list->currentText() != item; ++step)
            QTest::keyClick(list, Qt::Key_Down);
        ASSERT_EQ(list->currentText(), item);
    }

    // Moves that page one place later with the arrow under its thumbnail.
    void movePageLater(int page)
    {
        QAbstractButton* later = nullptr;
        ASSERT_TRUE(settles([&] {
            // Every thumbnail has an arrow of the same name, so the search starts from the parent
            // of the wanted page's thumbnail. Page numbers count from 1.
            auto* thumbnail = shown<QAbstractButton>(window(), QStringLiteral("pdf.page.") + QString::number(page));
            later = thumbnail ? thumbnail->parentWidget()->findChild<QAbstractButton*>(QStringLiteral("pdf.later"))
                              : nullptr;
            // Waiting for the arrow to be enabled matters as well, because a click on a disabled
            // button does nothing and the order would silently stay as it was.
            return later && later->isEnabled();
        })) << "no arrow under page "
            << page;
        click(*later);
    }

    // Ticks the confirmation under a shown file plan.
    void tickReviewed()
    {
        // Waits until the box can be ticked and at least one plan row exists, so that the
        // confirmation refers to a plan that is really there.
        QCheckBox* reviewed = nullptr;
        ASSERT_TRUE(settles([&] {
            reviewed = shown<QCheckBox>(window(), QStringLiteral("files.reviewed"));
            return reviewed && reviewed->isEnabled()
                && window().findChildren<QWidget*>(QStringLiteral("plan.row")).size() > 0;
        })) << "the file plan never showed";
        // A check box reacts only over its indicator and label. The click goes near the left edge
        // at half height, since the middle of a box stretched across the window may lie beyond its
        // label.
        QTest::mouseClick(reviewed, Qt::LeftButton, {}, QPoint(6, reviewed->height() / 2));
        ASSERT_TRUE(reviewed->isChecked());
    }

    // Keeps only `pages` selected in the page picker once it shows the document.
    void pickPages(const std::vector<int>& pages)
    {
        // The first page's thumbnail is the sign that the document has been loaded and the picker
        // can be used.
        ASSERT_TRUE(settles([&] { return shown<QAbstractButton>(window(), QStringLiteral("pdf.page.1")) != nullptr; }))
            << "the page picker never showed";
        // Clearing the selection first means that the presses below add pages to an empty
        // selection. Without it, pages selected at the start would be part of the result too.
        press(QStringLiteral("pdf.none"));
        for (const int page : pages)
            press(QStringLiteral("pdf.page.") + QString::number(page));
    }
};

// Takes one row through the whole journey: make the inputs, remember their bytes, choose them,
// apply the row's settings, run, then look at the result folder and at the inputs again.
TEST_P(AllTasksRoad, runsFromItsCardIntoOneVerifiedResultFolder)
{
    const TaskRow& row = GetParam();
    const Files files = row.make(inputs);
    std::vector<std::vector<std::byte>> originals;
    // A row may hand over a directory, which cannot be read as bytes. The same filter is used
    // after the run, so the two lists line up.
    for (const auto& file : files)
        if (fs::is_regular_file(file))
            originals.push_back(QuilletTest::readBytes(file));

    openWithInputs(row.task, files);
    ASSERT_FALSE(HasFatalFailure());
    if (row.set) {
        // Choosing the inputs may have moved activation elsewhere, and the row's settings are made
        // with the keyboard, so the window is made active again first.
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
        row.set(*this);
        // The settings lambda returns nothing, and a failed helper inside it does not stop the
        // test by itself. This check does.
        ASSERT_FALSE(HasFatalFailure());
    }
    runToResult();
    // Handled by hand rather than with an ASSERT so that the window's own error text, when there
    // is one, is added to the failure report.
    if (HasFatalFailure()) {
        if (auto* error = shown<QLabel>(window(), QStringLiteral("task.error")))
            ADD_FAILURE() << "the window says: " << error->text().toStdString();
        return;
    }

    const Files published = publishedFiles(destination, row.task);
    ASSERT_FALSE(published.empty());
    // A failed assertion in the row's check is recorded but does not end the test, so the
    // originals are still compared below.
    if (row.check)
        row.check(published);
    // Reads the inputs again in the same order. An original that was deleted or moved is no longer
    // a regular file, which makes this list shorter, and the comparison fails for that as well as
    // for changed bytes.
    std::vector<std::vector<std::byte>> after;
    for (const auto& file : files)
        if (fs::is_regular_file(file))
            after.push_back(QuilletTest::readBytes(file));
    EXPECT_EQ(after, originals) << "an original changed";
}

namespace PT = QuilletTest::PDFTaskFixtures;
namespace PF = QuilletTest::PDFFixtures;
namespace IF = QuilletTest::ImageFixtures;
namespace MF = QuilletTest::MediaFixtures;

// Returns the function that makes the file, with the page count captured by value, so the row can
// call it long after this expression has ended. The helpers below that take arguments work in the
// same way.
const auto onePDF = [](std::size_t pages) {
    return [pages](const fs::path& in) { return Files{write(in / "Letter.pdf", PF::letterPages(pages))}; };
};
const auto pagesAre
    = [](std::int64_t pages) { return [pages](const Files& out) { EXPECT_EQ(totalPages(out), pages); }; };
// The pictures differ in size and shape, 200 by 100 and 50 by 80, so that rows with two inputs do
// not work on identical ones.
const auto twoPictures = [](const fs::path& in) {
    return Files{write(in / "wide.png", IF::solidPNG(200, 100, 200, 80, 40)), write(in / "tall.png", IF::png(50, 80))};
};
// The 200 by 100 size is the starting point for the sizes expected further down: 160 by 80 after
// the default crop, 100 by 200 after the default transform, and 200 by 100 after a watermark.
const auto onePicture
    = [](const fs::path& in) { return Files{write(in / "wide.png", IF::solidPNG(200, 100, 9, 9, 9))}; };
// The clip lasts 2 seconds and the recording below 1 second; the durations expected in the media
// rows follow from these.
const auto oneClip = [](const fs::path& in) { return Files{MF::video(in / "clip.mp4", 2)}; };
const auto oneRecording = [](const fs::path& in) { return Files{MF::audio(in / "voice.m4a", 1)}; };
// The texts share their first line and differ in the second. "three" occurs only in the new text,
// so finding it in the result shows that the new side was compared.
const auto twoTexts = [](const fs::path& in) {
    return Files{writeText(in / "old.txt", "one\ntwo\n"), writeText(in / "new.txt", "one\nthree\n")};
};
// Expects a single file of that extension and allows 0.2 seconds either way, because encoded media
// ends on a frame or packet boundary. For 2 seconds, anything from 1.8 to 2.2 passes.
const auto lastsAbout = [](const std::string& extension, double seconds) {
    return [extension, seconds](const Files& out) {
        const auto clips = withExtension(out, extension);
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_NEAR(MediaProcessor::duration(MediaProcessor::probe(clips.front())), seconds, 0.2);
    };
};
// One picture of that extension and size.
const auto onePictureSized = [](const std::string& extension, std::int64_t width, std::int64_t height) {
    return [extension, width, height](const Files& out) {
        const auto pictures = withExtension(out, extension);
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(imageOf(pictures.front()).width, width);
        EXPECT_EQ(imageOf(pictures.front()).height, height);
    };
};
// JSON and text files are passed over because they cannot be parsed as pictures. A picture of
// another width does not fail by itself but lowers the count. Two letter pages at 72 dpi give one
// pixel per point, 612 points wide, so the expected count is 2 at width 612.
const auto picturesOfWidth = [](std::int64_t width, std::size_t count) {
    return [width, count](const Files& out) {
        std::size_t pictures = 0;
        for (const auto& file : out)
            if (file.extension() != ".json" && file.extension() != ".txt")
                pictures += imageOf(file).width == width ? 1 : 0;
        EXPECT_EQ(pictures, count);
    };
};
const auto says
    = [](const std::string& text) { return [text](const Files& out) { EXPECT_TRUE(anyContains(out, text)) << text; }; };

// Each row becomes one run of the test above with its own fixture. A row without a settings
// function states that the task can be run as it first appears, so a change to a default in the
// window can make its expected numbers fail here.
INSTANTIATE_TEST_SUITE_P(EveryTask,
    AllTasksRoad,
    testing::Values(
        TaskRow{WorkflowID::mergePDF,
            [](const fs::path& in) {
                // Documents of 2 and 1 pages have to give 3 pages in all, which neither input
                // could give alone.
                return Files{write(in / "One.pdf", PF::letterPages(2)), write(in / "Two.pdf", PF::letterPages(1))};
            },
            nullptr, pagesAre(3)},
        TaskRow{WorkflowID::resizeImages,
            [](const fs::path& in) { return Files{write(in / "big.png", IF::png(4000, 2000))}; }, nullptr,
            [](const Files& out) {
                const auto pictures = withExtension(out, ".png");
                ASSERT_EQ(pictures.size(), 1u);
                const auto size = imageOf(pictures.front());
                // The untouched default brings the width from 4000 down to 1600. The height has to
                // follow from 2000 to 800, which the 2 to 1 comparison on the next line verifies.
                EXPECT_EQ(size.width, 1600);
                EXPECT_EQ(size.width, 2 * size.height);
            }},
        TaskRow{WorkflowID::splitPDF, onePDF(3),
            [](AllTasksRoad& road) { road.step(QStringLiteral("pdf.split.size"), Qt::Key_Up); },
            [](const Files& out) {
                // Three pages in groups of two give files of 2 and 1 pages. With one page per file
                // there would be three files, so the count shows that the key press on the stepper
                // took effect.
                EXPECT_EQ(withExtension(out, ".pdf").size(), 2u);
                EXPECT_EQ(totalPages(out), 3);
            }},
        TaskRow{WorkflowID::extractPDFPages, onePDF(3), [](AllTasksRoad& road) { road.pickPages({2}); }, pagesAre(1)},
        TaskRow{
            WorkflowID::removePDFPages, onePDF(3), [](AllTasksRoad& road) { road.pickPages({1}); }, pagesAre(2)},
        TaskRow{WorkflowID::rotatePDFPages, onePDF(2),
            [](AllTasksRoad& road) {
                road.pick(QStringLiteral("editing.card"), QStringLiteral("180°"));
                road.pickPages({2});
            },
            [](const Files& out) {
                const auto pdfs = withExtension(out, ".pdf");
                ASSERT_EQ(pdfs.size(), 1u);
                // The first page was not picked and has to keep its rotation of 0; only the second
                // is turned.
                EXPECT_EQ(pageRotationsOf(pdfs.front()), (std::vector<int>{0, 180}));
            }},
        TaskRow{WorkflowID::reorderPDFPages,
            [](const fs::path& in) {
                // The page widths serve as labels: 301, 302 and 303 stay readable in the result
                // and show where each page went.
                return Files{write(in / "Widths.pdf", PF::pdf({PF::Page(301, 400), PF::Page(302, 400), PF::Page(303, 400)}))};
            },
            [](AllTasksRoad& road) { road.movePageLater(1); },
            [](const Files& out) {
                const auto pdfs = withExtension(out, ".pdf");
                ASSERT_EQ(pdfs.size(), 1u);
                // Moving page 1 one place later swaps it with its neighbor, so 301, 302, 303 turns
                // into 302, 301, 303.
                EXPECT_EQ(pageWidthsOf(pdfs.front()), (std::vector<long>{302, 301, 303}));
            }},
        TaskRow{WorkflowID::imagesToPDF, twoPictures, nullptr, pagesAre(2)},
        TaskRow{WorkflowID::pdfToImages, onePDF(2),
            [](AllTasksRoad& road) { road.pick(QStringLiteral("editing.card"), QStringLiteral("72 dpi · compact")); },
            picturesOfWidth(612, 2)},
        TaskRow{WorkflowID::compressPDF,
            [](const fs::path& in) { return Files{write(in / "Scan.pdf", PT::photoPDF(1, 400, 300))}; }, nullptr,
            pagesAre(1)},
        TaskRow{WorkflowID::cropPDF, onePDF(1), nullptr, pagesAre(1)},
        TaskRow{WorkflowID::numberPDF, onePDF(2), nullptr, pagesAre(2)},
        TaskRow{WorkflowID::watermarkPDF, onePDF(1),
            [](AllTasksRoad& road) { road.typeInto(QStringLiteral("watermark.text"), QStringLiteral("DRAFT")); },
            pagesAre(1)},
        TaskRow{WorkflowID::extractPDFText,
            [](const fs::path& in) { return Files{write(in / "Numbered.pdf", PT::numberedPages(2))}; }, nullptr,
            says("Page 2")},
        TaskRow{WorkflowID::ocrPDF,
            [](const fs::path& in) { return Files{write(in / "Scan.pdf", PT::scannedPage({"Hello brave world"}))}; },
            nullptr, pagesAre(1)},
        TaskRow{WorkflowID::protectPDF, onePDF(1),
            [](AllTasksRoad& road) { road.typeInto(QStringLiteral("pdf.password"), QStringLiteral("Quillet pass-42!")); },
            says("/Encrypt")},
        TaskRow{WorkflowID::fillPDFForms,
            [](const fs::path& in) { return Files{write(in / "Form.pdf", PT::fillableForm())}; },
            [](AllTasksRoad& road) {
                // The accessible name "name" selects the wanted form field, because the object
                // name alone does not identify a single field.
                road.typeInto(QStringLiteral("pdf.form.field"), QStringLiteral("Ada Lovelace"), QStringLiteral("name"));
            },
            says("Ada Lovelace")},
        TaskRow{WorkflowID::convertImages, onePicture,
            [](AllTasksRoad& road) { road.pick(QStringLiteral("editing.card"), QStringLiteral("JPEG")); },
            [](const Files& out) {
                const auto pictures = withExtension(out, ".jpeg");
                ASSERT_EQ(pictures.size(), 1u);
                // The type is read from the file's content, so a PNG that was merely given the new
                // extension would fail here.
                EXPECT_EQ(imageOf(pictures.front()).type, ImageProcessor::SourceType::jpeg);
                EXPECT_EQ(imageOf(pictures.front()).width, 200);
            }},
        TaskRow{WorkflowID::compressImages, [](const fs::path& in) { return Files{write(in / "photo.jpg", IF::jpeg())}; },
            nullptr,
            onePictureSized(".jpeg", 30, 10)},
        TaskRow{WorkflowID::cropImages, onePicture, nullptr,
            onePictureSized(".png", 160, 80)},
        TaskRow{WorkflowID::transformImages, onePicture, nullptr,
            onePictureSized(".png", 100, 200)},
        TaskRow{WorkflowID::inspectImages, onePicture, nullptr, says("200")},
        TaskRow{WorkflowID::stripImageMetadata,
            [](const fs::path& in) { return Files{write(in / "photo.jpg", IF::orientedPhotoJPEG())}; }, nullptr,
            [](const Files& out) { EXPECT_FALSE(anyContains(out, std::string(IF::cameraMaker))); }},
        TaskRow{WorkflowID::watermarkImages, onePicture,
            [](AllTasksRoad& road) { road.typeInto(QStringLiteral("watermark.text"), QStringLiteral("DRAFT")); },
            onePictureSized(".png", 200, 100)},
        TaskRow{WorkflowID::contactSheet, twoPictures, nullptr, nullptr},
        TaskRow{WorkflowID::checksum,
            [](const fs::path& in) { return Files{writeText(in / "notes.txt", "hello")}; }, nullptr,
            says("notes.txt")},
        TaskRow{WorkflowID::transcodeVideo, oneClip, nullptr, lastsAbout(".mp4", 2)},
        TaskRow{WorkflowID::resizeVideo,
            oneClip, nullptr,
            [](const Files& out) {
                const auto clips = withExtension(out, ".mp4");
                ASSERT_EQ(clips.size(), 1u);
                const auto asset = MediaProcessor::probe(clips.front());
                ASSERT_EQ(asset.videoTracks.size(), 1u);
                // Only an upper limit is checked, so a clip that is already smaller may keep its
                // own size.
                EXPECT_LE(asset.videoTracks.front().height, 720);
            }},
        TaskRow{WorkflowID::trimMedia, oneClip,
            [](AllTasksRoad& road) { road.typeInto(QStringLiteral("media.end"), QStringLiteral("1")); },
            lastsAbout(".mp4", 1)},
        TaskRow{WorkflowID::removeAudio, oneClip, nullptr,
            [](const Files& out) {
                // The video has to survive as exactly one MP4; only its audio tracks have to be
                // gone.
                const auto clips = withExtension(out, ".mp4");
                ASSERT_EQ(clips.size(), 1u);
                EXPECT_TRUE(MediaProcessor::probe(clips.front()).audioTracks.empty());
            }},
        TaskRow{WorkflowID::extractAudio, oneClip, nullptr, lastsAbout(".m4a", 2)},
        TaskRow{WorkflowID::convertAudio, oneRecording,
            [](AllTasksRoad& road) {
                road.pick(QStringLiteral("extended.audioFormat"), QStringLiteral("WAV · uncompressed PCM"));
            },
            lastsAbout(".wav", 1)},
        TaskRow{WorkflowID::exportFrames, oneClip,
            [](AllTasksRoad& road) { road.step(QStringLiteral("extended.frameCount"), Qt::Key_Up); },
            picturesOfWidth(160, 4)},
        TaskRow{WorkflowID::mergeAudio,
            [](const fs::path& in) { return Files{MF::audio(in / "one.m4a", 1), MF::audio(in / "two.m4a", 1)}; },
            nullptr, lastsAbout(".m4a", 2)},
        TaskRow{WorkflowID::adjustLoudness, oneRecording,
            [](AllTasksRoad& road) { road.step(QStringLiteral("extended.decibels"), Qt::Key_Right); },
            lastsAbout(".wav", 1)},
        TaskRow{WorkflowID::renameFiles,
            [](const fs::path& in) { return Files{writeText(in / "a.txt", "a"), writeText(in / "b.txt", "b")}; },
            [](AllTasksRoad& road) {
                // The prefix comes before the confirmation because typing changes the plan, and a
                // changed plan has to be reviewed again.
                road.typeInto(QStringLiteral("extended.prefix"), QStringLiteral("Trip-"));
                road.tickReviewed();
            },
            [](const Files& out) {
                // One file with the prefix is enough here, since the result can hold other files
                // that are not renamed. The exact names are compared in the rename test near the
                // end.
                EXPECT_TRUE(std::any_of(out.begin(), out.end(),
                    [](const fs::path& file) { return file.filename().string().starts_with("Trip-"); }));
            }},
        TaskRow{WorkflowID::organizeFiles,
            [](const fs::path& in) { return Files{writeText(in / "a.txt", "a"), writeText(in / "b.md", "b")}; },
            [](AllTasksRoad& road) { road.tickReviewed(); }, nullptr},
        TaskRow{WorkflowID::createZIP,
            [](const fs::path& in) { return Files{writeText(in / "a.txt", "a"), writeText(in / "b.txt", "b")}; },
            nullptr, [](const Files& out) { EXPECT_EQ(withExtension(out, ".zip").size(), 1u); }},
        TaskRow{WorkflowID::extractZIP,
            [](const fs::path& in) {
                // The row's check looks for the entry's content, not its name, so the result has
                // to contain the unpacked data itself.
                return Files{write(in / "Bundle.zip",
                    QuilletTest::ZIPFixtures::archive({QuilletTest::ZIPFixtures::file("inside.txt", "unpacked")}))};
            },
            nullptr, says("unpacked")},
        TaskRow{WorkflowID::findDuplicates,
            [](const fs::path& in) { return Files{writeText(in / "a.txt", "same"), writeText(in / "b.txt", "same")}; },
            nullptr, says("b.txt")},
        TaskRow{WorkflowID::folderSizes,
            [](const fs::path& in) {
                // The input is the folder itself, so it is the only path returned. Its two files
                // of 5000 bytes and 1 byte differ clearly in size.
                fs::create_directories(in / "Measured");
                writeText(in / "Measured" / "big.txt", std::string(5000, 'x'));
                writeText(in / "Measured" / "small.txt", "x");
                return Files{in / "Measured"};
            },
            nullptr, says("big.txt")},
        TaskRow{WorkflowID::verifyChecksums,
            [](const fs::path& in) {
                const fs::path file = writeText(in / "notes.txt", "hello");
                // The digest is taken from the file just written, so the manifest agrees with it.
                // The manifest and the file it names are both chosen as inputs.
                const auto digest = SHA256::ofFile(file, 1 << 20);
                // The nesting of the braces decides the JSON's shape: pairs of a name and a value
                // form an object, and the extra pair of braces around the file's object makes
                // "files" an array with one element.
                const nlohmann::json manifest{{"schemaVersion", 1}, {"algorithm", "SHA-256"},
                    {"files", {{{"name", "notes.txt"}, {"bytes", digest.bytes}, {"sha256", digest.hex}}}}};
                return Files{writeText(in / "Checksums.sha256.json", manifest.dump()), file};
            },
            nullptr, says("notes.txt")},
        TaskRow{WorkflowID::inspectFiles, [](const fs::path& in) { return Files{writeText(in / "notes.txt", "hello")}; },
            nullptr, says("notes.txt")},
        TaskRow{WorkflowID::imageOCR,
            [](const fs::path& in) { return Files{write(in / "Letter.png", scannedPicture({"Hello brave world"}))}; },
            nullptr, says("Hello brave world")},
        TaskRow{WorkflowID::textDiff, twoTexts, nullptr, says("three")},
        TaskRow{WorkflowID::textCleanup, [](const fs::path& in) { return Files{writeText(in / "messy.txt", "a  \r\nb\r\n")}; },
            nullptr,
            [](const Files& out) {
                const auto texts = withExtension(out, ".txt");
                ASSERT_EQ(texts.size(), 1u);
                // Both kinds of cleanup show in one short text: the two spaces at the end of the
                // first line are gone, and each CR LF pair has become a single LF.
                EXPECT_EQ(QuilletTest::readFile(texts.front()), "a\nb\n");
            }},
        TaskRow{WorkflowID::renderTextPDF,
            [](const fs::path& in) { return Files{writeText(in / "Notes.md", "# Title\n\nSome text.\n")}; }, nullptr,
            pagesAre(1)},
        TaskRow{WorkflowID::qrCodes, [](const fs::path&) { return Files{}; },
            [](AllTasksRoad& road) {
                // This task starts without any input file, so its message has to be typed before
                // Run can do anything. The predicate assigns the pointer while it waits, and the
                // pointer is set once the wait has succeeded.
                QPlainTextEdit* message = nullptr;
                ASSERT_TRUE(settles([&] { return (message = shown<QPlainTextEdit>(road.window(), QStringLiteral("qr.message"))); }));
                message->setFocus();
                QTest::keyClicks(message, QStringLiteral("https://example.org"));
            },
            [](const Files& out) {
                const auto codes = withExtension(out, ".png");
                ASSERT_EQ(codes.size(), 1u);
                // The smallest QR symbol is 21 modules wide, so even at one pixel per module a
                // real code is wider than 20 pixels.
                EXPECT_GT(imageOf(codes.front()).width, 20);
            }}),
    rowName);

// Faults a user can meet: each shows its reason in the window and leaves the destination empty.
struct HostileRow
{
    // Used as the test's name without any replacement, so it may hold only letters, digits and
    // underscores.
    const char* name;
    WorkflowID task;
    std::function<Files(const fs::path& inputs)> make;
    // Where the reason shows: the page picker's preview error, or the task's own error line after Run.
    const char* shownIn;
    // Compared with the whole text shown, not searched for within it, so a reworded message in the
    // program has to be changed here as well.
    std::string message;
    // Deleted after being chosen, before Run.
    bool vanishes = false;
};

void PrintTo(const HostileRow& row, std::ostream* out)
{
    *out << row.name;
}

// Unlike AllTasksRoad, it does not wait for the window to become active. RecoveryRoad, FolderRoad
// and CancelRoad are other names for this class; their tests use TEST_F, have no row, and so must
// not call GetParam().
class HostileRoad : public WindowRoad, public testing::WithParamInterface<HostileRow>
{
protected:
    void SetUp() override
    {
        WindowRoad::SetUp();
        if (!HasFatalFailure())
            showWindow();
    }
};

// Follows one of two ways. A fault found by the preview has to show before Run and keep Run
// disabled; any other fault appears in the task's error line after Run is pressed. Both ways end
// with the same look at the folders.
TEST_P(HostileRoad, showsWhyAndPublishesNothing)
{
    const HostileRow& row = GetParam();
    const Files files = row.make(inputs);
    openWithInputs(row.task, files);
    ASSERT_FALSE(HasFatalFailure());
    // The files go only after they have been chosen, so the fault is met by the run and not by the
    // file selection.
    if (row.vanishes) {
        for (const auto& file : files)
            fs::remove(file);
    }

    const QString where = QString::fromLatin1(row.shownIn);
    if (where == QStringLiteral("task.error")) {
        press(QStringLiteral("task.run"));
        ASSERT_FALSE(HasFatalFailure());
    }
    QLabel* reason = nullptr;
    ASSERT_TRUE(settles([&] {
        reason = shown<QLabel>(window(), where);
        // The label can be visible before its text is set, so the wait covers both.
        return reason && !reason->text().isEmpty();
    })) << "no reason shown in "
        << row.shownIn;
    EXPECT_EQ(reason->text().toStdString(), row.message);
    // The reason may show while the work is still winding down. Looking at the folders before the
    // busy mark is gone could miss something written late.
    ASSERT_TRUE(settles([&] { return shown<QWidget>(window(), QStringLiteral("nav.busy")) == nullptr; }));
    auto* run = shown<QAbstractButton>(window(), QStringLiteral("task.run"));
    ASSERT_NE(run, nullptr);
    // For a preview fault Run has to be disabled, and the click makes sure that pressing it anyway
    // starts nothing.
    if (where != QStringLiteral("task.error")) {
        EXPECT_FALSE(run->isEnabled());
        click(*run);
    }
    EXPECT_EQ(shown<QWidget>(window(), QStringLiteral("result.success")), nullptr);
    EXPECT_TRUE(entriesOf(destination).empty()) << "something was published";
    // Nothing was left beside the inputs either, nor anywhere else in the private home.
    const std::set<fs::path> made(files.begin(), files.end());
    // The inputs folder must hold exactly the files the row made, or none when they were deleted,
    // so temporary files left beside them fail the test too.
    EXPECT_EQ(entriesOf(inputs), row.vanishes ? std::set<fs::path>{} : made);
    // The archive row names an entry that climbs two folders up, so the whole tree under the
    // test's root is searched, not just the destination.
    for (const auto& entry : fs::recursive_directory_iterator(root.path()))
        EXPECT_NE(entry.path().filename(), "escaped.txt") << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Faults,
    HostileRoad,
    testing::Values(HostileRow{"damagedPDF", WorkflowID::extractPDFPages,
                        [](const fs::path& in) {
                            auto bytes = PF::letterPages(3);
                            // Cutting the file to a third keeps its beginning, so it still starts
                            // like a PDF, but drops the end, where the cross-reference data needed
                            // to find the pages is kept.
                            bytes.resize(bytes.size() / 3);
                            return Files{write(in / "Damaged.pdf", bytes)};
                        },
                        "editing.previewErrorText",
                        "A PDF is empty, damaged or could not be read. Try opening it in a PDF viewer first."},
        HostileRow{"textNamedAsAPicture", WorkflowID::convertImages,
            [](const fs::path& in) { return Files{writeText(in / "holiday.png", "not a picture at all")}; },
            "task.error",
            "An image could not be decoded, is too large, or has multiple frames. Choose a supported single-frame "
            "image."},
        HostileRow{"lockedPDF", WorkflowID::rotatePDFPages,
            [](const fs::path& in) {
                // The page itself is sound; the user password alone has to stop the preview.
                return Files{write(in / "Locked.pdf", PF::pdf({PF::Page()}, PF::Encryption::userPassword))};
            },
            "editing.previewErrorText",
            "This PDF is password protected. This task currently accepts unlocked, unencrypted PDFs."},
        HostileRow{"damagedPDFAmongOthers", WorkflowID::mergePDF,
            [](const fs::path& in) {
                // The sound PDF comes first and the damaged one second. One bad input has to stop
                // the whole merge, with no partial document made from the good one.
                auto bytes = PF::letterPages(2);
                bytes.resize(bytes.size() / 3);
                return Files{write(in / "Good.pdf", PF::letterPages(1)), write(in / "Damaged.pdf", bytes)};
            },
            "task.error", "A PDF is empty, damaged or could not be read. Try opening it in a PDF viewer first."},
        HostileRow{"archiveClimbingOut", WorkflowID::extractZIP,
            [](const fs::path& in) {
                // The entry's name leads two folders above the place of extraction. The run has to
                // end with the path message, and the test then looks for the file by that name.
                return Files{write(in / "Climb.zip",
                    QuilletTest::ZIPFixtures::archive({QuilletTest::ZIPFixtures::file("../../escaped.txt", "out")}))};
            },
            "task.error",
            "This location contains a symbolic link or an unsafe path. Choose the original file or folder instead."},
        HostileRow{"inputGoneBeforeRun", WorkflowID::checksum,
            [](const fs::path& in) { return Files{writeText(in / "notes.txt", "hello")}; }, "task.error",
            "A selected file cannot be read. Check its permissions and choose it again.", true}),
    [](const testing::TestParamInfo<HostileRow>& info) { return std::string(info.param.name); });

} // namespace

namespace {

using RecoveryRoad = HostileRoad;

// After a damaged PDF, the user changes the file: the preview's error goes, and the good one runs.
TEST_F(RecoveryRoad, aDamagedPDFChangedForAGoodOneRuns)
{
    auto damaged = PF::letterPages(3);
    damaged.resize(damaged.size() / 3);
    // Both files exist from the start, but only the damaged one is chosen at first. The good one
    // has three pages, so the thumbnail of page 3 later proves that its own preview is shown.
    const fs::path bad = write(inputs / "Damaged.pdf", damaged);
    const fs::path good = write(inputs / "Good.pdf", PF::letterPages(3));
    openTask(WorkflowID::extractPDFPages);
    ASSERT_FALSE(HasFatalFailure());
    chooseInputs({bad});
    ASSERT_FALSE(HasFatalFailure());
    // Waits for the damaged file's error first. Otherwise its absence later on would prove
    // nothing.
    ASSERT_TRUE(settles([&] { return shown<QWidget>(window(), QStringLiteral("editing.previewError")) != nullptr; }));
    press(QStringLiteral("files.add"));
    ASSERT_FALSE(HasFatalFailure());
    answer(window(), {qpath(good)});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(settles([&] { return shown<QAbstractButton>(window(), QStringLiteral("pdf.page.3")) != nullptr; }))
        << "the good file's pages never showed";
    EXPECT_EQ(shown<QWidget>(window(), QStringLiteral("editing.previewError")), nullptr);
    // This test opens the task and chooses the input in separate steps, so the destination still
    // has to be chosen before Run.
    chooseDestination(window());
    ASSERT_FALSE(HasFatalFailure());
    runToResult();
    ASSERT_FALSE(HasFatalFailure());
    // No page was picked by hand, so the default selection has to cover all three pages of the
    // good file.
    EXPECT_EQ(totalPages(publishedFiles(destination, WorkflowID::extractPDFPages)), 3);
}

// A file that vanished is put back: Run again succeeds, and only that run publishes.
TEST_F(RecoveryRoad, anInputPutBackRunsAgain)
{
    const fs::path notes = writeText(inputs / "notes.txt", "hello");
    openWithInputs(WorkflowID::checksum, {notes});
    ASSERT_FALSE(HasFatalFailure());
    // The selection in the window still names this path. Only the file behind it disappears, and
    // it comes back later under the same path with the same content.
    fs::remove(notes);
    press(QStringLiteral("task.run"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(settles([&] { return shown<QLabel>(window(), QStringLiteral("task.error")) != nullptr; }));
    // The second run must not begin while the first is still ending, so the test waits for the
    // busy mark to go.
    ASSERT_TRUE(settles([&] { return shown<QWidget>(window(), QStringLiteral("nav.busy")) == nullptr; }));
    writeText(notes, "hello");
    runToResult();
    ASSERT_FALSE(HasFatalFailure());
    // The message of the failed run has to disappear once a later run succeeds.
    EXPECT_EQ(shown<QLabel>(window(), QStringLiteral("task.error")), nullptr);
    EXPECT_TRUE(anyContains(publishedFiles(destination, WorkflowID::checksum), "notes.txt"));
}

// A code made in the window is read back in the window.
TEST_F(RecoveryRoad, aCodeMadeInTheWindowIsReadBackInIt)
{
    openWithInputs(WorkflowID::qrCodes, {});
    ASSERT_FALSE(HasFatalFailure());
    QPlainTextEdit* message = nullptr;
    ASSERT_TRUE(settles([&] { return (message = shown<QPlainTextEdit>(window(), QStringLiteral("qr.message"))); }));
    message->setFocus();
    QTest::keyClicks(message, QStringLiteral("hola-desde-quillet"));
    runToResult();
    ASSERT_FALSE(HasFatalFailure());
    const auto codes = withExtension(publishedFiles(destination, WorkflowID::qrCodes), ".png");
    ASSERT_EQ(codes.size(), 1u);

    // Leaving the workspace and opening the task again starts the reading half from a newly opened
    // task, so the typed message cannot be what is found at the end.
    press(QStringLiteral("workspace.back"));
    ASSERT_FALSE(HasFatalFailure());
    openTask(WorkflowID::qrCodes);
    ASSERT_FALSE(HasFatalFailure());
    press(QStringLiteral("extended.qrRead"));
    ASSERT_FALSE(HasFatalFailure());
    // The picture published by the first half is the input of the second, and it is read from the
    // first result folder where it still lies.
    chooseInputs(codes);
    ASSERT_FALSE(HasFatalFailure());
    // The first destination already holds a result folder. `destination` is the fixture's own
    // member, so it is changed, and the folder created, before the choice is made in the window;
    // the later lookup then reads only the second run's files.
    destination = root.path() / "Read";
    fs::create_directories(destination);
    chooseDestination(window());
    ASSERT_FALSE(HasFatalFailure());
    runToResult();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(anyContains(publishedFiles(destination, WorkflowID::qrCodes), "hola-desde-quillet"));
}

} // namespace

namespace {

using FolderRoad = HostileRoad;

// Pictures chosen as a folder through the source-folder panel are all converted; a second Run publishes a
// second result folder.
TEST_F(FolderRoad, convertsThePicturesOfAChosenFolderAndRunsAgain)
{
    // One picture lies directly in the folder, one in a subfolder, and a text file lies between
    // them. The pictures have to be found at both levels and the text left out.
    const fs::path album = inputs / "Album";
    fs::create_directories(album / "Inner");
    write(album / "one.png", IF::png(30, 20));
    write(album / "Inner" / "two.jpg", IF::jpeg());
    writeText(album / "notes.txt", "not a picture");
    openTask(WorkflowID::convertImages);
    ASSERT_FALSE(HasFatalFailure());
    press(QStringLiteral("files.sourceFolder"));
    ASSERT_FALSE(HasFatalFailure());
    answer(window(), {qpath(album)});
    ASSERT_FALSE(HasFatalFailure());
    // The folder's content is listed after the panel has been answered, so the rows have to be
    // waited for.
    ASSERT_TRUE(settles([&] { return !window().findChildren<QWidget*>(QStringLiteral("files.row")).isEmpty(); }))
        << "the folder's pictures were not listed";
    chooseDestination(window());
    ASSERT_FALSE(HasFatalFailure());
    runToResult();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(window().findChildren<QWidget*>(QStringLiteral("files.row")).size(), 2) << "the folder's two pictures";
    std::set<std::string> converted;
    for (const auto& file : publishedFiles(destination, WorkflowID::convertImages))
        converted.insert(file.filename().string());
    // The JPEG is expected as a PNG as well, since the output format was left at its default. Both
    // names begin with 001, so only the rest of the name tells them apart.
    EXPECT_EQ(converted, (std::set<std::string>{"001-one.png", "001-two.png"}));
    // Remembers the first run's folder, so that the second run's folder can be recognized as the
    // one not in this set.
    const auto first = entriesOf(destination);

    // Runs again without choosing anything anew, so the window has to have kept its inputs and
    // destination.
    runToResult();
    ASSERT_FALSE(HasFatalFailure());
    const auto both = entriesOf(destination);
    ASSERT_EQ(both.size(), 2u);
    for (const auto& folder : both) {
        // Only the new folder's receipt is read here, and it has to list both pictures again.
        if (!first.contains(folder)) {
            EXPECT_EQ(checkedReceipt(folder).files.size(), 2u);
        }
    }
}

} // namespace

namespace {

using OrderRoad = AllTasksRoad;

// The order shown is the order run: the second PDF moved up with its arrow comes first.
TEST_F(OrderRoad, combinesPDFsInTheOrderTheArrowsSet)
{
    // The widths 301 and 302 mark which document a page came from, so the merged file itself shows
    // the order used.
    const fs::path first = write(inputs / "First.pdf", PF::pdf({PF::Page(301, 400)}));
    const fs::path second = write(inputs / "Second.pdf", PF::pdf({PF::Page(302, 400)}));
    openTask(WorkflowID::mergePDF);
    ASSERT_FALSE(HasFatalFailure());
    chooseInputs({first, second});
    ASSERT_FALSE(HasFatalFailure());
    const auto rows = window().findChildren<QWidget*>(QStringLiteral("files.row"));
    ASSERT_EQ(rows.size(), 2);
    QWidget* secondRow = nullptr;
    // The row is found by the file name it shows, not by its place in the list, because
    // findChildren follows the object tree and not the layout on screen.
    for (auto* row : rows)
        if (row->findChild<QLabel*>(QStringLiteral("files.name"))->text() == QStringLiteral("Second.pdf"))
            secondRow = row;
    ASSERT_NE(secondRow, nullptr);
    auto* up = secondRow->findChild<QAbstractButton*>(QStringLiteral("files.up"));
    ASSERT_NE(up, nullptr);
    click(*up);
    chooseDestination(window());
    ASSERT_FALSE(HasFatalFailure());
    runToResult();
    ASSERT_FALSE(HasFatalFailure());
    const auto pdfs = withExtension(publishedFiles(destination, WorkflowID::mergePDF), ".pdf");
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(pageWidthsOf(pdfs.front()), (std::vector<long>{302, 301}));
}

// A reviewed plan changed by more typing must be reviewed again, and the names run are the ones shown last.
TEST_F(OrderRoad, aRenamePlanChangedAfterReviewIsReviewedAgain)
{
    const Files files{writeText(inputs / "a.txt", "a"), writeText(inputs / "b.txt", "b")};
    openWithInputs(WorkflowID::renameFiles, files);
    ASSERT_FALSE(HasFatalFailure());
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    typeInto(QStringLiteral("extended.prefix"), QStringLiteral("Old-"));
    tickReviewed();
    ASSERT_FALSE(HasFatalFailure());
    auto* run = shown<QAbstractButton>(window(), QStringLiteral("task.run"));
    // Run has to be available after the first review. Otherwise finding it disabled further down
    // would not show that the edit caused it.
    ASSERT_TRUE(settles([&] { return run->isEnabled(); }));
    auto* prefix = shown<QLineEdit>(window(), QStringLiteral("extended.prefix"));
    prefix->setFocus();
    // End puts the cursor behind "Old-", so the new characters are appended and the prefix becomes
    // "Old-New-". typeInto would replace the text instead.
    QTest::keyClick(prefix, Qt::Key_End);
    QTest::keyClicks(prefix, QStringLiteral("New-"));
    // Checked without waiting: Run has to be disabled as soon as the text changes, before the new
    // plan has been worked out.
    EXPECT_FALSE(run->isEnabled()) << "Run with a plan not reviewed since it changed";
    // Only a visible label counts, and its text has to start with the full new prefix, so names
    // from the earlier plan or from a half-typed prefix do not end the wait.
    ASSERT_TRUE(settles([&] {
        const auto outputs = window().findChildren<QLabel*>(QStringLiteral("plan.output"));
        return std::any_of(outputs.begin(), outputs.end(),
            [](const QLabel* label) { return label->isVisible() && label->text().startsWith("Old-New-"); });
    })) << "the plan never showed the new names";
    auto* reviewed = shown<QCheckBox>(window(), QStringLiteral("files.reviewed"));
    ASSERT_NE(reviewed, nullptr);
    // The new plan must not inherit the earlier confirmation, and Run has to stay disabled even
    // though the plan is complete again.
    EXPECT_FALSE(reviewed->isChecked());
    EXPECT_FALSE(run->isEnabled());
    tickReviewed();
    runToResult();
    ASSERT_FALSE(HasFatalFailure());
    std::set<std::string> names;
    for (const auto& file : publishedFiles(destination, WorkflowID::renameFiles))
        if (file.extension() == ".txt")
            names.insert(file.filename().string());
    // Each name is built from the prefix, a three-digit number in input order and the old name, so
    // a.txt becomes Old-New-001-a.txt.
    EXPECT_EQ(names, (std::set<std::string>{"Old-New-001-a.txt", "Old-New-002-b.txt"}));
}

} // namespace

namespace {

using CancelRoad = HostileRoad;

// Cancel pressed while a recording is being re-encoded: the work stops safely and nothing is published.
TEST_F(CancelRoad, aCanceledTranscodePublishesNothing)
{
    // The 30-second clip keeps the encoder busy long enough for Cancel to be pressed while it
    // works. A clip of 2 seconds could be finished first.
    const Files clips{MF::video(inputs / "long.mp4", 30)};
    openWithInputs(WorkflowID::transcodeVideo, clips);
    ASSERT_FALSE(HasFatalFailure());
    press(QStringLiteral("task.run"));
    ASSERT_FALSE(HasFatalFailure());
    press(QStringLiteral("task.cancel"));
    ASSERT_FALSE(HasFatalFailure());
    QLabel* reason = nullptr;
    ASSERT_TRUE(settles([&] { return (reason = shown<QLabel>(window(), QStringLiteral("task.error"))) != nullptr; }))
        << "the cancellation was never reported";
    // A cancellation is reported in the same line as an error, so the text is what tells it from a
    // failed run.
    EXPECT_EQ(reason->text(), "Canceled safely. Originals preserved.");
    // Cancel is a request, and the work may need a moment to stop. The folders are looked at only
    // once the busy mark is gone.
    ASSERT_TRUE(settles([&] { return shown<QWidget>(window(), QStringLiteral("nav.busy")) == nullptr; }));
    EXPECT_EQ(shown<QWidget>(window(), QStringLiteral("result.success")), nullptr);
    EXPECT_TRUE(entriesOf(destination).empty()) << "a canceled run published something";
    // The clip has to be the only file in the inputs folder, so a partly encoded copy left beside
    // it would fail the test.
    EXPECT_EQ(entriesOf(inputs), (std::set<fs::path>(clips.begin(), clips.end())));
}

} // namespace
