#include "Processors/PDFDocument.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <unistd.h>

#include "Core/QuilletError.h"
#include "Support/ChildProcess.h"
#include "Support/ErrorChecks.h"
#include "Support/FileFixtures.h"
#include "Support/PDFFixtures.h"
#include "Support/TemporaryDirectory.h"

namespace {

using namespace Quillet;
using namespace Quillet::PDFProcessor;
using QuilletTest::PDFFixtures::Encryption;
using QuilletTest::PDFFixtures::Kids;
using QuilletTest::PDFFixtures::Nesting;
using QuilletTest::PDFFixtures::Page;
using Bytes = std::vector<std::byte>;
using Code = QuilletError::Code;
namespace Fixtures = QuilletTest::PDFFixtures;

// Passes only if the call throws a QuilletError with this code. The description must be the code's
// fixed message; the detail is only printed when the codes differ. An exception of another type
// isn't caught here and fails the test through GoogleTest.
void expectError(Code code, const std::function<void()>& call)
{
    try {
        call();
        ADD_FAILURE() << "no error thrown";
    } catch (const QuilletError& error) {
        EXPECT_EQ(error.code(), code) << error.detail();
        EXPECT_EQ(error.description(), QuilletError::message(code));
    }
}

Bytes text(std::string_view value)
{
    const auto* first = reinterpret_cast<const std::byte*>(value.data());
    return Bytes(first, first + value.size());
}

Bytes firstBytes(const Bytes& bytes, std::size_t count)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())));
}

// One input for read and its outcome. The row holds a function and not the bytes, so a large
// document is built only while its own test runs, not when the table is set up.
struct ReadCase
{
    std::string name;
    std::function<Bytes()> make;
    std::optional<Code> error; // nullopt: read accepts it

    friend void PrintTo(const ReadCase& row, std::ostream* out) { *out << row.name; }
};

class Read : public testing::TestWithParam<ReadCase>
{
};

TEST_P(Read, checksTheInput)
{
    const ReadCase& row = GetParam();
    Bytes bytes = row.make();
    if (row.error) {
        expectError(*row.error, [&] { read(bytes); });
    } else {
        // Copied before the move, because the contents of bytes can't be relied on afterwards. The
        // four-iterator comparison below also checks the length, so the document must hold the
        // input unchanged to the last byte.
        const Bytes copy = bytes;
        const PDFDocument document = read(std::move(bytes));
        EXPECT_TRUE(std::equal(copy.begin(), copy.end(), document.bytes().begin(), document.bytes().end()));
    }
}

// Read in place, qpdf reading the file through its descriptor, every input gets the same answer.
TEST_P(Read, inPlaceGivesTheSameAnswer)
{
    const ReadCase& row = GetParam();
    const QuilletTest::TemporaryDirectory folder;
    const std::filesystem::path file = folder.path() / "input.pdf";
    const Bytes bytes = row.make();
    QuilletTest::writeBytes(file, bytes);
    if (row.error) {
        expectError(*row.error, [&] { readInPlace(file); });
        return;
    }
    const PDFDocument document = readInPlace(file);
    EXPECT_TRUE(document.bytes().empty());
    EXPECT_EQ(document.size(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(document.pageCount(), read(Bytes(bytes)).pageCount());
    EXPECT_NO_THROW(document.requireUnchanged());
    QuilletTest::writeBytes(file, firstBytes(bytes, bytes.size() / 2));
    expectError(Code::inputChanged, [&] { document.requireUnchanged(); });
}

TEST(PDFPrimitives, anInputHoldingMoreThanItsSizeIsChangedEitherWay)
{
    // It reports no bytes and holds some, as a file grown while read.
    const std::filesystem::path status = "/proc/" + std::to_string(::getpid()) + "/status";
    expectError(Code::inputChanged, [&] { read(status); });
    expectError(Code::inputChanged, [&] { readInPlace(status); });
}

INSTANTIATE_TEST_SUITE_P(PDFPrimitives,
    Read,
    testing::Values(ReadCase{"letter", [] { return Fixtures::letterPages(1); }, std::nullopt},
        ReadCase{"twoHundredPages", [] { return Fixtures::letterPages(200); }, std::nullopt},
        ReadCase{"twoHundredAndOnePages", [] { return Fixtures::letterPages(201); }, Code::workloadTooLarge},
        ReadCase{"largestPage",
            [] {
                // 14,400 points is the longest side accepted; the next two rows go one point past
                // it, once for each side.
                return Fixtures::pdf({Page{14'400, 14'400}});
            },
            std::nullopt},
        ReadCase{"widthOverByOnePoint",
            [] {
                return Fixtures::pdf({Page{14'401, 100}});
            },
            Code::invalidPDF},
        ReadCase{"heightOverByOnePoint",
            [] {
                return Fixtures::pdf({Page{100, 14'401}});
            },
            Code::invalidPDF},
        ReadCase{"emptyMediaBox",
            [] {
                return Fixtures::pdf({Page{0, 792}});
            },
            Code::invalidPDF},
        ReadCase{"laterPageInvalid",
            [] {
                // The first page is valid, so a check that stopped there would accept this
                // document.
                return Fixtures::pdf({Page{}, Page{612, 0}});
            },
            Code::invalidPDF},
        ReadCase{"cropBoxOutsideMediaBox",
            [] {
                // The crop box starts at x = 700, right of the media box's edge at 612, so the two
                // share no area.
                return Fixtures::pdf({Page{612, 792, 0, std::array{700.0, 0.0, 900.0, 100.0}}});
            },
            Code::invalidPDF},
        ReadCase{"cropBoxNotFinite",
            [] {
                // 1e308 * 10 overflows a double and gives infinity for the right edge.
                return Fixtures::pdf({Page{612, 792, 0, std::array{0.0, 0.0, 1e308 * 10, 100.0}}});
            },
            Code::invalidPDF},
        ReadCase{"ownerPasswordOnly", [] { return Fixtures::pdf({Page{}}, Encryption::ownerPasswordOnly); },
            Code::encryptedPDF},
        ReadCase{"userPassword", [] { return Fixtures::pdf({Page{}}, Encryption::userPassword); }, Code::encryptedPDF},
        ReadCase{"truncated", [] { return firstBytes(Fixtures::letterPages(3), 120); }, Code::invalidPDF},
        ReadCase{"headerOnly", [] { return text("%PDF-1.7\n"); }, Code::invalidPDF},
        ReadCase{"noHeader", [] { return text("hello, this is not a PDF"); }, Code::invalidPDF},
        ReadCase{"headerNotAtStart", [] { return text(" %PDF-1.7\n"); }, Code::invalidPDF},
        ReadCase{"empty", [] { return Bytes{}; }, Code::invalidPDF},
        ReadCase{"pageTreeAtDepthLimit", [] { return Fixtures::deepPageTree(256); }, std::nullopt},
        ReadCase{"pageTreeOneLevelTooDeep", [] { return Fixtures::deepPageTree(257); }, Code::invalidPDF},
        // Deep enough to overflow the stack of a recursive walk.
        ReadCase{"pageTreeTwentyThousandLevels", [] { return Fixtures::deepPageTree(20'000); }, Code::invalidPDF},
        ReadCase{"pageRepeatedUpToTheCap", [] { return Fixtures::repeatedPageReference(200); }, std::nullopt},
        ReadCase{
            "pageRepeatedOnceTooOften", [] { return Fixtures::repeatedPageReference(201); }, Code::workloadTooLarge},
        ReadCase{"pageRepeatedInAKidsArrayObject",
            [] { return Fixtures::repeatedPageReference(201, Kids::arrayObject); }, Code::workloadTooLarge},
        ReadCase{"pageRepeatedUpToTheCapInAnObjectStream",
            [] { return Fixtures::repeatedPageReference(200, Kids::inObjectStream); }, std::nullopt},
        ReadCase{"pageRepeatedOnceTooOftenInAnObjectStream",
            [] { return Fixtures::repeatedPageReference(201, Kids::inObjectStream); }, Code::workloadTooLarge},
        ReadCase{"kidsArrayObjectUpToTheCapInAnObjectStream",
            [] { return Fixtures::repeatedPageReference(200, Kids::arrayInObjectStream); }, std::nullopt},
        ReadCase{"kidsArrayObjectOnceTooLongInAnObjectStream",
            [] {
                // One more than twice the page cap plus the depth limit, and not the cap plus one
                // as in the rows above. This row therefore says nothing about the counts in
                // between.
                return Fixtures::repeatedPageReference(
                    maximumPages * 2 + maximumPageTreeDepth + 1, Kids::arrayInObjectStream);
            },
            Code::workloadTooLarge}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

struct RenderCase
{
    std::string name;
    Page page;
    std::int64_t dpi;
    std::int64_t maximumEdge;
    std::int64_t width;
    std::int64_t height;

    friend void PrintTo(const RenderCase& row, std::ostream* out) { *out << row.name; }
};

class Render : public testing::TestWithParam<RenderCase>
{
};

TEST_P(Render, sizesTheBitmap)
{
    const RenderCase& row = GetParam();
    const PDFDocument document = read(Fixtures::pdf({row.page}));
    const ImageProcessor::Image image = render(document, 0, row.dpi, row.maximumEdge);
    EXPECT_EQ(image.width(), row.width);
    EXPECT_EQ(image.height(), row.height);
    EXPECT_FALSE(image.hasAlpha());
}

// The sizes follow from a scale of dpi ÷ 72, unless that takes the longer side past maximumEdge;
// then the scale is the edge over that side. Fractions round up. Letter at 24 dpi would be 204 ×
// 264, so the edge of 200 takes over, and 612 × 200 ÷ 792 = 154.5 gives 155. Crop boxes are put in
// order and cut to the media box first: -100 to 300 becomes 0 to 300, and a top of 900 becomes
// 792.
INSTANTIATE_TEST_SUITE_P(PDFPrimitives,
    Render,
    testing::Values(RenderCase{"letterAt144", Page{}, 144, 10'000, 1'224, 1'584},
        RenderCase{"letterAt216", Page{}, 216, 10'000, 1'836, 2'376},
        RenderCase{"quarterTurnSwapsSides", Page{612, 792, 90}, 144, 10'000, 1'584, 1'224},
        RenderCase{"threeQuarterTurn", Page{612, 792, 270}, 144, 10'000, 1'584, 1'224},
        RenderCase{"negativeQuarterTurn", Page{612, 792, -90}, 144, 10'000, 1'584, 1'224},
        RenderCase{"halfTurnKeepsSides", Page{612, 792, 180}, 144, 10'000, 1'224, 1'584},
        RenderCase{"previewEdgeDecides", Page{}, 24, 200, 155, 200},
        RenderCase{"previewOfTurnedPage", Page{612, 792, 90}, 24, 200, 200, 155},
        RenderCase{"previewOfA4", Page{595, 842}, 24, 200, 142, 200},
        // 265 × (200 ÷ 265) rounds up to 201 in floating point.
        RenderCase{"edgeNeverPassedByRounding", Page{100, 265}, 72, 200, 76, 200},
        RenderCase{"cropBoxInside", Page{612, 792, 0, std::array{100.0, 100.0, 400.0, 500.0}}, 72, 10'000, 300, 400},
        RenderCase{
            "cropBoxCutToMediaBox", Page{612, 792, 0, std::array{-100.0, 0.0, 300.0, 900.0}}, 72, 10'000, 300, 792},
        RenderCase{
            "cropBoxReversedCorners", Page{612, 792, 0, std::array{400.0, 500.0, 100.0, 100.0}}, 72, 10'000, 300, 400}),
    [](const testing::TestParamInfo<RenderCase>& info) { return info.param.name; });

TEST(PDFPrimitives, renderNeverShrinksToFitThePixelCap)
{
    // At 72 dpi a point is a pixel, so the first page needs 16,000,000 pixels and the second
    // 12,000,000, which is the cap exactly. The third page's quarter point rounds up to a whole
    // extra row, 12,004,000 pixels in all, and that alone puts it over.
    const PDFDocument document = read(Fixtures::pdf({Page{4'000, 4'000}, Page{4'000, 3'000}, Page{4'000, 3'000.25}}));
    expectError(Code::workloadTooLarge, [&] { render(document, 0, 72, 10'000); });
    // The same page within the cap once the edge limits it.
    EXPECT_EQ(render(document, 0, 72, 3'000).width(), 3'000);

    const ImageProcessor::Image atCap = render(document, 1, 72, 10'000);
    EXPECT_EQ(atCap.width() * atCap.height(), maximumRenderedPixels);
    expectError(Code::workloadTooLarge, [&] { render(document, 2, 72, 10'000); }); // 4,000 × 3,001
}

// Pages whose content asks more than the renderer or the text reader can give: refused before
// poppler sees them. The images are made complete, so that a renderer that tried would decode them.
struct WorkloadCase
{
    std::string name;
    std::function<Bytes()> make;
    PageUse use;
    std::optional<Code> error; // nullopt: accepted

    friend void PrintTo(const WorkloadCase& row, std::ostream* out) { *out << row.name; }
};

class PageWorkloadCheck : public testing::TestWithParam<WorkloadCase>
{
};

TEST_P(PageWorkloadCheck, refusesWhatCannotBeDoneWhole)
{
    const WorkloadCase& row = GetParam();
    const PDFDocument document = read(row.make());
    if (!row.error) {
        EXPECT_NO_THROW(pageWorkload(document, 0, row.use));
        return;
    }
    expectError(*row.error, [&] { pageWorkload(document, 0, row.use); });
    if (row.use == PageUse::rendering)
        expectError(*row.error, [&] { render(document, 0, 72, 10'000); });
}

// 9,237 × 9,237 × 3 bytes is just under maximumPageImageBytes, 9,238 × 9,238 × 3 just over. A
// page drawing a form d times that draws a square runs 1 + d + 2d operators: 499,999 for
// d = 166,666, 500,002 for one more, either side of maximumPageOperators.
INSTANTIATE_TEST_SUITE_P(PDFPrimitives,
    PageWorkloadCheck,
    testing::Values(WorkloadCase{"imageJustUnderTheBudget", [] { return Fixtures::imagePages(1, 9'237, 9'237); },
                        PageUse::rendering, std::nullopt},
        WorkloadCase{"imageJustOverTheBudget", [] { return Fixtures::imagePages(1, 9'238, 9'238); }, PageUse::rendering,
            Code::workloadTooLarge},
        WorkloadCase{"imageFortyThousandSquare", [] { return Fixtures::imagePages(1, 40'000, 40'000); },
            PageUse::rendering, Code::workloadTooLarge},
        // The text reader skips image data.
        WorkloadCase{"imageFortyThousandSquareForText", [] { return Fixtures::imagePages(1, 40'000, 40'000); },
            PageUse::text, std::nullopt},
        WorkloadCase{
            "imageSideAtTheLimit", [] { return Fixtures::imagePages(1, 32'000, 4); }, PageUse::rendering, std::nullopt},
        // Drawn across a page at 72 dpi, poppler leaves out an image 32,742 pixels wide.
        WorkloadCase{"imageSideOverTheLimit", [] { return Fixtures::imagePages(1, 32'001, 4); }, PageUse::rendering,
            Code::workloadTooLarge},
        WorkloadCase{
            "operatorsAtTheLimit", [] { return Fixtures::nestedForms(2, 166'666); }, PageUse::rendering, std::nullopt},
        WorkloadCase{"operatorsJustOverTheLimit", [] { return Fixtures::nestedForms(2, 166'667); }, PageUse::text,
            Code::workloadTooLarge},
        WorkloadCase{"twentyLevelsDrawingTwice", [] { return Fixtures::nestedForms(20, 2); }, PageUse::rendering,
            Code::workloadTooLarge},
        WorkloadCase{"thirtyLevelsDrawingTwice", [] { return Fixtures::nestedForms(30, 2); }, PageUse::rendering,
            Code::workloadTooLarge},
        WorkloadCase{"thirtyLevelsDrawingTwiceForText", [] { return Fixtures::nestedForms(30, 2); }, PageUse::text,
            Code::workloadTooLarge},
        WorkloadCase{"thirtyLevelsInAnAnnotation", [] { return Fixtures::nestedForms(30, 2, Nesting::annotation); },
            PageUse::rendering, Code::workloadTooLarge},
        WorkloadCase{"thirtyLevelsInAPattern", [] { return Fixtures::nestedForms(30, 2, Nesting::pattern); },
            PageUse::rendering, Code::workloadTooLarge},
        WorkloadCase{"thirtyLevelsInAGlyph", [] { return Fixtures::nestedForms(30, 2, Nesting::glyph); }, PageUse::text,
            Code::workloadTooLarge},
        WorkloadCase{
            "formsAtTheDepthLimit", [] { return Fixtures::nestedForms(32, 1); }, PageUse::rendering, std::nullopt},
        WorkloadCase{
            "formsOneLevelTooDeep", [] { return Fixtures::nestedForms(33, 1); }, PageUse::text, Code::workloadTooLarge},
        // Deep enough to overflow the stack of a recursive walk.
        WorkloadCase{"formsTwentyThousandLevels", [] { return Fixtures::nestedForms(20'000, 1); }, PageUse::text,
            Code::workloadTooLarge}),
    [](const testing::TestParamInfo<WorkloadCase>& info) { return info.param.name; });

// Each stream is read once, however often it runs; the counts multiply out the nesting.
TEST(PDFPrimitives, pageWorkloadCountsEveryDrawOnce)
{
    const PageWorkload forms = pageWorkload(read(Fixtures::nestedForms(17, 2)), 0, PageUse::text);
    EXPECT_EQ(forms.operators, (std::int64_t{1} << 18) - 1);
    EXPECT_EQ(forms.formDepth, 17);
    for (const Nesting route : {Nesting::annotation, Nesting::pattern, Nesting::glyph})
        EXPECT_EQ(pageWorkload(read(Fixtures::nestedForms(3, 3, route)), 0, PageUse::text).formDepth,
            route == Nesting::annotation ? 3 : 4);

    // The shared image counts once on each page that draws it.
    const PDFDocument images = read(Fixtures::imagePages(3, 1'000, 2'000));
    for (std::int64_t page = 0; page < 3; ++page) {
        const PageWorkload workload = pageWorkload(images, page, PageUse::rendering);
        EXPECT_EQ(workload.imageBytes, 6'000'000);
        EXPECT_EQ(workload.drawnImageBytes, 6'000'000);
        EXPECT_EQ(workload.longestImageSide, 2'000);
    }
}

// Images within the bounds are drawn, not left out: each black image covers the whole page.
TEST(PDFPrimitives, renderDrawsLargeImagesWithinTheBounds)
{
    for (const auto& [width, height] : {std::pair{8'000, 8'000}, std::pair{32'000, 4}, std::pair{4, 32'000}}) {
        const ImageProcessor::Image image = render(read(Fixtures::imagePages(1, width, height)), 0, 72, 10'000);
        EXPECT_EQ(image.pixels().getpoint(306, 396), (std::vector<double>{0, 0, 0})) << width << " × " << height;
    }
}

// Refused from the image's dictionary: decoding it, as the renderer did, took gigabytes.
TEST(PDFPrimitives, aHugeImageIsRefusedWithoutDecodingIt)
{
    const Bytes bytes = Fixtures::imagePages(8, 30'000, 30'000);
    QUILLET_EXPECT_CHILD(QuilletTest::runWithMemoryLimit(400'000'000, [&] {
        const PDFDocument document = read(Bytes(bytes));
        return QuilletTest::unlessThrows(Code::workloadTooLarge, [&] { render(document, 0, 144, 10'000); });
    }));
}

// The marker is a black square in the lower-left corner of the unturned page.
TEST(PDFPrimitives, renderShowsThePageUprightOnWhite)
{
    const PDFDocument document
        = read(Fixtures::pdf({Page{612, 792, 0, std::nullopt, true}, Page{612, 792, 90, std::nullopt, true}}));
    const ImageProcessor::Image plain = render(document, 0, 72, 10'000);
    // Bitmap rows count from the top while PDF coordinates count from the bottom, so 792 - 20 is
    // 20 points above the lower edge. The two white probes after it, upper left and lower right,
    // would catch a page drawn upside down or mirrored.
    EXPECT_EQ(plain.pixels().getpoint(20, 792 - 20), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(plain.pixels().getpoint(20, 20), (std::vector<double>{255, 255, 255}));
    EXPECT_EQ(plain.pixels().getpoint(600, 780), (std::vector<double>{255, 255, 255}));

    // Turned clockwise, the lower-left corner goes to the upper left.
    const ImageProcessor::Image turned = render(document, 1, 72, 10'000);
    ASSERT_EQ(turned.width(), 792);
    EXPECT_EQ(turned.pixels().getpoint(20, 20), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(turned.pixels().getpoint(20, 600), (std::vector<double>{255, 255, 255}));
}

// Bitmaps wider or taller than one tile are drawn piece by piece: each piece must show its own
// part of the page, so the marker appears once, in the lower-left corner only.
TEST(PDFPrimitives, renderDrawsLargeBitmapsInPieces)
{
    // Each page comes to 14,400 × 700 = 10,080,000 pixels at 72 dpi, so it stays within the pixel
    // cap though one side is longer than a tile.
    const PDFDocument document
        = read(Fixtures::pdf({Page{14'400, 700, 0, std::nullopt, true}, Page{700, 14'400, 0, std::nullopt, true}}));
    const ImageProcessor::Image wide = render(document, 0, 72, 14'400);
    ASSERT_EQ(wide.width(), 14'400);
    EXPECT_EQ(wide.pixels().getpoint(20, 680), (std::vector<double>{0, 0, 0}));
    // The same spot one tile of 8,192 pixels further right. If a piece were drawn without its
    // offset, the marker would turn up here again.
    EXPECT_EQ(wide.pixels().getpoint(8'192 + 20, 680), (std::vector<double>{255, 255, 255}));

    const ImageProcessor::Image tall = render(document, 1, 72, 14'400);
    ASSERT_EQ(tall.height(), 14'400);
    EXPECT_EQ(tall.pixels().getpoint(20, 14'380), (std::vector<double>{0, 0, 0}));
    // Counting tiles from the top, the marker at row 14,380 lies 6,188 rows into the second one;
    // this is row 6,188 of the first.
    EXPECT_EQ(tall.pixels().getpoint(20, 14'380 - 8'192), (std::vector<double>{255, 255, 255}));
}

TEST(PDFPrimitives, renderRefusesAPageThatIsNotThere)
{
    const PDFDocument document = read(Fixtures::letterPages(2));
    // Pages count from zero, so 2 is the first index past a two-page document.
    expectError(Code::invalidPDF, [&] { render(document, 2, 72, 100); });
    expectError(Code::invalidPDF, [&] { render(document, -1, 72, 100); });
}

TEST(PDFPrimitives, verifyChecksPageCountAndMediaBoxes)
{
    // The same checks whether or not poppler's tables are held between verifications.
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "tables held" : "tables not held");
        std::optional<PopplerTablesHeld> tables;
        if (held)
            tables.emplace();
        const Bytes three = Fixtures::letterPages(3);
        EXPECT_NO_THROW(verify(three, 3));
        for (std::int64_t wrong : {2, 4, 0})
            expectError(Code::outputVerificationFailed, [&] { verify(three, wrong); });
        expectError(Code::outputVerificationFailed, [&] { verify(Fixtures::pdf({Page{}, Page{0, 0}}), 2); });
        expectError(Code::outputVerificationFailed, [&] { verify(firstBytes(three, 120), 3); });
        expectError(Code::outputVerificationFailed, [&] { verify(text("not a PDF"), 1); });
        expectError(Code::outputVerificationFailed, [&] { verify({}, 1); });
    }
}

TEST(PDFPrimitives, editableFieldsAreTheNamedWritableTextFields)
{
    // The document must outlive the fields, whose qpdf handles refer to objects it owns.
    PDFDocument document = read(Fixtures::formPDF());
    auto fields = editableFields(document.qpdf());

    std::vector<std::string> names;
    for (const auto& [name, widgets] : fields)
        names.push_back(name);
    // Byte order: upper case first.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "address", "b", "name", "person.first"}));

    // Subscripting the map with a missing name would add an empty list, so the size is asserted
    // before an element is used.
    ASSERT_EQ(fields["address"].size(), 2u);
    EXPECT_EQ(fields["address"][0].field.getValueAsString(), "Main St");
    ASSERT_EQ(fields["name"].size(), 1u);
    EXPECT_EQ(fields["name"][0].field.getValueAsString(), "Ada");
    EXPECT_TRUE(fields["name"][0].annotation.getObjectHandle().isDictionary());
}

TEST(PDFPrimitives, aDocumentWithoutAFormHasNoFields)
{
    PDFDocument document = read(Fixtures::letterPages(1));
    EXPECT_TRUE(editableFields(document.qpdf()).empty());
}

TEST(PDFPrimitives, movedDocumentStillRenders)
{
    PDFDocument first = read(Fixtures::letterPages(2));
    // Renders once before the move, so anything a first render sets up in the document has to
    // survive the move too.
    EXPECT_EQ(render(first, 0, 24, 200).height(), 200);
    PDFDocument moved = std::move(first);
    EXPECT_EQ(moved.pageCount(), 2);
    EXPECT_EQ(render(moved, 1, 24, 200).height(), 200);
}

// Refused before qpdf builds a page object for every reference: doing so used gigabytes, which
// the child's address-space limit turns into a different failure.
TEST(PDFPrimitives, millionsOfRepeatedPagesAreRefusedWithoutBuildingThem)
{
    // Built before the child starts, so that building the inputs can't be what runs into the
    // limit.
    const Bytes inline_ = Fixtures::repeatedPageReference(2'000'000);
    const Bytes indirect = Fixtures::repeatedPageReference(2'000'000, Kids::arrayObject);
    const Bytes compressed = Fixtures::repeatedPageReference(2'000'000, Kids::inObjectStream);
    QUILLET_EXPECT_CHILD(QuilletTest::runWithMemoryLimit(400'000'000, [&] {
        // unlessThrows returns an empty string when the expected error comes, so the joined text
        // is empty only if all four calls are refused as they should be.
        std::string failure = QuilletTest::unlessThrows(Code::workloadTooLarge, [&] { read(inline_); });
        failure += QuilletTest::unlessThrows(Code::workloadTooLarge, [&] { read(indirect); });
        failure += QuilletTest::unlessThrows(Code::workloadTooLarge, [&] { read(compressed); });
        failure += QuilletTest::unlessThrows(Code::workloadTooLarge, [&] { open(inline_); });
        return failure;
    }));
}

// Every node of a page tree has one parent; qpdf, too, calls anything else a loop.
TEST(PDFPrimitives, aPageTreeNodeMetTwiceIsALoop)
{
    // Objects are numbered from 1 in list order, so the catalog is 1 and the root node 2. In the
    // first document node 4 lists the root, its own parent. A page may be listed repeatedly, as
    // the rows with 200 references show; a node with children may not.
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    const std::string page = "<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>";
    EXPECT_QUILLET_ERROR(invalidPDF,
        read(Fixtures::classicPDF({catalog, "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>", page,
            "<< /Type /Pages /Count 1 /Kids [2 0 R] >>"})));
    // A node listing itself twice: the tree would triple at every level.
    EXPECT_QUILLET_ERROR(invalidPDF,
        read(Fixtures::classicPDF({catalog, "<< /Type /Pages /Count 2 /Kids [3 0 R 3 0 R] >>",
            "<< /Type /Pages /Count 1 /Kids [3 0 R 3 0 R 4 0 R] >>", page})));
}

TEST(PDFPrimitives, openTakesTheCallersPageLimit)
{
    // The limit is inclusive: 30 pages pass and 31 don't. Without the argument maximumOpenedPages
    // applies. The last call shows that open, like read, refuses a tree that is too deep.
    EXPECT_EQ(open(Fixtures::repeatedPageReference(30), 30).pageCount(), 30);
    EXPECT_QUILLET_ERROR(workloadTooLarge, open(Fixtures::repeatedPageReference(31), 30));
    EXPECT_QUILLET_ERROR(workloadTooLarge, open(Fixtures::repeatedPageReference(maximumOpenedPages + 1)));
    EXPECT_QUILLET_ERROR(invalidPDF, open(Fixtures::deepPageTree(20'000)));
}

} // namespace
