#include <algorithm>
#include <cstdio>
#include <optional>

#include <pango/pangocairo.h>
#include <poppler.h>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QUtil.hh>
#include <vips/vips8>

#include "Catalog/CountedSentences.h"
#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Core/UnicodeText.h"
#include "Processors/GraphicsHandles.h"
#include "Processors/PDFTasks.h"
#include "Processors/TextRecognizer.h"

namespace Quillet::PDFTasks {

namespace {

using Code = QuilletError::Code;

// Tighter than the 200 pages that `PDFProcessor::read` accepts, so a document can open there and
// still be refused here.
constexpr std::int64_t maximumPages = 100;
// Two pixels per point: a 612 × 792 point page renders as 1224 × 1584 pixels.
constexpr std::int64_t recognitionDPI = 144;
// In pixels. At 144 dpi it takes effect once a page side passes 5,000 points; the scan then has
// fewer pixels per point, and the page keeps its size.
constexpr std::int64_t maximumEdge = 10'000;
// Counts the JPEG and content stream of rebuilt pages together; copied pages add nothing to it.
constexpr std::int64_t maximumRecognizedBytes = 512'000'000;
// Font size as a share of the line's box height: a box 20 points high gives 17 point text.
constexpr double fontShare = 0.85;
constexpr int scanQuality = 85;

// WinAnsi codes 0x80 to 0x9F; the rest of the upper half is Latin-1 itself.
constexpr char32_t windows1252[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161,
    0x203A, 0x0153, 0, 0x017E, 0x0178};

// UTF-8 text in the font's WinAnsi encoding; what it cannot show becomes "?".
std::string winAnsi(std::string_view text)
{
    std::string encoded;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte gives the sequence length, and the mask below keeps its payload bits. For
        // the euro sign, E2 82 AC, the length is 3 and the mask 0x0F, which builds up 0x2, 0x82
        // and then 0x20AC; the table has that at index 0, so the result is byte 0x80.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t scalar = length == 1 ? lead : lead & (0x7F >> length);
        // The bound on `text.size()` stops a sequence cut off at the end of the text from reading
        // past it.
        for (int i = 1; i < length && at + static_cast<std::size_t>(i) < text.size(); ++i)
            scalar = (scalar << 6) | (static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]) & 0x3F);
        at += static_cast<std::size_t>(length);
        if ((scalar >= 0x20 && scalar < 0x7F) || (scalar >= 0xA0 && scalar <= 0xFF)) {
            encoded += static_cast<char>(scalar);
            continue;
        }
        const auto* found = std::find(std::begin(windows1252), std::end(windows1252), scalar);
        // Zero marks the unassigned codes in the table, so a NUL in the text would match one of
        // them without the second test.
        encoded += found != std::end(windows1252) && scalar != 0
            ? static_cast<char>(0x80 + (found - std::begin(windows1252)))
            : '?';
    }
    return encoded;
}

// Measures text in Nimbus Sans, whose widths are Helvetica's: what a viewer uses for the layer.
class Measure
{
public:
    Measure()
        : m_map(pango_cairo_font_map_new())
        , m_context(pango_font_map_create_context(PANGO_FONT_MAP(m_map.get())))
        , m_layout(pango_layout_new(static_cast<PangoContext*>(m_context.get())))
        , m_font(pango_font_description_from_string("Nimbus Sans"))
    {
        // Measuring at 1000 units keeps rounding small; `width` divides by 1000 again, and the
        // caller multiplies by the real font size.
        pango_font_description_set_absolute_size(m_font.get(), 1000.0 * PANGO_SCALE);
        pango_layout_set_font_description(static_cast<PangoLayout*>(m_layout.get()), m_font.get());
    }

    // The width of `text` at a size of 1 point.
    double width(const std::string& text)
    {
        auto* layout = static_cast<PangoLayout*>(m_layout.get());
        pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        return static_cast<double>(logical.width) / PANGO_SCALE / 1000.0;
    }

private:
    GraphicsHandles::Object<void> m_map;
    GraphicsHandles::Object<void> m_context;
    GraphicsHandles::Object<void> m_layout;
    GraphicsHandles::Font m_font;
};

// A hex string needs no escaping of parentheses or backslashes in the content stream. The cast to
// unsigned keeps bytes from 0x80 up at two digits, as in E9, where a negative char would be
// sign-extended.
std::string hex(std::string_view bytes)
{
    std::string out;
    char digits[3];
    for (char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(c));
        out += digits;
    }
    return out;
}

// Fixed notation, since PDF numbers have no exponent form.
std::string number(double value)
{
    return QUtil::double_to_string(value, 3);
}

// A new upright page of `output`, `width` × `height` points (the original page as the reader sees
// it, so the size is kept even when the rendering was limited), showing the rendered image with
// the recognised lines as invisible, selectable text over it. Returns the page and its bytes.
std::pair<QPDFObjectHandle, std::size_t> recognisedPage(QPDF& output,
    QPDFObjectHandle font,
    const ImageProcessor::Image& image,
    const std::vector<TextRecognizer::Line>& lines,
    double width,
    double height,
    Measure& measure)
{
    std::string jpeg;
    try {
        VipsBlob* blob = image.pixels().jpegsave_buffer(
            vips::VImage::option()->set("Q", scanQuality)->set("strip", true)->set("optimize_coding", true));
        std::size_t size = 0;
        const void* data = vips_blob_get(blob, &size);
        jpeg.assign(static_cast<const char*>(data), size);
        // The blob belongs to the caller, and its bytes have been copied into `jpeg` by now.
        vips_area_unref(VIPS_AREA(blob));
    } catch (const vips::VError& error) {
        throw QuilletError(Code::outputFailed, error.what());
    }
    QPDFObjectHandle picture = QPDFObjectHandle::newStream(&output, jpeg);
    picture.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    picture.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    picture.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(image.width()));
    picture.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(image.height()));
    picture.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    picture.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    // The stream data is already JPEG, so it is declared as such and not encoded again.
    picture.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));

    const double scaleX = width / static_cast<double>(image.width());
    const double scaleY = height / static_cast<double>(image.height());
    // An image fills a unit square, so the matrix stretches it over the page. `q` and `Q` confine
    // that matrix to the picture, leaving the text in points. `3 Tr` makes the text invisible.
    std::string content = "q " + number(width) + " 0 0 " + number(height) + " 0 0 cm /Scan Do Q\nBT 3 Tr\n";
    for (const TextRecognizer::Line& line : lines) {
        const double boxWidth = line.width * scaleX;
        const double boxHeight = line.height * scaleY;
        const double size = std::max(1.0, fontShare * boxHeight);
        const double measured = measure.width(line.text) * size;
        // Text is only ever narrowed. At 0.5 points per pixel, a 400 × 40 pixel box is 200 × 20
        // points and the size is 17; text measuring 255 points there gets 200 / 255, written as
        // 78.431 percent. Below 1 point the division is avoided, as empty text would make it
        // divide by zero.
        const double squeeze = measured >= 1 ? std::min(1.0, boxWidth / measured) : std::min(1.0, boxWidth);
        const double left = line.left * scaleX;
        // Image rows count down from the top while PDF y counts up from the bottom. On a 792 point
        // page, that box with its top at pixel 100 has its bottom at 792 - 140 × 0.5 = 722.
        const double bottom = height - (line.top + line.height) * scaleY;
        content += "/Layer " + number(size) + " Tf " + number(squeeze * 100) + " Tz 1 0 0 1 " + number(left) + " "
            + number(bottom) + " Tm <" + hex(winAnsi(line.text)) + "> Tj\n";
    }
    content += "ET\n";
    QPDFObjectHandle page = output.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + number(width) + " " + number(height) + "] >>"));
    QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> /Font << >> >>");
    resources.getKey("/XObject").replaceKey("/Scan", picture);
    resources.getKey("/Font").replaceKey("/Layer", font);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&output, content));
    return {page, jpeg.size() + content.size()};
}

} // namespace

std::string ocr(PDFDocument& document, const Run& run)
{
    const std::int64_t count = document.pageCount();
    if (count > maximumPages)
        throw QuilletError(Code::workloadTooLarge, "too many pages to recognise");
    // Every page is weighed before poppler reads any of them; render weighs the images of a page it draws.
    for (std::int64_t index = 0; index < count; ++index)
        PDFProcessor::pageWorkload(document, index, PDFProcessor::PageUse::text);
    // Made for the first page that needs it: a document whose pages all have text needs no language data.
    std::optional<TextRecognizer> recognizer;
    Measure measure;
    const GraphicsHandles::PopplerHandle reader
        = GraphicsHandles::openPoppler(document.bytes(), nullptr, Code::invalidPDF);
    auto output = std::make_unique<QPDF>();
    std::int64_t lines = 0;
    std::int64_t retained = 0;
    std::size_t recognisedBytes = 0;
    readingPDF([&] {
        output->emptyPDF();
        QPDFPageDocumentHelper outputPages(*output);
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(document.qpdf()).getAllPages();
        const QPDFObjectHandle font = output->makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
        for (std::int64_t index = 0; index < count; ++index) {
            throwIfStopRequested(run.stop);
            const QPDFPageObjectHelper& page = pages[static_cast<std::size_t>(index)];
            if (!UnicodeText::trimmingWhitespaceAndNewlines(pageText(reader.get(), static_cast<int>(index))).empty()) {
                // A page that already has text is copied as it is.
                outputPages.addPage(page, false);
                ++retained;
            } else {
                const ImageProcessor::Image image
                    = PDFProcessor::render(document, index, recognitionDPI, maximumEdge, run.stop);
                if (!recognizer)
                    recognizer.emplace();
                const std::vector<TextRecognizer::Line> found
                    = recognizer->lines(image, static_cast<int>(recognitionDPI), run.stop);
                throwIfStopRequested(run.stop);
                const PDFProcessor::PageArea area = PDFProcessor::visibleArea(page.getObjectHandle());
                const bool turned = PDFProcessor::rotation(page.getObjectHandle()) % 180 == 90;
                const auto [made, bytes] = recognisedPage(*output, font, image, found,
                    turned ? area.height() : area.width(), turned ? area.width() : area.height(), measure);
                recognisedBytes += bytes;
                if (recognisedBytes > static_cast<std::size_t>(maximumRecognizedBytes))
                    throw QuilletError(Code::workloadTooLarge, "recognised pages over the size limit");
                outputPages.addPage(QPDFPageObjectHelper(made), false);
                lines += static_cast<std::int64_t>(found.size());
            }
            run.report(static_cast<double>(index + 1) * 0.9 / static_cast<double>(count),
                "Read page " + std::to_string(index + 1) + " of " + std::to_string(count));
        }
    });
    if (lines == 0 && retained == 0)
        throw QuilletError(Code::noRecognizedText, "no text found");
    throwIfStopRequested(run.stop);
    const std::vector<std::byte> bytes = written(*output);
    {
        const GraphicsHandles::PopplerHandle check
            = GraphicsHandles::openPoppler(bytes, nullptr, Code::outputVerificationFailed);
        bool anyText = false;
        for (int index = 0; index < poppler_document_get_n_pages(check.get()) && !anyText; ++index)
            anyText = !UnicodeText::trimmingWhitespaceAndNewlines(pageText(check.get(), index)).empty();
        if (!anyText)
            throw QuilletError(Code::outputVerificationFailed, "the searchable PDF has no text");
    }
    PDFProcessor::verify(bytes, count);
    run.transaction.write(bytes, "Searchable.pdf", run.stop);
    return CountedSentences::recognizedLines(lines, retained);
}

} // namespace Quillet::PDFTasks
