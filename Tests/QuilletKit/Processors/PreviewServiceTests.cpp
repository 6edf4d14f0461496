#include "Processors/PreviewService.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "Processors/ImageProcessor.h"
#include "Processors/PDFDocument.h"
#include "Support/ErrorChecks.h"
#include "Support/ImageFixtures.h"
#include "Support/PDFFixtures.h"
#include "Support/TemporaryDirectory.h"

namespace Quillet {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PDFFormField. In the unnamed namespace below it would not be found, and a failed field
// comparison would no longer print names and values.
void PrintTo(const PDFFormField& field, std::ostream* out)
{
    *out << "{\"" << field.name << "\", \"" << field.value << "\"}";
}

} // namespace Quillet

namespace {

using namespace Quillet;
using Bytes = std::vector<std::byte>;
using Code = QuilletError::Code;
using QuilletTest::PDFFixtures::Page;
namespace fs = std::filesystem;
namespace PDFFixtures = QuilletTest::PDFFixtures;
namespace ImageFixtures = QuilletTest::ImageFixtures;

// The token is already stopped when the call under test receives it, so the cancellation rows
// don't depend on timing. Calling this again is harmless: a second request_stop on the shared
// source has no effect.
std::stop_token cancelledToken()
{
    static std::stop_source source;
    source.request_stop();
    return source.get_token();
}

fs::path write(const fs::path& folder, const std::string& name, const Bytes& bytes)
{
    fs::path file = folder / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

// A sparse file one byte over `limit` that starts like the real thing.
fs::path oversized(const fs::path& folder, const std::string& name, const Bytes& start, std::int64_t limit)
{
    fs::path file = write(folder, name, start);
    fs::resize_file(file, static_cast<std::uintmax_t>(limit + 1));
    return file;
}

struct Size
{
    std::int64_t width;
    std::int64_t height;

    friend bool operator==(const Size&, const Size&) = default;
    friend void PrintTo(const Size& size, std::ostream* out) { *out << size.width << " x " << size.height; }
};

// The size the PNG bytes themselves declare.
Size pngSize(const Bytes& png)
{
    const ImageProcessor::ImageSource source = ImageProcessor::source(png);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns a Size. A wrong type is recorded as a failure and the size is still
    // compared.
    EXPECT_EQ(source.type, ImageProcessor::SourceType::png);
    return Size{source.width, source.height};
}

struct PageCase
{
    // Becomes part of the test name, so it must be unique within its table and hold only letters,
    // digits and underscores.
    std::string name;
    std::vector<Page> pages;
    // One entry per page, in page order. Fractions round up: the A4 page is 595 x 842, so a
    // 200-pixel height gives 595 * 200 / 842 = 141.3, expected as 142.
    std::vector<Size> thumbnails;

    friend void PrintTo(const PageCase& row, std::ostream* out) { *out << row.name; }
};

class PDFPreview : public testing::TestWithParam<PageCase>
{
};

TEST_P(PDFPreview, hasOnePNGThumbnailPerPage)
{
    const PageCase& row = GetParam();
    QuilletTest::TemporaryDirectory folder;
    const fs::path file = write(folder.path(), "in.pdf", PDFFixtures::pdf(row.pages));

    const DocumentPreview preview = PreviewService::pdf(file);
    // ASSERT ends the test on a mismatch, since the loop indexes the expected sizes by page and
    // could otherwise run past their end.
    ASSERT_EQ(preview.pages.size(), row.thumbnails.size());
    for (std::size_t i = 0; i < preview.pages.size(); ++i) {
        const PDFPreviewPage& page = preview.pages[i];
        // Page ids count from 1, while the vector index counts from 0.
        EXPECT_EQ(page.id, static_cast<std::int64_t>(i) + 1);
        // The extra parentheses are needed: braces don't shield the comma inside Size from the
        // preprocessor, which would see too many macro arguments.
        EXPECT_EQ(
            (Size{static_cast<std::int64_t>(page.width), static_cast<std::int64_t>(page.height)}), row.thumbnails[i]);
        // Checked apart from the reported width and height, so the two can't drift from the actual
        // picture.
        EXPECT_EQ(pngSize(page.png), row.thumbnails[i]);
    }
    EXPECT_TRUE(preview.fields.empty());
}

// At 24 dpi a letter page would be 204 x 264: the 200-pixel edge decides.
INSTANTIATE_TEST_SUITE_P(PreviewService,
    PDFPreview,
    testing::Values(PageCase{"threeLetterPages", {Page{}, Page{}, Page{}}, {{155, 200}, {155, 200}, {155, 200}}},
        PageCase{"quarterTurns", {Page{612, 792, 90}, Page{612, 792, 270}, Page{612, 792, 180}},
            {{200, 155}, {200, 155}, {155, 200}}},
        PageCase{"a4", {Page{595, 842}}, {{142, 200}}},
        // Small pages stay at 24 dpi: one inch is 24 pixels.
        PageCase{"smallPageIsNotEnlarged", {Page{72, 144}}, {{24, 48}}},
        PageCase{"cropBoxDecides", {Page{612, 792, 0, std::array<double, 4>{0, 0, 300, 300}}}, {{100, 100}}}),
    [](const testing::TestParamInfo<PageCase>& info) { return info.param.name; });

TEST(PreviewService, listsOnlyEditableTextFieldsSortedByName)
{
    QuilletTest::TemporaryDirectory folder;
    const fs::path file = write(folder.path(), "form.pdf", PDFFixtures::formPDF());
    const DocumentPreview preview = PreviewService::pdf(file);
    // Plain byte order puts "B" first; check boxes, choices, radio buttons, signatures, password,
    // read-only and nameless fields are left out; "address" has two widgets and is listed once.
    EXPECT_EQ(preview.fields,
        (std::vector<PDFFormField>{
            {"B", ""}, {"a", ""}, {"address", "Main St"}, {"b", ""}, {"name", "Ada"}, {"person.first", ""}}));
    EXPECT_EQ(preview.pages.size(), 1u);
}

// A one-page form whose text fields hold `values` (PDF string syntax) under the names "f0", "f1", ...
Bytes formWithValues(const std::vector<std::string>& values)
{
    QPDF document;
    document.emptyPDF();
    QPDFObjectHandle page = document.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>"));
    QPDFPageDocumentHelper(document).addPage(QPDFPageObjectHelper(page), false);
    // Fetched again from the page tree, so that the /P and /Annots entries set below concern the
    // page that will be written.
    page = document.getAllPages().back();
    QPDFObjectHandle fields = QPDFObjectHandle::newArray();
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Places the fields 30 points apart going down: 700, 670, 640 and so on.
        const std::string y = std::to_string(700 - 30 * static_cast<int>(i));
        // The value is pasted in unescaped, so it must carry its own PDF delimiters, such as
        // "(plain)" or "<FEFF...>". Each field is also its own widget, and being an indirect
        // object lets /Annots and /Fields refer to the same one.
        QPDFObjectHandle field = document.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Widget "
                                                                                     "/Rect [50 "
            + y + " 250 " + y + "] /FT /Tx /T (f" + std::to_string(i) + ") /V " + values[i] + " >>"));
        field.replaceKey("/P", page);
        fields.appendItem(field);
    }
    page.replaceKey("/Annots", fields);
    QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
    form.replaceKey("/Fields", fields);
    document.getRoot().replaceKey("/AcroForm", form);
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.write();
    // The buffer exists only after write() has finished; its content is copied into the returned
    // vector.
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    const auto* first = reinterpret_cast<const std::byte*>(buffer->getBuffer());
    return Bytes(first, first + buffer->getSize());
}

// The first value ends in the surrogate pair D83D DE00, which must join into the single character
// U+1F600. In the second, the doubled backslash leaves \351 for the PDF parser, octal for 0xE9.
TEST(PreviewService, fieldValuesAreUTF8)
{
    QuilletTest::TemporaryDirectory folder;
    // UTF-16 with a byte-order mark, PDFDocEncoding (0xE9 is "é") and plain ASCII.
    const fs::path file = write(
        folder.path(), "form.pdf", formWithValues({"<FEFF00D1006100F1006F0020D83DDE00>", "(Caf\\351)", "(plain)"}));
    EXPECT_EQ(PreviewService::pdf(file).fields,
        (std::vector<PDFFormField>{{"f0", "\u00d1a\u00f1o \U0001F600"}, {"f1", "Caf\u00e9"}, {"f2", "plain"}}));
}

struct ImageCase
{
    std::string name;
    // A function rather than bytes, so the image is built when its test runs and not while the
    // table is being registered.
    std::function<Bytes()> make;
    Size thumbnail;

    friend void PrintTo(const ImageCase& row, std::ostream* out) { *out << row.name; }
};

class ImagePreview : public testing::TestWithParam<ImageCase>
{
};

TEST_P(ImagePreview, isAnUprightPNGNeverEnlarged)
{
    QuilletTest::TemporaryDirectory folder;
    // The name has no extension, so the format has to be recognized from the content.
    const fs::path file = write(folder.path(), "image", GetParam().make());
    EXPECT_EQ(pngSize(PreviewService::image(file)), GetParam().thumbnail);
}

// The longer edge is capped at 600 and the other follows in proportion: 1800 x 1200 shrinks by a
// third to 600 x 400, and 601 x 1202 gives 601 * 600 / 1202 = 300.
INSTANTIATE_TEST_SUITE_P(PreviewService,
    ImagePreview,
    testing::Values(ImageCase{"landscapeShrunk", [] { return ImageFixtures::png(1'800, 1'200); }, {600, 400}},
        ImageCase{"portraitShrunk", [] { return ImageFixtures::png(601, 1'202); }, {300, 600}},
        ImageCase{"exactlyTheEdge", [] { return ImageFixtures::png(600, 10); }, {600, 10}},
        ImageCase{"smallKeepsItsSize", [] { return ImageFixtures::png(300, 200); }, {300, 200}},
        // 40 x 20 as stored, orientation 6: upright it is 20 x 40.
        ImageCase{"orientedPhoto", [] { return ImageFixtures::orientedPhotoJPEG(); }, {20, 40}},
        ImageCase{"heic", [] { return ImageFixtures::heic(); }, {30, 10}}),
    [](const testing::TestParamInfo<ImageCase>& info) { return info.param.name; });

struct ErrorCase
{
    std::string name;
    // Creates its input in the given folder and then makes the call that must fail; the preview
    // itself is discarded.
    std::function<void(const fs::path& folder)> preview;
    std::optional<Code> error; // nullopt: cancellation

    friend void PrintTo(const ErrorCase& row, std::ostream* out) { *out << row.name; }
};

class PreviewErrors : public testing::TestWithParam<ErrorCase>
{
};

TEST_P(PreviewErrors, returnNothing)
{
    QuilletTest::TemporaryDirectory folder;
    const ErrorCase& row = GetParam();
    // Cancellation has its own helper because it is not reported as one of the error codes. Both
    // helpers return an empty string when the expected outcome occurred.
    if (row.error)
        EXPECT_EQ(QuilletTest::unlessThrows(*row.error, [&] { row.preview(folder.path()); }), "");
    else
        EXPECT_EQ(QuilletTest::unlessCancelled([&] { row.preview(folder.path()); }), "");
}

INSTANTIATE_TEST_SUITE_P(PreviewService,
    PreviewErrors,
    testing::Values(ErrorCase{"ownerPasswordOnlyPDF",
                        [](const fs::path& folder) {
                            PreviewService::pdf(write(folder, "in.pdf",
                                PDFFixtures::pdf({Page{}}, PDFFixtures::Encryption::ownerPasswordOnly)));
                        },
                        Code::encryptedPDF},
        ErrorCase{"userPasswordPDF",
            [](const fs::path& folder) {
                PreviewService::pdf(
                    write(folder, "in.pdf", PDFFixtures::pdf({Page{}}, PDFFixtures::Encryption::userPassword)));
            },
            Code::encryptedPDF},
        ErrorCase{"truncatedPDF",
            [](const fs::path& folder) {
                const Bytes whole = PDFFixtures::letterPages(2);
                PreviewService::pdf(write(folder, "in.pdf", Bytes(whole.begin(), whole.begin() + 40)));
            },
            Code::invalidPDF},
        ErrorCase{"tooManyPages",
            [](const fs::path& folder) { PreviewService::pdf(write(folder, "in.pdf", PDFFixtures::letterPages(201))); },
            Code::workloadTooLarge},
        ErrorCase{"oversizedPDF",
            [](const fs::path& folder) {
                PreviewService::pdf(
                    oversized(folder, "in.pdf", PDFFixtures::letterPages(1), PDFProcessor::maximumInputBytes));
            },
            Code::workloadTooLarge},
        // Thumbnails are rendered through the same page checks as the tasks.
        ErrorCase{"nestedFormsPDF",
            [](const fs::path& folder) {
                PreviewService::pdf(write(folder, "in.pdf", PDFFixtures::nestedForms(30, 2)));
            },
            Code::workloadTooLarge},
        ErrorCase{"hugeImagePDF",
            [](const fs::path& folder) {
                PreviewService::pdf(write(folder, "in.pdf", PDFFixtures::imagePages(2, 40'000, 40'000)));
            },
            Code::workloadTooLarge},
        ErrorCase{"missingPDF", [](const fs::path& folder) { PreviewService::pdf(folder / "missing.pdf"); },
            Code::unreadableInput},
        ErrorCase{"linkedPDF",
            [](const fs::path& folder) {
                const fs::path real = write(folder, "real.pdf", PDFFixtures::letterPages(1));
                fs::create_symlink(real, folder / "link.pdf");
                PreviewService::pdf(folder / "link.pdf");
            },
            Code::unsafePath},
        ErrorCase{"cancelledPDF",
            [](const fs::path& folder) {
                PreviewService::pdf(write(folder, "in.pdf", PDFFixtures::letterPages(3)), cancelledToken());
            },
            std::nullopt},
        ErrorCase{"oversizedImage",
            [](const fs::path& folder) {
                PreviewService::image(
                    oversized(folder, "big.png", ImageFixtures::png(10, 10), PreviewService::maximumImageBytes));
            },
            Code::workloadTooLarge},
        ErrorCase{"gifImage",
            [](const fs::path& folder) { PreviewService::image(write(folder, "a.gif", ImageFixtures::gif())); },
            Code::invalidImage},
        ErrorCase{"animatedPNG",
            [](const fs::path& folder) { PreviewService::image(write(folder, "a.png", ImageFixtures::animatedPNG())); },
            Code::invalidImage},
        ErrorCase{"truncatedJPEG",
            [](const fs::path& folder) {
                const Bytes whole = ImageFixtures::jpeg();
                PreviewService::image(write(folder, "a.jpg", ImageFixtures::truncated(whole, whole.size() / 2)));
            },
            Code::invalidImage},
        ErrorCase{"pngFailingItsChecks",
            [](const fs::path& folder) {
                PreviewService::image(write(folder, "a.png", ImageFixtures::pngFailingItsChecks()));
            },
            Code::invalidImage},
        ErrorCase{"jpegWithCorruptScan",
            [](const fs::path& folder) {
                PreviewService::image(write(folder, "a.jpg", ImageFixtures::jpegWithCorruptScan()));
            },
            Code::invalidImage},
        ErrorCase{"jpegClaimingMoreThanItHolds",
            [](const fs::path& folder) {
                PreviewService::image(write(folder, "a.jpg", ImageFixtures::jpegClaimingMoreThanItHolds()));
            },
            Code::invalidImage},
        ErrorCase{"pixelAreaOverTheCap",
            [](const fs::path& folder) {
                PreviewService::image(write(folder, "a.png", ImageFixtures::png(8'000, 5'001)));
            },
            Code::invalidImage},
        ErrorCase{"cancelledImage",
            [](const fs::path& folder) {
                PreviewService::image(write(folder, "a.png", ImageFixtures::png(10, 10)), cancelledToken());
            },
            std::nullopt}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// The path form of the PDF reader passes the file checks' errors on unchanged and otherwise reads
// exactly what the bytes form reads.
TEST(PDFReadFromFile, readsTheFileThroughTheFileChecks)
{
    QuilletTest::TemporaryDirectory folder;
    const Bytes bytes = PDFFixtures::letterPages(2);
    const PDFProcessor::PDFDocument document = PDFProcessor::read(write(folder.path(), "in.pdf", bytes));
    EXPECT_EQ(document.pageCount(), 2);
    // The four-iterator form of std::equal also compares lengths, so a shortened or padded read
    // fails.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), document.bytes().begin(), document.bytes().end()));

    // Ten letters in an ordinary file get past the file checks, so this error comes from the PDF
    // parsing.
    EXPECT_QUILLET_ERROR(invalidPDF, PDFProcessor::read(write(folder.path(), "text.pdf", Bytes(10, std::byte{'x'}))));
    // A folder instead of a file.
    EXPECT_QUILLET_ERROR(unsupportedInput, PDFProcessor::read(folder.path()));
    // A relative path is refused as unsafePath, the same code a symbolic link gets.
    EXPECT_QUILLET_ERROR(unsafePath, PDFProcessor::read(fs::path("in.pdf")));
}

} // namespace
