#include "Processors/PDFDocument.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "Catalog/Localization.h"
#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Platform/UUID.h"
#include "Processors/PDFTasks.h"
#include "Processors/TextRecognizer.h"
#include "Runs/DurableExecutor.h"
#include "Runs/WorkflowExecutor.h"
#include "Support/ChildProcess.h"
#include "Support/ErrorChecks.h"
#include "Support/FileFixtures.h"
#include "Support/ImageFixtures.h"
#include "Support/JobFixture.h"
#include "Support/PDFFixtures.h"
#include "Support/PDFTaskFixtures.h"
#include "Support/TemporaryDirectory.h"

namespace {

using namespace Quillet;
namespace fs = std::filesystem;
namespace Tasks = QuilletTest::PDFTaskFixtures;
using Bytes = std::vector<std::byte>;
using Code = QuilletError::Code;
using O = PDFOptions;

// Gives one entry per page, an empty one for a blank page, so positions match page numbers.
// Poppler reads the bytes in place, so they must outlive the document, which ends with this call.
std::vector<std::string> pageTexts(const Bytes& bytes)
{
    std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
    // A fatal assertion needs a void function, so a failed load is only recorded here. The loop
    // condition then keeps the null document from being used, and the caller gets an empty list.
    EXPECT_TRUE(document);
    std::vector<std::string> texts;
    for (int i = 0; document && i < document->pages(); ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        const std::vector<char> utf8 = page->text().to_utf8();
        std::string text(utf8.begin(), utf8.end());
        // Trailing line ends, spaces and form feeds are dropped, so that callers can compare a
        // page with plain text such as "Page 3".
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\f'))
            text.pop_back();
        texts.push_back(text);
    }
    return texts;
}

std::vector<std::string> names(const JobResult& result)
{
    std::vector<std::string> files;
    for (const fs::path& output : result.outputs)
        files.push_back(output.filename().string());
    return files;
}

// How many pixels of the area (left, top, width, height) of `image` are darker than mid gray.
std::int64_t darkPixels(const ImageProcessor::Image& image, int left, int top, int width, int height)
{
    // extract_area throws when the area reaches outside the image, so callers must keep it inside.
    // Turning it to gray leaves one band, which makes the average below an average over pixels.
    const vips::VImage area
        = image.pixels().extract_area(left, top, width, height).colourspace(VIPS_INTERPRETATION_B_W);
    // Dark pixels become 1 and the others 0, so the average is the dark share: with 200 of 800
    // pixels dark it is 0.25, and 0.25 × 800 gives 200 back.
    return static_cast<std::int64_t>((area < 128).ifthenelse(1, 0).avg() * width * height);
}

// Base of the task tests. run takes the ordinary way through the executor, runProcessor calls the
// processor with a transaction of its own, and only reads back the output of a task that must give
// exactly one.
class PDFTasksTest : public QuilletTest::JobFixture
{
protected:
    JobResult run(WorkflowID id, PDFOptions options, const Bytes& input, const ProgressCallback& progress = {})
    {
        return m_executor.run(request(id, {file("input.pdf", input)}, WorkflowOptions{std::move(options)}), progress);
    }

    // Runs the processor directly, past the option checks, and publishes what it staged.
    std::pair<std::string, fs::path> runProcessor(PDFOptions options, const Bytes& input)
    {
        const JobRequest job = request(WorkflowID::protectPDF, {file("input.pdf", input)});
        OutputTransaction transaction(m_destination, job.id.uppercaseString());
        std::string summary = PDFProcessor::run(job, options, transaction, {}, {});
        // The caller reads the files from the folder that publish returns, so publishing has to
        // come after the run and before the transaction goes out of scope.
        return {summary, transaction.publish("Direct", false).folder};
    }

    static Bytes only(const JobResult& result)
    {
        // A wrong count is recorded and the test goes on; at(0) then throws for an empty list,
        // where plain indexing would be undefined.
        EXPECT_EQ(result.outputs.size(), 1u);
        return QuilletTest::readBytes(result.outputs.at(0));
    }

    // The first callback answers 2^40 for every path, so the executor is told the same number on
    // any machine. The shift starts from a 64-bit 1 because a 32-bit int can't be shifted by 40.
    WorkflowExecutor m_executor{[](const fs::path&) { return std::optional<std::int64_t>(std::int64_t{1} << 40); },
        OutputTransaction::defaultWriteFunction()};
};

// Page selection: split, extract, remove and reorder, by the page texts of what they write.
struct PagesCase
{
    std::string name;
    WorkflowID id;
    PDFOptions options;
    // One list of page texts per output; empty when the run fails.
    std::vector<std::vector<int>> pages;
    std::optional<Code> error;
    std::string summary;

    friend void PrintTo(const PagesCase& row, std::ostream* out) { *out << row.name; }
};

// WithParamInterface adds only the parameter. TestWithParam would bring in testing::Test a second
// time, beside the one PDFTasksTest already has.
class PageSelection : public PDFTasksTest, public testing::WithParamInterface<PagesCase>
{
};

TEST_P(PageSelection, writesThePagesAskedFor)
{
    const PagesCase& row = GetParam();
    if (row.error) {
        // unlessThrows returns an empty string when the expected error was thrown, so a comparison
        // with "" fails on any other outcome and prints what it returned.
        EXPECT_EQ(
            QuilletTest::unlessThrows(*row.error, [&] { run(row.id, row.options, Tasks::numberedPages(10)); }), "");
        EXPECT_TRUE(entries(m_destination).empty());
        return;
    }
    const JobResult result = run(row.id, row.options, Tasks::numberedPages(10));
    EXPECT_EQ(result.summary, row.summary);
    // Must stop on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(result.outputs.size(), row.pages.size());
    for (std::size_t i = 0; i < row.pages.size(); ++i) {
        std::vector<std::string> expected;
        for (int page : row.pages[i])
            expected.push_back("Page " + std::to_string(page));
        EXPECT_EQ(pageTexts(QuilletTest::readBytes(result.outputs[i])), expected) << i;
    }
}

const std::string saved9 = "Saved 9 verified PDF pages. Originals preserved.";

INSTANTIATE_TEST_SUITE_P(PDFTasks,
    PageSelection,
    testing::Values(
        PagesCase{"splitTenByFour", WorkflowID::splitPDF, {O::Split{4}}, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10}},
            std::nullopt, "Split 10 pages into 3 PDFs. Originals preserved."},
        PagesCase{"splitTenByTen", WorkflowID::splitPDF, {O::Split{10}}, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
            std::nullopt, "Split 10 pages into 1 PDF. Originals preserved."},
        PagesCase{"extractThreeThenOne", WorkflowID::extractPDFPages, {O::Extract{{3, 1}}}, {{3, 1}}, std::nullopt,
            "Saved 2 verified PDF pages. Originals preserved."},
        PagesCase{
            "extractPageEleven", WorkflowID::extractPDFPages, {O::Extract{{1, 11}}}, {}, Code::invalidOptions, ""},
        PagesCase{"removeOne", WorkflowID::removePDFPages, {O::Remove{{4}}}, {{1, 2, 3, 5, 6, 7, 8, 9, 10}},
            std::nullopt, saved9},
        PagesCase{"removeAll", WorkflowID::removePDFPages, {O::Remove{{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}}}, {},
            Code::invalidOptions, ""},
        PagesCase{"removePageEleven", WorkflowID::removePDFPages, {O::Remove{{11}}}, {}, Code::invalidOptions, ""},
        PagesCase{"reorderReversed", WorkflowID::reorderPDFPages, {O::Reorder{{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}}},
            {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}}, std::nullopt, "Saved 10 verified PDF pages. Originals preserved."},
        PagesCase{"reorderMissingAPage", WorkflowID::reorderPDFPages, {O::Reorder{{2, 1, 3, 4, 5, 6, 7, 8, 9}}}, {},
            Code::invalidOptions, ""}),
    [](const testing::TestParamInfo<PagesCase>& info) { return info.param.name; });

TEST_F(PDFTasksTest, splitReportsEachGroup)
{
    std::vector<JobProgress> reports;
    run(WorkflowID::splitPDF, {O::Split{4}}, Tasks::numberedPages(10),
        [&](const JobProgress& progress) { reports.push_back(progress); });
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports[1], (JobProgress{0.36, "Saved 1 page group"}));
    EXPECT_EQ(reports[3], (JobProgress{0.9, "Saved 3 page groups"}));
}

// A photo shared by every page is copied into every part: a split that would pass the write budget
// is refused before anything is written, one within it goes ahead.
TEST_F(PDFTasksTest, splitPastTheWriteBudgetIsRefusedBeforeWriting)
{
    const Bytes input = Tasks::sharedPhotoPDF(6, 400, 300);
    PDFProcessor::PDFDocument document = PDFProcessor::read(Bytes(input));
    const auto budget = static_cast<std::int64_t>(input.size()) * 5;
    const JobRequest job = request(WorkflowID::splitPDF, {file("input.pdf", input)});
    std::int64_t written = 0;
    const auto counting = [&](int fd, const std::byte* bytes, std::int64_t count) {
        written += count;
        return OutputTransaction::defaultWriteFunction()(fd, bytes, count);
    };
    const auto split = [&](std::int64_t pagesPerFile) {
        OutputTransaction transaction(m_destination, UUID::random().uppercaseString(), counting);
        const PDFTasks::Run context{job, transaction, {}, {}};
        return PDFTasks::split(document, pagesPerFile, context, budget);
    };
    EXPECT_QUILLET_ERROR(workloadTooLarge, split(1));
    EXPECT_EQ(written, 0);
    EXPECT_EQ(split(3), "Split 6 pages into 2 PDFs. Originals preserved.");
    EXPECT_GT(written, 0);
}

TEST_F(PDFTasksTest, copiedPagesKeepTheirFormFields)
{
    const JobResult result = run(WorkflowID::extractPDFPages, {O::Extract{{1}}}, Tasks::fillableForm());
    // A PDF keeps its list of form fields with the document and not with a page, so copying the
    // page alone would leave the widgets without a form. The address field checks that both of its
    // widgets came along.
    PDFProcessor::PDFDocument copy = PDFProcessor::open(only(result));
    const auto fields = PDFProcessor::editableFields(copy.qpdf());
    EXPECT_EQ(fields.count("name"), 1u);
    EXPECT_EQ(fields.at("address").size(), 2u);
}

// A field whose widgets are its kids, filled or copied with its pages: one field, its value on the
// field itself, and every widget showing it.
struct SharedFieldCase
{
    std::string name;
    bool acrossPages;
    WorkflowID id;
    PDFOptions options;
    std::string output;

    friend void PrintTo(const SharedFieldCase& row, std::ostream* out) { *out << row.name; }
};

class SharedField : public PDFTasksTest, public testing::WithParamInterface<SharedFieldCase>
{
};

// The form fields of `bytes` by fully qualified name, with how many widgets each has.
std::map<std::string, std::size_t> formFields(const Bytes& bytes)
{
    PDFProcessor::PDFDocument document = PDFProcessor::open(bytes);
    QPDFAcroFormDocumentHelper form(document.qpdf());
    std::map<std::string, std::size_t> fields;
    // qpdf lists each widget kid as a field of its own, named after its parent.
    for (QPDFFormFieldObjectHelper& field : form.getFormFields())
        fields[field.getFullyQualifiedName()] += form.getAnnotationsForField(field).size();
    return fields;
}

TEST_P(SharedField, staysOneFieldWithBothWidgets)
{
    const SharedFieldCase& row = GetParam();
    const JobResult result = run(row.id, row.options, Tasks::sharedFieldForm(row.acrossPages));
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_EQ(result.outputs[0].filename(), row.output);
    const Bytes output = only(result);
    EXPECT_EQ(formFields(output), (std::map<std::string, std::size_t>{{"Dup", 2}}));
    if (row.id != WorkflowID::fillPDFForms)
        return;

    // The value belongs to the field, which viewers and form data read; its widgets only show it.
    PDFProcessor::PDFDocument document = PDFProcessor::read(Bytes(output));
    QPDFObjectHandle fields = document.qpdf().getRoot().getKey("/AcroForm").getKey("/Fields");
    ASSERT_EQ(fields.getArrayNItems(), 1);
    QPDFObjectHandle field = fields.getArrayItem(0);
    EXPECT_EQ(field.getKey("/V").getUTF8Value(), "Ana Ruiz");
    for (QPDFObjectHandle widget : field.getKey("/Kids").aitems())
        EXPECT_FALSE(widget.hasKey("/V"));
    // Both widgets draw the value: 600 and 400 points up, on one page or on one page each.
    for (int i = 0; i < 2; ++i) {
        const ImageProcessor::Image image = PDFProcessor::render(document, row.acrossPages ? i : 0, 72, 10'000);
        EXPECT_GT(darkPixels(image, 50, 792 - (600 - 200 * i) - 24, 250, 24), 50) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(PDFTasks,
    SharedField,
    testing::Values(SharedFieldCase{"fillOnOnePage", false, WorkflowID::fillPDFForms, {O::Fill{{{"Dup", "Ana Ruiz"}}}},
                        "Completed form.pdf"},
        SharedFieldCase{
            "fillAcrossPages", true, WorkflowID::fillPDFForms, {O::Fill{{{"Dup", "Ana Ruiz"}}}}, "Completed form.pdf"},
        SharedFieldCase{"extractOnePage", false, WorkflowID::extractPDFPages, {O::Extract{{1}}}, "Extracted.pdf"},
        SharedFieldCase{"extractBothPages", true, WorkflowID::extractPDFPages, {O::Extract{{2, 1}}}, "Extracted.pdf"},
        SharedFieldCase{"splitTogether", true, WorkflowID::splitPDF, {O::Split{2}}, "Part-001.pdf"},
        SharedFieldCase{"reorder", true, WorkflowID::reorderPDFPages, {O::Reorder{{2, 1}}}, "Edited.pdf"}),
    [](const testing::TestParamInfo<SharedFieldCase>& info) { return info.param.name; });

std::vector<int> rotations(const Bytes& bytes)
{
    PDFProcessor::PDFDocument document = PDFProcessor::open(bytes);
    std::vector<int> degrees;
    for (const QPDFObjectHandle& page : document.qpdf().getAllPages())
        degrees.push_back(PDFProcessor::rotation(page));
    return degrees;
}

TEST_F(PDFTasksTest, rotationAddsToThePagesOwn)
{
    // Turns are added modulo 360: 180 + 270 = 450 becomes 90, and 90 + 270 = 360 becomes 0. A page
    // that isn't named keeps its own turn. Both runs start from this input, so the second doesn't
    // see the first one's result.
    const Bytes input = Tasks::textPDF({{"a", 180}, {"b", 90}, {"c", 0}});
    EXPECT_EQ(rotations(only(run(WorkflowID::rotatePDFPages, {O::Rotate{{1, 2}, 270}}, input))),
        (std::vector<int>{90, 0, 0}));
    EXPECT_EQ(
        rotations(only(run(WorkflowID::rotatePDFPages, {O::Rotate{{3}, 90}}, input))), (std::vector<int>{180, 90, 90}));
}

std::array<double, 4> cropBox(const Bytes& bytes, std::size_t page)
{
    PDFProcessor::PDFDocument document = PDFProcessor::open(bytes);
    // The page index counts from zero, and at throws if there is no such page.
    const PDFProcessor::PageArea area = PDFProcessor::visibleArea(document.qpdf().getAllPages().at(page));
    return {area.left, area.bottom, area.right, area.top};
}

TEST_F(PDFTasksTest, cropInsetsTheVisibleBoxOnEverySide)
{
    // This crop box sticks out 100 points on the left and 8 at the top. Cut to the media box it is
    // 412 × 792, and 10 % off each side leaves 41.2 to 370.8 and 79.2 to 712.8. An inset of the
    // uncut 512 points would put the left edge at -48.8.
    QuilletTest::PDFFixtures::Page overhanging{612, 792, 0, std::array{-100.0, 0.0, 412.0, 800.0}};
    const Bytes input = QuilletTest::PDFFixtures::pdf({QuilletTest::PDFFixtures::Page{}, overhanging});
    const Bytes output = only(run(WorkflowID::cropPDF, {O::Crop{10}}, input));
    const auto near = [](std::array<double, 4> a, std::array<double, 4> b) {
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(a[i], b[i], 1e-4) << i;
    };
    near(cropBox(output, 0), {61.2, 79.2, 550.8, 712.8});
    // The crop box reaching past the media box is cut to it first.
    near(cropBox(output, 1), {41.2, 79.2, 370.8, 712.8});
}

// The free-text annotation each page gained: its box and its contents.
struct StampSeen
{
    std::array<double, 4> rectangle;
    std::string contents;
};

std::vector<StampSeen> stamps(const Bytes& bytes)
{
    // Numbers and text are copied out of the annotations, because their handles are of no use once
    // the document goes at the end of this function. Results come in page order.
    PDFProcessor::PDFDocument document = PDFProcessor::open(bytes);
    std::vector<StampSeen> seen;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(document.qpdf()).getAllPages()) {
        for (QPDFAnnotationObjectHelper& annotation : page.getAnnotations("/FreeText")) {
            const QPDFObjectHandle::Rectangle r = annotation.getRect();
            seen.push_back(
                {{r.llx, r.lly, r.urx, r.ury}, annotation.getObjectHandle().getKey("/Contents").getUTF8Value()});
        }
    }
    return seen;
}

struct WatermarkCase
{
    std::string name;
    double pageWidth;
    std::string text;
    double size;

    friend void PrintTo(const WatermarkCase& row, std::ostream* out) { *out << row.name; }
};

class WatermarkSize : public PDFTasksTest, public testing::WithParamInterface<WatermarkCase>
{
};

TEST_P(WatermarkSize, followsThePageWidthAndTheTextLength)
{
    const WatermarkCase& row = GetParam();
    const Bytes input = Tasks::textPDF({{"x", 0, row.pageWidth, 500}});
    const std::vector<StampSeen> seen = stamps(only(run(WorkflowID::watermarkPDF, {O::Watermark{row.text}}, input)));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].contents, row.text);
    EXPECT_NEAR(seen[0].rectangle[0], 0.08 * row.pageWidth, 1e-3);
    EXPECT_NEAR(seen[0].rectangle[2], 0.92 * row.pageWidth, 1e-3);
    EXPECT_NEAR(seen[0].rectangle[1], 0.46 * 500, 1e-3);
    // The font size isn't read from the annotation but follows from the box, which is 1.7 times as
    // high: 54.4 points for size 32, 42.5 for size 25.
    EXPECT_NEAR(seen[0].rectangle[3] - seen[0].rectangle[1], 1.7 * row.size, 1e-3);
}

// The rows agree with a size of page width ÷ character count, capped at 32. On letter paper 612 ÷
// 12 = 51 is cut to 32; at 300 points wide the same word gets 25, and three characters would get
// 100 but stay at 32. The Spanish text counts 14: four up to the first space, the flag, and nine
// after it.
INSTANTIATE_TEST_SUITE_P(PDFTasks,
    WatermarkSize,
    testing::Values(WatermarkCase{"twelveCharactersOnLetter", 612, "CONFIDENTIAL", 32},
        WatermarkCase{"twelveCharactersOnNarrowPage", 300, "CONFIDENTIAL", 25},
        WatermarkCase{"threeCharactersOnNarrowPage", 300, "TOP", 32},
        // Counted as the reader sees characters: the flag is one.
        WatermarkCase{"spanishWithEmoji", 300, "Año 🇪🇸 borrador", 300.0 / 14}),
    [](const testing::TestParamInfo<WatermarkCase>& info) { return info.param.name; });

TEST_F(PDFTasksTest, pageNumbersSitAtTheBottomTheReaderSees)
{
    // For each turn the bottom as shown is a different side of the unturned page, so a stamp
    // placed without regard to the turn would miss on three of the four pages.
    const Bytes input = Tasks::textPDF({{"upright"}, {"turned", 90}, {"upside down", 180}, {"turned back", 270}});
    const JobResult result = run(WorkflowID::numberPDF, {O::Number{7}}, input);
    EXPECT_EQ(result.summary, "Saved 4 verified PDF pages. Originals preserved.");
    const Bytes output = only(result);
    std::vector<std::string> contents;
    for (const StampSeen& stamp : stamps(output))
        contents.push_back(stamp.contents);
    EXPECT_EQ(contents, (std::vector<std::string>{"7", "8", "9", "10"}));

    PDFProcessor::PDFDocument document = PDFProcessor::read(Bytes(output));
    for (std::int64_t page = 0; page < 4; ++page) {
        const ImageProcessor::Image image = PDFProcessor::render(document, page, 72, 10'000);
        // Taken from the bitmap and not from the page, since a quarter turn swaps the sides.
        const int width = static_cast<int>(image.width());
        const int height = static_cast<int>(image.height());
        // The number is centred 12 to 32 points above the bottom edge as shown; nothing is at the top.
        EXPECT_GT(darkPixels(image, width / 2 - 20, height - 32, 40, 20), 5) << page;
        EXPECT_EQ(darkPixels(image, width / 2 - 20, 0, 40, 20), 0) << page;
    }
}

TEST_F(PDFTasksTest, watermarkTextIsDrawnWhateverItsScript)
{
    // The page itself has no text, so the dark pixels counted below can only come from the
    // watermark.
    const Bytes output = only(run(WorkflowID::watermarkPDF, {O::Watermark{"Pingüino año"}}, Tasks::textPDF({{""}})));
    PDFProcessor::PDFDocument document = PDFProcessor::read(Bytes(output));
    const ImageProcessor::Image image = PDFProcessor::render(document, 0, 72, 10'000);
    // The stamp's box starts at 46 % of the height from the bottom and is 1.7 × 32 points tall.
    EXPECT_GT(darkPixels(image, 49, 792 - 364 - 54, 514, 54), 50);
}

TEST_F(PDFTasksTest, compressShrinksPhotosForTheScreen)
{
    // The photos have more pixels than the page width needs at 150 per inch, so there is something
    // to scale down. The ratio is kept: 1275 × 1200 ÷ 1600 = 956.25, which becomes 956.
    const Bytes input = Tasks::photoPDF(2, 1600, 1200);
    const JobResult result = run(WorkflowID::compressPDF, {O::Compress{}}, input);
    const Bytes output = only(result);
    EXPECT_LT(output.size(), input.size() / 2);
    EXPECT_EQ(result.summary,
        "Reduced " + std::to_string(input.size()) + " bytes to " + std::to_string(output.size())
            + " bytes. Images may have lower quality. Originals preserved.");
    EXPECT_EQ(names(result), std::vector<std::string>{"Optimized.pdf"});
    PDFProcessor::PDFDocument document = PDFProcessor::open(output);
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(document.qpdf()).getAllPages()) {
        for (auto& [name, image] : page.getImages()) {
            // 612 points at 150 pixels per inch.
            EXPECT_EQ(image.getDict().getKey("/Width").getIntValue(), 1275);
            EXPECT_EQ(image.getDict().getKey("/Height").getIntValue(), 956);
        }
    }
}

TEST_F(PDFTasksTest, compressThatDoesNotShrinkCopiesTheInput)
{
    const Bytes input = Tasks::compactPDF();
    const JobResult result = run(WorkflowID::compressPDF, {O::Compress{}}, input);
    // Byte for byte the input: when recompressing gains nothing, the task saves the original bytes
    // and not a rewritten file, and says so in the summary instead of failing.
    EXPECT_EQ(only(result), input);
    EXPECT_EQ(result.summary,
        "No smaller result was available. Saved an unchanged copy (" + std::to_string(input.size()) + " bytes).");
}

// Compression reads its input where it lies until its output is written: a change to the input
// before then, seen by a read or by the check after the last one, refuses the job.
struct InputChangeCase
{
    std::string name;
    std::function<Bytes()> input;
    std::function<void(const fs::path&)> change;

    friend void PrintTo(const InputChangeCase& row, std::ostream* out) { *out << row.name; }
};

class CompressInputChange : public PDFTasksTest, public testing::WithParamInterface<InputChangeCase>
{
};

TEST_P(CompressInputChange, isRefusedAsChanged)
{
    const InputChangeCase& row = GetParam();
    const JobRequest job = request(WorkflowID::compressPDF, {file("input.pdf", row.input())});
    bool changed = false;
    const auto changingWrite = [&](int fd, const std::byte* bytes, std::int64_t count) -> std::int64_t {
        if (!std::exchange(changed, true))
            row.change(job.inputs.front());
        return ::write(fd, bytes, static_cast<std::size_t>(count));
    };
    OutputTransaction transaction(m_destination, job.id.uppercaseString(), changingWrite);
    EXPECT_QUILLET_ERROR(inputChanged, PDFProcessor::run(job, {O::Compress{}}, transaction, {}, {}));
    EXPECT_TRUE(changed);
}

const auto appended = [](const fs::path& file) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << "\n% more\n";
};
const auto truncated = [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); };
const auto touched = [](const fs::path& file) {
    const timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
};

INSTANTIATE_TEST_SUITE_P(PDFTasks,
    CompressInputChange,
    testing::Values(InputChangeCase{"reducedThenAppended", [] { return Tasks::photoPDF(1, 1600, 1200); }, appended},
        InputChangeCase{"reducedThenTouched", [] { return Tasks::photoPDF(1, 1600, 1200); }, touched},
        // The unchanged copy reads the input as it writes it.
        InputChangeCase{"copiedWhileTruncated", [] { return Tasks::compactPDF(); }, truncated},
        InputChangeCase{"copiedWhileAppended", [] { return Tasks::compactPDF(); }, appended}),
    [](const testing::TestParamInfo<InputChangeCase>& info) { return info.param.name; });

// Scans stored in ways a viewer decodes but a plain re-encoder might skip: each shrinks and looks the same.
class StoredScan : public PDFTasksTest, public testing::WithParamInterface<Tasks::StoredImage>
{
};

// The mean colour of the middle of each quadrant of page 1.
std::array<std::array<double, 3>, 4> quadrantMeans(const Bytes& bytes)
{
    PDFProcessor::PDFDocument document = PDFProcessor::read(Bytes(bytes));
    const vips::VImage pixels = PDFProcessor::render(document, 0, 72, 10'000).pixels();
    std::array<std::array<double, 3>, 4> means{};
    const int width = pixels.width() / 2;
    const int height = pixels.height() / 2;
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        const vips::VImage area = pixels.extract_area(
            (quadrant % 2) * width + width / 4, (quadrant / 2) * height + height / 4, width / 2, height / 2);
        for (int band = 0; band < 3; ++band)
            means[static_cast<std::size_t>(quadrant)][static_cast<std::size_t>(band)] = area[band].avg();
    }
    return means;
}

TEST_P(StoredScan, isReencodedSmallerWithItsColoursKept)
{
    const Bytes input = Tasks::storedImagePDF(GetParam());
    const Bytes output = only(run(WorkflowID::compressPDF, {O::Compress{}}, input));
    EXPECT_LT(output.size(), input.size() / 2);
    const auto before = quadrantMeans(input);
    const auto after = quadrantMeans(output);
    const auto colours = Tasks::quadrantColours(GetParam());
    for (std::size_t quadrant = 0; quadrant < 4; ++quadrant) {
        for (std::size_t band = 0; band < 3; ++band) {
            EXPECT_NEAR(before[quadrant][band], colours[quadrant][band], 6) << quadrant << " " << band;
            EXPECT_NEAR(after[quadrant][band], before[quadrant][band], 6) << quadrant << " " << band;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PDFTasks,
    StoredScan,
    testing::Values(Tasks::StoredImage::sixteenBitRGB,
        Tasks::StoredImage::ascii85ThenFlate,
        Tasks::StoredImage::invertedGray),
    [](const testing::TestParamInfo<Tasks::StoredImage>& info) {
        switch (info.param) {
        case Tasks::StoredImage::sixteenBitRGB:
            return std::string("sixteenBitRGB");
        case Tasks::StoredImage::ascii85ThenFlate:
            return std::string("ascii85ThenFlate");
        case Tasks::StoredImage::invertedGray:
            return std::string("invertedGray");
        }
        return std::string();
    });

TEST_F(PDFTasksTest, extractTextKeepsEveryPageBlock)
{
    const JobResult result
        = run(WorkflowID::extractPDFText, {O::ExtractText{}}, Tasks::textPDF({{""}, {"Hello there"}}));
    EXPECT_EQ(result.summary, "Extracted existing text from 2 pages. Scanned pages may be empty; use OCR for those.");
    EXPECT_EQ(names(result), std::vector<std::string>{"Extracted text.txt"});
    // A page without text still gets its heading, so the numbers in the file stay those of the
    // document. rfind from position 0 tests only the beginning, which leaves open how the text
    // ends.
    EXPECT_EQ(QuilletTest::readFile(result.outputs[0]).rfind("--- Page 1 ---\n\n\n--- Page 2 ---\nHello there", 0), 0u);
}

TEST_F(PDFTasksTest, extractTextKeepsPageOrderAcrossManyPages)
{
    // More pages than reading threads, some without text, so the pages are read out of order.
    std::vector<Tasks::TextPage> pages;
    std::string expected;
    for (int page = 1; page <= 13; ++page) {
        const std::string text = page % 5 == 0 ? "" : "Words of page " + std::to_string(page);
        pages.push_back({text});
        expected += (page > 1 ? "\n\n--- Page " : "--- Page ") + std::to_string(page) + " ---\n" + text;
    }
    const JobResult result = run(WorkflowID::extractPDFText, {O::ExtractText{}}, Tasks::textPDF(pages));
    EXPECT_EQ(QuilletTest::readFile(result.outputs[0]), expected);
}

TEST_F(PDFTasksTest, extractTextOfAScanIsRefused)
{
    // A document with no text at all fails, while the blank page in the test above is accepted
    // because another page has text.
    EXPECT_QUILLET_ERROR(
        noSelectableText, run(WorkflowID::extractPDFText, {O::ExtractText{}}, Tasks::photoPDF(1, 60, 80)));
    EXPECT_TRUE(entries(m_destination).empty());
}

// The protected copy opens with the password only, in qpdf and in poppler.
void expectOpensOnlyWith(const Bytes& bytes, const std::string& password, int pages)
{
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    QPDF withPassword;
    // qpdf reads the buffer in place, so bytes has to outlive these objects. Each attempt uses a
    // fresh QPDF, so the one with the password can't help the one without.
    withPassword.processMemoryFile("p.pdf", data, bytes.size(), password.c_str());
    EXPECT_TRUE(withPassword.isEncrypted());
    EXPECT_EQ(withPassword.getAllPages().size(), static_cast<std::size_t>(pages));
    QPDF without;
    EXPECT_THROW(without.processMemoryFile("p.pdf", data, bytes.size(), ""), QPDFExc);
    std::unique_ptr<poppler::document> locked(
        poppler::document::load_from_raw_data(data, static_cast<int>(bytes.size())));
    // Poppler may refuse the file outright or return a locked document; both mean that it didn't
    // open.
    EXPECT_TRUE(!locked || locked->is_locked());
    std::unique_ptr<poppler::document> opened(
        poppler::document::load_from_raw_data(data, static_cast<int>(bytes.size()), password, password));
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->is_locked());
    EXPECT_EQ(opened->pages(), pages);
}

class Protect : public PDFTasksTest, public testing::WithParamInterface<std::string>
{
};

TEST_P(Protect, opensWithThePasswordOnly)
{
    // Checking that the output refuses to open without the password prints nothing: the program writes no log.
    testing::internal::CaptureStderr();
    const auto [summary, folder] = runProcessor({O::Protect{GetParam()}}, Tasks::numberedPages(3));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(summary, "Protected 3 pages with an opening password. Quillet does not retain the password.");
    expectOpensOnlyWith(QuilletTest::readBytes(folder / "Protected.pdf"), GetParam(), 3);
}

// The last two passwords go beyond ASCII, so they also test that the encryption and both readers
// agree on the encoding. GoogleTest allows only letters, digits and underscores in test names, so
// the rows are named by index.
INSTANTIATE_TEST_SUITE_P(PDFTasks,
    Protect,
    testing::Values("plain ascii 1", "contraseña", "密码"),
    [](const testing::TestParamInfo<std::string>& info) { return "password" + std::to_string(info.index); });

struct FillCase
{
    std::string name;
    std::map<std::string, std::string> fields;
    std::optional<Code> error;

    friend void PrintTo(const FillCase& row, std::ostream* out) { *out << row.name; }
};

class Fill : public PDFTasksTest, public testing::WithParamInterface<FillCase>
{
};

TEST_P(Fill, fillsEditableTextFieldsOnly)
{
    const FillCase& row = GetParam();
    if (row.error) {
        EXPECT_EQ(QuilletTest::unlessThrows(
                      *row.error, [&] { run(WorkflowID::fillPDFForms, {O::Fill{row.fields}}, Tasks::fillableForm()); }),
            "");
        EXPECT_TRUE(entries(m_destination).empty());
        return;
    }
    const JobResult result = run(WorkflowID::fillPDFForms, {O::Fill{row.fields}}, Tasks::fillableForm());
    EXPECT_EQ(result.summary,
        row.fields.size() == 1
            ? "Filled 1 text field. Review the saved form before sharing."
            : "Filled " + std::to_string(row.fields.size()) + " text fields. Review the saved form before sharing.");
    EXPECT_EQ(names(result), std::vector<std::string>{"Completed form.pdf"});
    PDFProcessor::PDFDocument filled = PDFProcessor::open(only(result));
    const auto fields = PDFProcessor::editableFields(filled.qpdf());
    for (const auto& [name, value] : row.fields) {
        for (PDFProcessor::FormWidget widget : fields.at(name))
            EXPECT_EQ(widget.field.getValueAsString(), value) << name;
    }
}

// The limits are four for code and three for short, counted in UTF-16 units and not in bytes:
// "año" is four bytes of UTF-8 but three units, so it fits.
INSTANTIATE_TEST_SUITE_P(PDFTasks,
    Fill,
    testing::Values(FillCase{"plainText", {{"name", "Ada Lovelace"}}, std::nullopt},
        FillCase{"twoWidgets", {{"address", "Calle Mayor 1"}}, std::nullopt},
        FillCase{"exactlyTheMaximumLength", {{"code", "abcd"}, {"short", "año"}}, std::nullopt},
        FillCase{"oneOverTheMaximumLength", {{"code", "abcde"}}, Code::invalidOptions},
        // Two characters, four UTF-16 units.
        FillCase{"surrogatesCountTwice", {{"short", "😀😀"}}, Code::invalidOptions},
        FillCase{"checkBox", {{"agree", "Yes"}}, Code::invalidOptions},
        FillCase{"readOnly", {{"locked", "x"}}, Code::invalidOptions},
        FillCase{"passwordField", {{"secret", "x"}}, Code::invalidOptions},
        FillCase{"noSuchField", {{"nobody", "x"}}, Code::invalidOptions}),
    [](const testing::TestParamInfo<FillCase>& info) { return info.param.name; });

TEST_F(PDFTasksTest, aSpanishValueIsDrawnInBothWidgets)
{
    // A stored value doesn't prove that anything is drawn, so this test looks at pixels. Each
    // widget has an appearance of its own, and filling must renew both.
    const Bytes output = only(
        run(WorkflowID::fillPDFForms, {O::Fill{{{"address", "Señora Muñoz, año 2026"}}}}, Tasks::fillableForm()));
    PDFProcessor::PDFDocument document = PDFProcessor::read(Bytes(output));
    const ImageProcessor::Image image = PDFProcessor::render(document, 0, 72, 10'000);
    // The two widgets of "address" (see the fixture), in pixels from the top.
    for (const int bottom : {792 - 460, 792 - 260})
        EXPECT_GT(darkPixels(image, 50, bottom - 24, 250, 24), 50) << bottom;
}

// Damaged, hostile and refused inputs, through the whole job: each gives its error and nothing is published.
struct HostileCase
{
    std::string name;
    std::function<Bytes()> make;
    Code error;
    WorkflowID task = WorkflowID::splitPDF;

    friend void PrintTo(const HostileCase& row, std::ostream* out) { *out << row.name; }
};

class HostileInput : public PDFTasksTest, public testing::WithParamInterface<HostileCase>
{
};

TEST_P(HostileInput, isRefusedWithNothingPublished)
{
    const fs::path workspace = m_folder.path() / "workspace";
    const DurableExecutor executor(workspace, m_executor);
    const JobRequest job = request(GetParam().task, {file("input.pdf", GetParam().make())});
    EXPECT_EQ(QuilletTest::unlessThrows(GetParam().error, [&] { executor.run(job, nullptr, {}); }), "");
    EXPECT_TRUE(entries(m_destination).empty());
    EXPECT_TRUE(entries(workspace).empty());
}

INSTANTIATE_TEST_SUITE_P(PDFTasks,
    HostileInput,
    testing::Values(HostileCase{"truncated",
                        [] {
                            Bytes bytes = Tasks::numberedPages(3);
                            bytes.resize(bytes.size() / 3);
                            return bytes;
                        },
                        Code::invalidPDF},
        HostileCase{
            "brokenCrossReferenceAndTruncated", [] { return Tasks::brokenCrossReference(true); }, Code::invalidPDF},
        HostileCase{"encrypted",
            [] { return QuilletTest::PDFFixtures::pdf({{}}, QuilletTest::PDFFixtures::Encryption::userPassword); },
            Code::encryptedPDF},
        HostileCase{
            "textFile", [] { return QuilletTest::bytesOf("Dear reader,\nthis is not a PDF.\n"); }, Code::invalidPDF},
        HostileCase{"empty", [] { return Bytes{}; }, Code::invalidPDF},
        HostileCase{
            "twoHundredAndOnePages", [] { return QuilletTest::PDFFixtures::letterPages(201); }, Code::workloadTooLarge},
        HostileCase{"oversizeMediaBox",
            [] {
                return QuilletTest::PDFFixtures::pdf({{14'401, 792}});
            },
            Code::invalidPDF},
        // The renderer left a 40,000-pixel image out and published a blank page.
        HostileCase{"hugeImageToImages", [] { return QuilletTest::PDFFixtures::imagePages(1, 40'000, 40'000); },
            Code::workloadTooLarge, WorkflowID::pdfToImages},
        HostileCase{"hugeImageRecognized", [] { return QuilletTest::PDFFixtures::imagePages(1, 40'000, 40'000); },
            Code::workloadTooLarge, WorkflowID::ocrPDF},
        // Every render worker decoded its own copy of the shared image.
        HostileCase{"sharedHugeImageOnEightPagesToImages",
            [] { return QuilletTest::PDFFixtures::imagePages(8, 20'000, 20'000); }, Code::workloadTooLarge,
            WorkflowID::pdfToImages},
        // 2^30 draws of the innermost form: hours of rendering or text reading.
        HostileCase{"nestedFormsToImages", [] { return QuilletTest::PDFFixtures::nestedForms(30, 2); },
            Code::workloadTooLarge, WorkflowID::pdfToImages},
        HostileCase{"nestedFormsRecognized", [] { return QuilletTest::PDFFixtures::nestedForms(30, 2); },
            Code::workloadTooLarge, WorkflowID::ocrPDF},
        HostileCase{"nestedFormsExtractText", [] { return QuilletTest::PDFFixtures::nestedForms(30, 2); },
            Code::workloadTooLarge, WorkflowID::extractPDFText}),
    [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// Refused before any page is rendered: four render workers each decoding the shared 20,000 × 20,000
// image took 6.2 GB, and under an address-space limit the process aborted, leaving its folders behind.
TEST_F(PDFTasksTest, aHugeSharedImageIsRefusedWithinAFewHundredMegabytes)
{
    const fs::path workspace = m_folder.path() / "workspace";
    const JobRequest job = request(
        WorkflowID::pdfToImages, {file("input.pdf", QuilletTest::PDFFixtures::imagePages(8, 20'000, 20'000))});
    QUILLET_EXPECT_CHILD(QuilletTest::runWithMemoryLimit(1'000'000'000, [&] {
        const DurableExecutor executor(workspace, m_executor);
        return QuilletTest::unlessThrows(Code::workloadTooLarge, [&] { executor.run(job, nullptr, {}); });
    }));
    EXPECT_TRUE(entries(m_destination).empty());
    EXPECT_TRUE(entries(workspace).empty());
}

// At most four page renderers, fewer when the copies of the input or the images they hold at once
// would pass their budgets, and never none.
TEST(PDFWorkers, workerCountFollowsTheBudgets)
{
    using PDFTasks::workerCount;
    EXPECT_EQ(workerCount(8, 10, 1'000, 0), 4);
    EXPECT_EQ(workerCount(2, 10, 1'000, 0), 2);
    EXPECT_EQ(workerCount(8, 3, 1'000, 0), 3);
    EXPECT_EQ(workerCount(8, 10, 100'000'000, 0), 3);
    EXPECT_EQ(workerCount(8, 10, 1'000, PDFProcessor::maximumRenderingImageBytes / 4), 4);
    EXPECT_EQ(workerCount(8, 10, 1'000, PDFProcessor::maximumRenderingImageBytes / 4 + 1), 3);
    EXPECT_EQ(workerCount(8, 10, 1'000, PDFProcessor::maximumPageImageBytes), 2);
    EXPECT_EQ(workerCount(8, 10, 1'000, PDFProcessor::maximumRenderingImageBytes + 1), 1);
}

// A caller whose outputs are large asks for fewer workers than the budgets allow, and still gets one.
TEST(PDFWorkers, produceInOrderKeepsToTheCallersCap)
{
    PDFProcessor::PDFDocument document = PDFProcessor::read(Tasks::numberedPages(12));
    for (const std::int64_t cap : {std::int64_t{0}, std::int64_t{1}, std::int64_t{2}}) {
        SCOPED_TRACE(cap);
        std::mutex mutex;
        std::int64_t busy = 0;
        std::int64_t most = 0;
        std::vector<std::int64_t> taken;
        PDFTasks::produceInOrder(
            document, 12, 0, {},
            [&](PDFProcessor::PDFDocument&, std::int64_t index) {
                {
                    std::lock_guard lock(mutex);
                    most = std::max(most, ++busy);
                }
                volatile std::int64_t spin = 0;
                for (std::int64_t i = 0; i < 500'000; ++i)
                    spin = spin + 1;
                std::lock_guard lock(mutex);
                --busy;
                return std::vector<std::byte>(1, static_cast<std::byte>(index));
            },
            [&](std::int64_t index, const std::vector<std::byte>& output) {
                EXPECT_EQ(output.at(0), static_cast<std::byte>(index));
                taken.push_back(index);
            },
            cap);
        EXPECT_LE(most, std::max<std::int64_t>(1, cap));
        EXPECT_EQ(taken.size(), 12u);
    }
}

// A cross-reference table that is wrong but whose objects are all there is rebuilt, as every viewer does.
TEST_F(PDFTasksTest, aRepairableCrossReferenceTableIsRepaired)
{
    // Asks for the third page, so the rebuilt table must lead to the right object and not merely
    // let the file open.
    const JobResult result = run(WorkflowID::extractPDFPages, {O::Extract{{3}}}, Tasks::brokenCrossReference(false));
    EXPECT_EQ(pageTexts(only(result)), std::vector<std::string>{"Page 3"});
}

TEST_F(PDFTasksTest, pageImagesAreWrittenInOrderAndAFailingPageStopsTheRun)
{
    const JobResult result = run(WorkflowID::pdfToImages, {O::ToImages{72}}, Tasks::numberedPages(9));
    EXPECT_EQ(names(result).size(), 9u);
    EXPECT_EQ(names(result).front(), "Page-001.png");
    EXPECT_EQ(names(result).back(), "Page-009.png");
    for (const fs::path& output : result.outputs) {
        const ImageProcessor::ImageSource source = ImageProcessor::source(QuilletTest::readBytes(output));
        EXPECT_EQ(source.type, ImageProcessor::SourceType::png);
        EXPECT_EQ(source.width, 612);
        EXPECT_EQ(source.height, 792);
    }

    // The seventh page needs 4,000 × 4,000 pixels at 72 dpi: over the pixel cap.
    std::vector<QuilletTest::PDFFixtures::Page> pages(9);
    // Index 6 is the seventh page. The pages around it are fine, so an empty folder at the end
    // shows that finished pages aren't published when one fails.
    pages[6] = QuilletTest::PDFFixtures::Page{4'000, 4'000};
    // Removes the nine images of the first run, which would otherwise fail the check for an empty
    // folder.
    fs::remove_all(m_destination);
    fs::create_directories(m_destination);
    EXPECT_QUILLET_ERROR(
        workloadTooLarge, run(WorkflowID::pdfToImages, {O::ToImages{72}}, QuilletTest::PDFFixtures::pdf(pages)));
    EXPECT_TRUE(entries(m_destination).empty());
}

TEST_F(PDFTasksTest, cancellingPageImagesStopsTheWorkers)
{
    std::stop_source stop;
    const JobRequest job = request(WorkflowID::pdfToImages, {file("input.pdf", Tasks::numberedPages(30))},
        WorkflowOptions{PDFOptions{O::ToImages{72}}});
    EXPECT_CANCELLED(m_executor.run(
        job,
        [&](const JobProgress& progress) {
            if (progress.message == "Rendered page 3 of 30")
                stop.request_stop();
        },
        stop.get_token()));
    EXPECT_TRUE(entries(m_destination).empty());

    // Writing and publishing check the stop as well, so only a count of the pages drawn shows that
    // the workers stopped.
    std::stop_source workersStop;
    PDFProcessor::PDFDocument document = PDFProcessor::read(Tasks::numberedPages(30));
    std::atomic<std::int64_t> rendered = 0;
    EXPECT_CANCELLED(PDFTasks::produceInOrder(
        document, 30, 0, workersStop.get_token(),
        [&](PDFProcessor::PDFDocument& own, std::int64_t index) {
            ++rendered;
            return ImageProcessor::encode(PDFProcessor::render(own, index, 72, 10'000), ImageFormat::png, 0.85);
        },
        [&](std::int64_t index, const std::vector<std::byte>&) {
            if (index == 2)
                workersStop.request_stop();
        }));
    EXPECT_GE(rendered.load(), 3);
    EXPECT_LT(rendered.load(), 30);
}

// A stop seen inside the code that turns library failures into PDF errors still ends the run as a
// cancellation. The stop is requested before each operation starts: the first check inside sees it.
TEST(PDFCancellation, aStopInsideTheLibraryCallsIsACancellationNotAnError)
{
    const PDFProcessor::PDFDocument document = PDFProcessor::read(Tasks::scannedPage({"Quarterly report"}));
    const PDFProcessor::PDFDocument wide
        = PDFProcessor::read(QuilletTest::PDFFixtures::pdf({QuilletTest::PDFFixtures::Page{14'400, 700}}));
    const ImageProcessor::Image scan = PDFProcessor::render(document, 0, 144, 10'000);
    TextRecognizer recognizer;
    const auto checking = [](Code failure, PDFTasks::OwnErrors own) {
        return [=](const std::stop_token& stop) {
            PDFTasks::readingPDF([&] { throwIfStopRequested(stop); }, failure, own);
        };
    };
    const std::vector<std::pair<std::string, std::function<void(const std::stop_token&)>>> operations{
        {"render", [&](const std::stop_token& stop) { PDFProcessor::render(document, 0, 72, 10'000, stop); }},
        {"render in tiles", [&](const std::stop_token& stop) { PDFProcessor::render(wide, 0, 72, 14'400, stop); }},
        {"recognise", [&](const std::stop_token& stop) { recognizer.lines(scan, 144, stop); }},
        {"read", checking(Code::invalidPDF, PDFTasks::OwnErrors::passOn)},
        {"verify", checking(Code::outputVerificationFailed, PDFTasks::OwnErrors::passOn)},
        {"verify, every error one code", checking(Code::outputVerificationFailed, PDFTasks::OwnErrors::recode)},
    };
    std::stop_source stop;
    stop.request_stop();
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        const auto& run = operation;
        EXPECT_CANCELLED(run(stop.get_token()));
    }
    // Unstopped, the same calls work.
    EXPECT_EQ(PDFProcessor::render(wide, 0, 72, 14'400, {}).width(), 14'400);
    EXPECT_FALSE(recognizer.lines(scan, 144, {}).empty());
}

// What the PDF code's failure boundary makes of each failure.
TEST(PDFCancellation, readingPDFRecodesOnlyWhatItIsAskedTo)
{
    using PDFTasks::OwnErrors;
    struct Case
    {
        std::string name;
        std::function<void()> failure;
        Code code;
        OwnErrors own;
        Code expected;
        std::string detail;
    };
    const auto qpdfFails = [] { throw std::runtime_error("damaged object"); };
    const auto ownError = [] { throw QuilletError(Code::encryptedPDF, "locked"); };
    const std::vector<Case> cases{
        {"library failure", qpdfFails, Code::invalidPDF, OwnErrors::passOn, Code::invalidPDF, "damaged object"},
        {"library failure, other code", qpdfFails, Code::outputFailed, OwnErrors::passOn, Code::outputFailed,
            "damaged object"},
        {"own error passed on", ownError, Code::outputFailed, OwnErrors::passOn, Code::encryptedPDF, "locked"},
        {"own error recoded", ownError, Code::outputFailed, OwnErrors::recode, Code::outputFailed, "locked"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            PDFTasks::readingPDF(row.failure, row.code, row.own);
            ADD_FAILURE() << "nothing thrown";
        } catch (const QuilletError& error) {
            EXPECT_EQ(error.code(), row.expected);
            EXPECT_EQ(error.detail(), row.detail);
        }
    }
    EXPECT_EQ(PDFTasks::readingPDF([] { return 7; }), 7);
}

// One run of each task through the durable executor, with its summary and outputs.
struct EndToEndCase
{
    std::string name;
    WorkflowID id;
    PDFOptions options;
    std::string summary; // empty: any
    std::vector<std::string> outputs;

    friend void PrintTo(const EndToEndCase& row, std::ostream* out) { *out << row.name; }
};

class EndToEnd : public PDFTasksTest, public testing::WithParamInterface<EndToEndCase>
{
};

TEST_P(EndToEnd, publishesTheTasksOutputs)
{
    const EndToEndCase& row = GetParam();
    const fs::path workspace = m_folder.path() / "workspace";
    const DurableExecutor executor(workspace, m_executor);
    const bool images = row.id == WorkflowID::imagesToPDF;
    // The form task needs a document with fields and the image task a JPEG; the others share the
    // three-page document. The input's file extension below follows the same choice.
    const Bytes input = row.id == WorkflowID::fillPDFForms ? Tasks::fillableForm()
        : images                                           ? Tasks::solidJPEG(40, 30, 60)
                                                           : Tasks::numberedPages(3);
    const JobRequest job
        = request(row.id, {file(images ? "input.jpg" : "input.pdf", input)}, WorkflowOptions{row.options});
    const JobResult result = executor.run(job, nullptr, {});
    // The compression summary holds byte counts that depend on the libraries, so its row leaves
    // the summary empty.
    if (!row.summary.empty()) {
        EXPECT_EQ(result.summary, row.summary);
    }
    EXPECT_EQ(names(result), row.outputs);
    // The summary is shown in Spanish too.
    EXPECT_NE(L10n::text(result.summary, "es"), result.summary);
    // After a finished run recover must still give a result for the same job. The workspace is
    // checked after it, so the two calls together must leave nothing there.
    EXPECT_TRUE(executor.recover(job).has_value());
    EXPECT_TRUE(entries(workspace).empty());
}

const std::string saved3 = "Saved 3 verified PDF pages. Originals preserved.";

INSTANTIATE_TEST_SUITE_P(PDFTasks,
    EndToEnd,
    testing::Values(EndToEndCase{"split", WorkflowID::splitPDF, {O::Split{2}},
                        "Split 3 pages into 2 PDFs. Originals preserved.", {"Part-001.pdf", "Part-002.pdf"}},
        EndToEndCase{"extract", WorkflowID::extractPDFPages, {O::Extract{{2}}},
            "Saved 1 verified PDF page. Originals preserved.", {"Extracted.pdf"}},
        EndToEndCase{"remove", WorkflowID::removePDFPages, {O::Remove{{2}}},
            "Saved 2 verified PDF pages. Originals preserved.", {"Edited.pdf"}},
        EndToEndCase{"rotate", WorkflowID::rotatePDFPages, {O::Rotate{{1}, 90}}, saved3, {"Edited.pdf"}},
        EndToEndCase{"reorder", WorkflowID::reorderPDFPages, {O::Reorder{{3, 1, 2}}}, saved3, {"Edited.pdf"}},
        EndToEndCase{"fromImages", WorkflowID::imagesToPDF, {O::FromImages{}},
            "Created an A4 PDF with 1 image. Originals preserved.", {"Images.pdf"}},
        EndToEndCase{"ocr", WorkflowID::ocrPDF, {O::OCR{}},
            "Recognized 0 text lines; retained 3 pages with existing text. Review OCR for mistakes.",
            {"Searchable.pdf"}},
        EndToEndCase{"toImages", WorkflowID::pdfToImages, {O::ToImages{144}},
            "Exported 3 pages as PNG at 144 dpi (10,000-pixel edge limit). Originals preserved.",
            {"Page-001.png", "Page-002.png", "Page-003.png"}},
        EndToEndCase{"compress", WorkflowID::compressPDF, {O::Compress{}}, "", {"Optimized.pdf"}},
        EndToEndCase{"crop", WorkflowID::cropPDF, {O::Crop{10}}, saved3, {"Edited.pdf"}},
        EndToEndCase{"number", WorkflowID::numberPDF, {O::Number{1}}, saved3, {"Edited.pdf"}},
        EndToEndCase{"watermark", WorkflowID::watermarkPDF, {O::Watermark{"DRAFT"}}, saved3, {"Edited.pdf"}},
        EndToEndCase{"extractText", WorkflowID::extractPDFText, {O::ExtractText{}},
            "Extracted existing text from 3 pages. Scanned pages may be empty; use OCR for those.",
            {"Extracted text.txt"}},
        EndToEndCase{"protect", WorkflowID::protectPDF, {O::Protect{"correct horse"}},
            "Protected 3 pages with an opening password. Quillet does not retain the password.", {"Protected.pdf"}},
        EndToEndCase{"fill", WorkflowID::fillPDFForms, {O::Fill{{{"name", "Ada"}}}},
            "Filled 1 text field. Review the saved form before sharing.", {"Completed form.pdf"}}),
    [](const testing::TestParamInfo<EndToEndCase>& info) { return info.param.name; });

const std::vector<std::string> scannedLines{
    "The penguin reads a book by the window.", "Un pingüino lee cada año.", "El café cuesta €5 en la estación."};

// The whole text of a PDF, as a search in a viewer or pdftotext finds it.
std::string allText(const Bytes& bytes)
{
    std::string text;
    for (const std::string& page : pageTexts(bytes))
        text += page + "\n";
    return text;
}

TEST_F(PDFTasksTest, recognitionMakesAScanSearchableAndKeepsTextPages)
{
    const Bytes input = Tasks::scanThen(scannedLines, {{"Typed page"}});
    const JobResult result = run(WorkflowID::ocrPDF, {O::OCR{}}, input);
    EXPECT_EQ(result.summary, "Recognized 3 text lines; retained 1 page with existing text. Review OCR for mistakes.");
    EXPECT_EQ(names(result), std::vector<std::string>{"Searchable.pdf"});
    const Bytes output = only(result);
    const std::string text = allText(output);
    // Recognition may misread a letter or so; the layer holds exactly what was recognised.
    int found = 0;
    for (const char* word : {"penguin", "window", "pingüino", "año", "café", "€5", "estación", "Typed page"})
        found += text.find(word) != std::string::npos ? 1 : 0;
    EXPECT_GE(found, 7) << text;
    PDFProcessor::PDFDocument scan = PDFProcessor::read(Bytes(input));
    TextRecognizer recognizer;
    for (const TextRecognizer::Line& line : recognizer.lines(PDFProcessor::render(scan, 0, 144, 10'000)))
        EXPECT_NE(text.find(line.text), std::string::npos) << line.text << " in " << text;
    // Same pages, same sizes; the typed page is the input's own.
    EXPECT_EQ(cropBox(output, 0), (std::array<double, 4>{0, 0, 612, 792}));
    EXPECT_EQ(pageTexts(output).at(1), "Typed page");
}

// A blank turned page too wide to render at 144 dpi within 10,000 pixels: its replacement is
// upright and keeps the size the reader saw.
TEST_F(PDFTasksTest, aRecognisedPageKeepsItsSizeAsShown)
{
    const Bytes output
        = only(run(WorkflowID::ocrPDF, {O::OCR{}}, Tasks::scanThen(scannedLines, {{"", 90, 6'000, 500}})));
    EXPECT_EQ(cropBox(output, 1), (std::array<double, 4>{0, 0, 500, 6'000}));
    EXPECT_EQ(rotations(output), (std::vector<int>{0, 0}));
}

TEST_F(PDFTasksTest, recognitionOfABlankScanFindsNothing)
{
    // No page has text and none yields any, so the run fails instead of saving a copy that is no
    // more searchable than the input.
    EXPECT_QUILLET_ERROR(noRecognizedText, run(WorkflowID::ocrPDF, {O::OCR{}}, Tasks::scannedPage({})));
    EXPECT_TRUE(entries(m_destination).empty());
}

TEST_F(PDFTasksTest, recognitionTakesAtMostAHundredPages)
{
    // 101 is below the 200 pages accepted for other tasks, so the limit met here is that of
    // recognition itself. Pages that already have text count towards it.
    EXPECT_QUILLET_ERROR(workloadTooLarge, run(WorkflowID::ocrPDF, {O::OCR{}}, Tasks::numberedPages(101)));
}

TEST(TextRecognizer, isUnavailableWithoutItsLanguageData)
{
    QuilletTest::TemporaryDirectory empty;
    // The constructor itself throws, so no recognizer exists that would fail only at its first
    // page.
    EXPECT_QUILLET_ERROR(ocrUnavailable, TextRecognizer recognizer(empty.path()));
}

class ImagesToPDF : public PDFTasksTest
{
protected:
    JobResult place(const std::vector<std::pair<std::string, Bytes>>& images)
    {
        // Pages follow the order of the inputs, so the list is built in the order given.
        std::vector<fs::path> inputs;
        for (const auto& [name, bytes] : images)
            inputs.push_back(file(name, bytes));
        return m_executor.run(
            request(WorkflowID::imagesToPDF, inputs, WorkflowOptions{PDFOptions{O::FromImages{}}}), {});
    }

    static std::vector<double> pixel(const ImageProcessor::Image& image, int x, int y)
    {
        return image.pixels().getpoint(x, y);
    }
};

TEST_F(ImagesToPDF, placesEachImageCentredInTheA4FitBox)
{
    // A dark 4,000 × 3,000 photograph is drawn 555 × 416.25 points with its bottom at 212.875.
    const Bytes photo = Tasks::solidJPEG(4'000, 3'000, 60);
    // The page is 595 × 842 and the fit box 555 wide, which leaves 20 on each side. The photo's
    // height is 555 × 3 ÷ 4 = 416.25, and (842 - 416.25) ÷ 2 = 212.875 is left below it.
    const JobResult result = place({{"photo.jpg", photo}, {"icon.png", Tasks::solidPNG(100, 100, 60)}});
    EXPECT_EQ(result.summary, "Created an A4 PDF with 2 images. Originals preserved.");
    EXPECT_EQ(names(result), std::vector<std::string>{"Images.pdf"});
    PDFProcessor::PDFDocument document = PDFProcessor::read(only(result));
    const ImageProcessor::Image first = PDFProcessor::render(document, 0, 72, 10'000);
    EXPECT_EQ(first.width(), 595);
    EXPECT_EQ(first.height(), 842);
    const int top = 842 - 213 - 416; // 212.875 + 416.25 from the bottom
    // Each edge has one dark probe inside and one white probe outside: rows 215 and 211 at the
    // top, 627 and 631 at the bottom, columns 22 and 18 on the left, 572 and 577 on the right. The
    // gap of about two pixels on either side leaves room for smoothed edges.
    for (const auto& [x, y, dark] :
        std::vector<std::tuple<int, int, bool>>{{297, top + 2, true}, {297, top - 2, false}, {297, 842 - 215, true},
            {297, 842 - 211, false}, {22, 420, true}, {18, 420, false}, {572, 420, true}, {577, 420, false}})
        EXPECT_EQ(pixel(first, x, y)[0] < 128, dark) << x << ", " << y;
    // A small icon is enlarged to the fit box's width: 555 × 555, centred.
    const ImageProcessor::Image second = PDFProcessor::render(document, 1, 72, 10'000);
    EXPECT_LT(pixel(second, 22, 421)[0], 128);
    // Half of 555 is 277.5, so the upper edge lies at 421 - 277.5 = 143.5: row 141 is still white,
    // row 146 is dark.
    EXPECT_GT(pixel(second, 297, 421 - 280)[0], 128);
    EXPECT_LT(pixel(second, 297, 421 - 275)[0], 128);
}

TEST_F(ImagesToPDF, embedsAJPEGsOwnImageDataWithoutItsMetadata)
{
    const Bytes photo = QuilletTest::ImageFixtures::orientedPhotoJPEG();
    const Bytes pdf = only(place({{"photo.jpg", photo}}));
    const auto contains = [&](std::span<const std::byte> part) {
        return std::search(pdf.begin(), pdf.end(), part.begin(), part.end()) != pdf.end();
    };
    // The compressed image data, from its start-of-scan marker to the end, is there byte for byte.
    const std::array<std::byte, 2> startOfScan{std::byte{0xFF}, std::byte{0xDA}};
    // Identical compressed data shows that the JPEG was embedded and not decoded and encoded
    // again, which would cost quality. What stands before this marker is left out of the
    // comparison, because the metadata there must not be kept.
    const auto scan = std::search(photo.begin(), photo.end(), startOfScan.begin(), startOfScan.end());
    ASSERT_NE(scan, photo.end());
    EXPECT_TRUE(contains(std::span(&*scan, static_cast<std::size_t>(photo.end() - scan))));
    EXPECT_FALSE(contains(QuilletTest::bytesOf(QuilletTest::ImageFixtures::cameraMaker)));

    // Orientation 6: the stored left half (red) is shown on top, the right half (blue) below.
    PDFProcessor::PDFDocument document = PDFProcessor::read(Bytes(pdf));
    const ImageProcessor::Image page = PDFProcessor::render(document, 0, 72, 10'000);
    // The page's middle is at row 421, so these probes fall in the upper and the lower half of the
    // image. The bounds of 180 and 80 leave room for JPEG losses.
    const std::vector<double> top = pixel(page, 297, 200);
    const std::vector<double> bottom = pixel(page, 297, 640);
    EXPECT_GT(top[0], 180);
    EXPECT_LT(top[2], 80);
    EXPECT_LT(bottom[0], 80);
    EXPECT_GT(bottom[2], 180);
    // Upright it is 20 × 40, so it spans the fit box's height and not its width.
    EXPECT_GT(pixel(page, 60, 421)[0] + pixel(page, 60, 421)[2], 500);
}

TEST_F(ImagesToPDF, takesSidesPastTheDrawingSurfaceLimit)
{
    // cairo's image surfaces stop at 32,767 pixels a side.
    const Bytes pdf = only(place({{"strip.png", QuilletTest::ImageFixtures::png(40'000, 100)}}));
    // 40,000 pixels is past that limit, so an image drawn through such a surface would fail.
    // verify also confirms that the result has its one page.
    EXPECT_NO_THROW(PDFProcessor::verify(pdf, 1));
}

TEST_F(ImagesToPDF, refusesADamagedImageWithNothingPublished)
{
    Bytes photo = Tasks::solidJPEG(400, 300, 60);
    photo.resize(photo.size() / 2);
    EXPECT_QUILLET_ERROR(invalidImage, place({{"a.jpg", Tasks::solidJPEG(40, 30, 60)}, {"b.jpg", photo}}));
    EXPECT_TRUE(entries(m_destination).empty());
    // The pictures are prepared side by side, but the first input in order that fails is the one
    // reported, however soon a later one fails.
    const Bytes text(64, std::byte{0x41});
    for (const bool textFirst : {false, true}) {
        SCOPED_TRACE(textFirst);
        std::vector<std::pair<std::string, Bytes>> images;
        for (int i = 0; i < 6; ++i)
            images.emplace_back("fine-" + std::to_string(i) + ".jpg", Tasks::solidJPEG(800, 600, 60));
        images.emplace_back("first.jpg", textFirst ? text : photo);
        images.emplace_back("second.jpg", textFirst ? photo : text);
        try {
            place(images);
            ADD_FAILURE() << "placed";
        } catch (const QuilletError& error) {
            EXPECT_EQ(error.code(), Code::invalidImage);
            EXPECT_EQ(error.detail(), textFirst ? "no loader for this data" : "JPEG data cut short");
        }
        EXPECT_TRUE(entries(m_destination).empty());
    }
}

// More pictures than are prepared at once, JPEGs and PNGs mixed, each a grey of its own: every page
// shows its own input's picture.
TEST_F(ImagesToPDF, keepsTheInputsOrderWhilePreparingSeveralAtOnce)
{
    std::vector<std::pair<std::string, Bytes>> images;
    for (int i = 0; i < 12; ++i) {
        const int gray = 10 + 20 * i;
        images.emplace_back(std::to_string(i) + (i % 3 == 0 ? ".png" : ".jpg"),
            i % 3 == 0 ? Tasks::solidPNG(60, 40, gray) : Tasks::solidJPEG(60 + 10 * i, 40, gray));
    }
    PDFProcessor::PDFDocument document = PDFProcessor::read(only(place(images)));
    ASSERT_EQ(document.pageCount(), 12);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(pixel(PDFProcessor::render(document, i, 36, 10'000), 148, 210)[0], 10 + 20 * i, 6);
    }
}

} // namespace
