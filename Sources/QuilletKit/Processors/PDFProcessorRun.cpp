#include "Processors/PDFProcessor.h"

#include "Core/Overloaded.h"
#include "Processors/PDFTasks.h"

// Every PDF task, for the module that holds them all; its own file, so that the modules of fewer
// tasks (PDFPagesGroup.cpp, PDFTextGroup.cpp) do not link the libraries of the others.
namespace Quillet::PDFProcessor {

std::string run(const JobRequest& request,
    const PDFOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    using O = PDFOptions;
    namespace T = PDFTasks;
    const T::Run context{request, transaction, progress, stop};
    if (std::holds_alternative<O::FromImages>(options.value))
        return T::fromImages(request, context);
    // Compression only needs qpdf, which can read the input where it lies instead of from a copy.
    if (std::holds_alternative<O::Compress>(options.value)) {
        PDFDocument document = T::readOnlyInput(request, stop, T::Reading::inPlace);
        return T::compress(document, context);
    }
    PDFDocument document = T::readOnlyInput(request, stop);
    return std::visit(Overloaded{
                          [&](const O::Split& c) { return T::split(document, c.pagesPerFile, context); },
                          [&](const O::Extract& c) { return T::extract(document, c.pages, context); },
                          [&](const O::Remove& c) { return T::remove(document, c.pages, context); },
                          [&](const O::Rotate& c) { return T::rotate(document, c.pages, c.degrees, context); },
                          [&](const O::Reorder& c) { return T::reorder(document, c.pages, context); },
                          [&](const O::FromImages&) { return T::fromImages(request, context); },
                          [&](const O::ToImages& c) { return T::toImages(document, c.dpi, context); },
                          [&](const O::Compress&) { return T::compress(document, context); },
                          [&](const O::Crop& c) { return T::crop(document, c.insetPercent, context); },
                          [&](const O::Number& c) { return T::number(document, c.start, context); },
                          [&](const O::Watermark& c) { return T::watermark(document, c.text, context); },
                          [&](const O::ExtractText&) { return T::extractText(document, context); },
                          [&](const O::OCR&) { return T::ocr(document, context); },
                          [&](const O::Protect& c) { return T::protect(document, c.password, context); },
                          [&](const O::Fill& c) { return T::fill(document, c.fields, context); },
                      },
        options.value);
}

} // namespace Quillet::PDFProcessor
