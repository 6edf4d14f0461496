#include <algorithm>

#include "Processors/PDFTasks.h"

#include "Catalog/CountedSentences.h"

namespace Quillet::PDFTasks {

namespace {

constexpr std::int64_t maximumEdge = 10'000;
constexpr double pngQuality = 0.85;

} // namespace

std::string toImages(PDFDocument& document, std::int64_t dpi, const Run& run)
{
    const std::int64_t count = document.pageCount();
    // Every page is weighed before any is rendered; the dearest page decides how many render at once.
    std::int64_t imageBytes = 0;
    for (std::int64_t index = 0; index < count; ++index) {
        throwIfStopRequested(run.stop);
        imageBytes = std::max(
            imageBytes, PDFProcessor::pageWorkload(document, index, PDFProcessor::PageUse::rendering).imageBytes);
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
        });
    return CountedSentences::exportedPages(count, dpi);
}

} // namespace Quillet::PDFTasks
