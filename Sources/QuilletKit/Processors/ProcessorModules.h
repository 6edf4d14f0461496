#pragma once

#include <cstdint>

#include "Processors/DocumentProcessor.h"
#include "Processors/FileProcessor.h"
#include "Processors/ImageProcessor.h"
#include "Processors/MediaProcessor.h"
#include "Processors/PDFProcessor.h"
#include "Processors/PreviewService.h"

// The processors behind the heavy libraries (FFmpeg, libvips, poppler and cairo, tesseract; gio and
// libzip for the file tasks) live in
// shared modules that a program loads the first time one of their tasks runs, so a program that never
// runs them never maps those libraries. Each module exports one C entry, `quillet_module`, returning its
// table; the entries a module does not hold are null.
namespace Quillet::ProcessorModules {

// The PDF tasks come in three modules and the document tasks in two, by the libraries they need
// (Processors/PDFTaskGroups.h, Processors/DocumentTaskGroups.h).
enum class Family {
    pdf,
    pdfText,
    pdfDrawing,
    image,
    media,
    document,
    documentText,
    files,
};

// Changes whenever the table's layout or a signature in it changes: a module of another build is refused.
inline constexpr std::uint32_t tableVersion = 2;

struct Table
{
    std::uint32_t version = tableVersion;
    std::uint32_t size = sizeof(Table);
    decltype(&PDFProcessor::run) pdfRun = nullptr;
    decltype(&PDFProcessor::merge) pdfMerge = nullptr;
    decltype(&PreviewService::pdf) pdfPreview = nullptr;
    decltype(&ImageProcessor::run) imageRun = nullptr;
    decltype(&ImageProcessor::decodeAndEncode) imageDecodeAndEncode = nullptr;
    decltype(&ImageProcessor::source) imageSource = nullptr;
    decltype(&PreviewService::image) imagePreview = nullptr;
    decltype(&MediaProcessor::run) mediaRun = nullptr;
    decltype(&DocumentProcessor::run) documentRun = nullptr;
    decltype(&FileProcessor::run) filesRun = nullptr;
};

using Entry = const Table* (*)();
inline constexpr const char* entryName = "quillet_module";

} // namespace Quillet::ProcessorModules
