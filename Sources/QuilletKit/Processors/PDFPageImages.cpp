#include <algorithm>
#include <cmath>

#include <qpdf/QPDF.hh>

#include "Processors/PDFTasks.h"

#include "Catalog/CountedSentences.h"

namespace Quillet::PDFTasks {

namespace {

constexpr std::int64_t maximumEdge = 10'000;
constexpr double pngQuality = 0.85;
// A page being made into a PNG holds about this many times its RGB bitmap (the rendered tiles,
// the decoder's copy, the encoder's pipeline and what the threads' heaps keep of them), and the
// pages in flight together about this many bytes: fewer render at once when the pages are large.
constexpr std::int64_t heldPerBitmapByte = 6;
constexpr std::int64_t pagesInFlightBytes = 80'000'000;

// The RGB bitmap of page `index` at `dpi`, in bytes, as far as its boxes tell; 0 when they do not
// (rendering then reports why).
std::int64_t bitmapBytes(PDFDocument& document, std::int64_t index, std::int64_t dpi)
{
    try {
        const std::vector<QPDFObjectHandle>& pages = document.qpdf().getAllPages();
        const PDFProcessor::PageArea area = PDFProcessor::visibleArea(pages.at(static_cast<std::size_t>(index)));
        const auto side = [dpi](double points) {
            return std::clamp<std::int64_t>(std::llround(points / 72.0 * static_cast<double>(dpi)), 1, maximumEdge);
        };
        return side(area.width()) * side(area.height()) * 3;
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

std::string toImages(PDFDocument& document, std::int64_t dpi, const Run& run)
{
    const std::int64_t count = document.pageCount();
    // Every page is weighed before any is rendered; the dearest page decides how many render at once.
    std::int64_t imageBytes = 0;
    std::int64_t bitmap = 0;
    for (std::int64_t index = 0; index < count; ++index) {
        throwIfStopRequested(run.stop);
        imageBytes = std::max(
            imageBytes, PDFProcessor::pageWorkload(document, index, PDFProcessor::PageUse::rendering).imageBytes);
        bitmap = std::max(bitmap, bitmapBytes(document, index, dpi));
    }
    produceInOrder(
        document, count, imageBytes, run.stop,
        [dpi, &run](PDFDocument& own, std::int64_t index) {
            // The bitmap lives only in this scope; only the encoded page is kept.
            const ImageProcessor::Image image = PDFProcessor::render(own, index, dpi, maximumEdge, run.stop);
            return ImageProcessor::encode(image, ImageFormat::png, pngQuality);
        },
        [&](std::int64_t index, std::vector<std::byte> png) {
            run.transaction.write(png, numberedName("Page-", index + 1, ".png"), run.stop);
            run.report(static_cast<double>(index + 1) * 0.9 / static_cast<double>(count),
                "Rendered page " + std::to_string(index + 1) + " of " + std::to_string(count));
        },
        pagesInFlightBytes / std::max<std::int64_t>(1, heldPerBitmapByte * bitmap));
    return CountedSentences::exportedPages(count, dpi);
}

} // namespace Quillet::PDFTasks
