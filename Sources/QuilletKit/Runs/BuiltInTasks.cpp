#include "Runs/BuiltInTasks.h"

#include "Catalog/CountedSentences.h"
#include "Core/Cancellation.h"
#include "Core/JSONReader.h"
#include "Core/QuilletError.h"
#include "Files/ChecksumRecords.h"
#include "Files/ConcurrentDigests.h"
#include "Files/FileSafety.h"
#include "Files/ResultWriter.h"
#include "Files/SHA256.h"
#include "Files/SafeNames.h"
#include "Processors/ImageProcessor.h"
#include "Processors/PDFProcessor.h"
#include "Runs/ModuleLoader.h"
#include "Runs/WorkflowExecutor.h"

#include <algorithm>
#include <cstdio>

namespace Quillet::BuiltInTasks {

namespace {

using Code = QuilletError::Code;

} // namespace

std::string resize(const JobRequest& request,
    std::int64_t edge,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    const auto count = static_cast<std::int64_t>(request.inputs.size());
    for (std::int64_t i = 0; i < count; ++i) {
        throwIfStopRequested(stop);
        const auto& input = request.inputs[static_cast<std::size_t>(i)];
        // Each image lives only in this scope, so one at a time is held in memory.
        {
            const auto bytes = FileSafety::read(input, WorkflowExecutor::maximumInputBytes, stop);
            const auto png
                = Modules::decodeAndEncode(bytes, edge, ImageFormat::png, 1.0, WorkflowExecutor::maximumResizePixels);
            if (std::max(png.width, png.height) > edge)
                throw QuilletError(Code::outputVerificationFailed, "resized image larger than the edge");
            transaction.write(png.bytes,
                SafeNames::numberedOutput(
                    static_cast<std::size_t>(i + 1), input, ".png", "Image", 60, UnicodeText::Measure::scalars),
                stop);
        }
        report(progress, static_cast<double>(i + 1) * 0.9 / static_cast<double>(count),
            CountedSentences::resizeProgress(i + 1, count));
    }
    return CountedSentences::resizedCopies(count);
}

std::string mergePDF(const JobRequest& request,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    const auto count = static_cast<std::int64_t>(request.inputs.size());
    const PDFProcessor::MergedPDF merged = Modules::mergePDF(
        request.inputs, WorkflowExecutor::maximumInputBytes, WorkflowExecutor::maximumMergedPages,
        [&](std::int64_t done) {
            report(progress, static_cast<double>(done) * 0.85 / static_cast<double>(count),
                CountedSentences::combineProgress(done, count));
        },
        stop);
    transaction.write(merged.bytes, "Combined.pdf", stop);
    return CountedSentences::combinedPDFs(count, merged.pages);
}

std::string checksum(const JobRequest& request,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    const auto count = static_cast<std::int64_t>(request.inputs.size());
    ChecksumManifest manifest;
    ConcurrentDigests::ofFiles(
        request.inputs, WorkflowExecutor::maximumHashedBytes,
        [&](std::size_t i, const SHA256::FileDigest& digest) {
            manifest.files.push_back(ChecksumEntry{request.inputs[i].filename().string(), digest.bytes, digest.hex});
            report(progress, static_cast<double>(i + 1) * 0.9 / static_cast<double>(count),
                CountedSentences::checksumProgress(static_cast<std::int64_t>(i) + 1, count));
        },
        stop);
    const auto json = FileProcessor::json(manifest);
    bool readsBack = false;
    try {
        const auto readBack
            = JSONReader::parse(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
        readsBack = checksumManifestFromJSON(JSONReader(readBack)).files == manifest.files;
    } catch (const DecodingError&) {
        // Not readable as a manifest: refused below like one that reads back otherwise.
    }
    if (!readsBack)
        throw QuilletError(Code::outputVerificationFailed, "manifest does not read back");
    transaction.write(json, ChecksumManifest::fileName, stop);
    return CountedSentences::fingerprints(count);
}

} // namespace Quillet::BuiltInTasks
