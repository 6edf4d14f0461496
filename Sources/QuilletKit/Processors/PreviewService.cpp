#include "Processors/PreviewService.h"

#include <algorithm>

#include "Core/Cancellation.h"
#include "Files/FileSafety.h"
#include "Processors/PDFDocument.h"
#include "Processors/VipsImage.h"

namespace Quillet::PreviewService {

DocumentPreview pdf(const std::filesystem::path& file, std::stop_token stop)
{
    PDFProcessor::PDFDocument document = PDFProcessor::read(file, stop);

    DocumentPreview preview;
    const std::int64_t pages = document.pageCount();
    preview.pages.reserve(static_cast<std::size_t>(pages));
    for (std::int64_t index = 0; index < pages; ++index) {
        throwIfStopRequested(stop);
        const ImageProcessor::Image thumbnail = PDFProcessor::render(document, index, pageDPI, pageEdge, stop);
        preview.pages.push_back(
            PDFPreviewPage{index + 1, ImageProcessor::encode(thumbnail, ImageFormat::png, thumbnailQuality),
                static_cast<double>(thumbnail.width()), static_cast<double>(thumbnail.height())});
    }

    for (const auto& [name, widgets] : PDFProcessor::editableFields(document.qpdf())) {
        // Every listed field has at least one widget; the value is the field's, as its first widget shows it.
        QPDFFormFieldObjectHelper field = widgets.front().field;
        preview.fields.push_back(PDFFormField{name, field.getValueAsString()});
    }
    std::stable_sort(preview.fields.begin(), preview.fields.end(),
        [](const PDFFormField& a, const PDFFormField& b) { return a.name < b.name; });
    return preview;
}

std::vector<std::byte> image(const std::filesystem::path& file, std::stop_token stop)
{
    const std::vector<std::byte> data = FileSafety::read(file, maximumImageBytes, stop);
    // Last chance to stop: decoding and encoding below cannot be interrupted.
    throwIfStopRequested(stop);
    const ImageProcessor::Image thumbnail = ImageProcessor::decode(data, imageEdge);
    return ImageProcessor::encode(thumbnail, ImageFormat::png, thumbnailQuality);
}

} // namespace Quillet::PreviewService
