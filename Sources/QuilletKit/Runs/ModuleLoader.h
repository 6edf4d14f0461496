#pragma once

#include <filesystem>

#include "Processors/ProcessorModules.h"

// Finds and loads the processor modules. A program calls the heavy processors through these, never
// directly, so it maps a family's libraries only when one of its tasks (or previews) runs.
namespace Quillet::ModuleLoader {

// The module's file name: "quillet-pdf.so".
const char* fileName(ProcessorModules::Family family);

// Where the modules are: the "lib" folder beside the running program's own folder (build/lib for
// build/Bench/quillet-run, Contents/lib for a bundle's Contents/bin/Quillet).
std::filesystem::path folder();

// The table of the module at `file`; outputFailed, naming the file, when it cannot be loaded, has no
// entry or comes from another build. A loaded module stays loaded.
const ProcessorModules::Table& load(const std::filesystem::path& file);

// The family's table from `folder()`, loaded on first use; outputFailed as `load`, also when the module
// lacks an entry of its family.
const ProcessorModules::Table& table(ProcessorModules::Family family);

} // namespace Quillet::ModuleLoader

// The processors' entries, through their modules.
namespace Quillet::Modules {

std::string runPDF(const JobRequest& request,
    const PDFOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop);
PDFProcessor::MergedPDF mergePDF(std::span<const std::filesystem::path> inputs,
    std::int64_t inputBytes,
    std::int64_t pageLimit,
    const std::function<void(std::int64_t merged)>& merged,
    const std::stop_token& stop);
DocumentPreview pdfPreview(const std::filesystem::path& file, std::stop_token stop = {});

std::string runImage(const JobRequest& request,
    const ImageOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop);
ImageProcessor::EncodedImage decodeAndEncode(std::span<const std::byte> data,
    std::int64_t edge,
    ImageFormat format,
    double quality,
    std::int64_t pixelLimit = ImageProcessor::maximumPixels);
ImageProcessor::ImageSource imageSource(std::span<const std::byte> data,
    std::int64_t pixelLimit = ImageProcessor::maximumPixels);
std::vector<std::byte> imagePreview(const std::filesystem::path& file, std::stop_token stop = {});

std::string runMedia(const JobRequest& request,
    const MediaOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop);

std::string runDocument(const JobRequest& request,
    const DocumentOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop);

std::string runFiles(const JobRequest& request,
    const FileOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop);

} // namespace Quillet::Modules
