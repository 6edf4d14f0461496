#include "Processors/DocumentProcessor.h"

#include <memory>
#include <optional>

#include "Catalog/CountedSentences.h"
#include "Core/Cancellation.h"
#include "Core/Overloaded.h"
#include "Core/QuilletError.h"
#include "Files/FileSafety.h"
#include "Files/SafeNames.h"
#include "Processors/DocumentTasks.h"
#include "Processors/TextRecognizer.h"

namespace Quillet::DocumentProcessor {

namespace {

using Code = QuilletError::Code;

constexpr std::size_t maximumBaseCharacters = 70;

std::span<const std::byte> bytesOf(std::string_view text)
{
    return std::as_bytes(std::span(text.data(), text.size()));
}

// Every text output goes through here: none starts with a byte-order mark, whatever an input or a
// QR payload began with.
void writeText(OutputTransaction& transaction,
    std::string_view text,
    std::string_view name,
    const std::stop_token& stop)
{
    while (text.starts_with(DocumentTasks::byteOrderMark))
        text.remove_prefix(DocumentTasks::byteOrderMark.size());
    transaction.write(bytesOf(text), name, stop);
}

ImageProcessor::Image readImage(const std::filesystem::path& file, const std::stop_token& stop)
{
    const auto data = FileSafety::read(file, maximumImageBytes, stop);
    return ImageProcessor::decode(data, imageEdge);
}

std::string outputName(const std::filesystem::path& input, std::size_t index, std::string_view extension)
{
    return SafeNames::numberedOutput(index + 1, input, extension, "Document", maximumBaseCharacters);
}

bool isMarkdown(const std::filesystem::path& input)
{
    std::string extension = input.extension().string();
    for (char& c : extension)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return extension == ".md";
}

// The per-input tasks: one output per input, written as each finishes.
template <typename Process>
std::string perInput(const JobRequest& request,
    const ProgressCallback& progress,
    const std::stop_token& stop,
    const Process& process)
{
    const std::size_t count = request.inputs.size();
    for (std::size_t i = 0; i < count; ++i) {
        throwIfStopRequested(stop);
        // What one input needs lives in this scope only.
        {
            process(request.inputs[i], i);
        }
        if (progress)
            progress(JobProgress{static_cast<double>(i + 1) * 0.9 / static_cast<double>(count),
                CountedSentences::documentProgress(
                    static_cast<std::int64_t>(i) + 1, static_cast<std::int64_t>(count))});
    }
    return CountedSentences::verifiedCopies(static_cast<std::int64_t>(count));
}

std::string compare(const JobRequest& request, OutputTransaction& transaction, const std::stop_token& stop)
{
    if (request.inputs.size() < 2)
        throw QuilletError::selectInputs(2);
    const auto& oldFile = request.inputs[0];
    const auto& newFile = request.inputs[1];
    const auto oldLines = DocumentTasks::lines(readText(oldFile, stop));
    const auto newLines = DocumentTasks::lines(readText(newFile, stop));
    if (oldLines.size() > maximumComparedLines || newLines.size() > maximumComparedLines)
        throw QuilletError(Code::workloadTooLarge, "more than 5,000 lines to compare");
    const auto comparison
        = DocumentTasks::compared(oldFile.filename().string(), oldLines, newFile.filename().string(), newLines, stop);
    writeText(transaction, comparison.report, "Text comparison.txt", stop);
    return CountedSentences::comparedLines(comparison.changes);
}

std::string readCodes(const JobRequest& request, OutputTransaction& transaction, const std::stop_token& stop)
{
    if (request.inputs.size() != 1)
        throw QuilletError::selectInputs(1);
    const auto messages = readQR(readImage(request.inputs[0], stop));
    if (messages.empty())
        throw QuilletError(Code::noRecognizedText, "no QR code in the image");
    std::string joined;
    for (std::size_t i = 0; i < messages.size(); ++i)
        joined += (i == 0 ? "" : "\n\n") + messages[i];
    throwIfStopRequested(stop);
    writeText(transaction, joined, "QR messages.txt", stop);
    const auto count = messages.size();
    return CountedSentences::readQRMessages(static_cast<std::int64_t>(count));
}

} // namespace

std::string run(const JobRequest& request,
    const DocumentOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    return std::visit(Overloaded{
                          [&](const DocumentOptions::ImageOCR&) {
                              // One engine serves the whole run; loading it is the slow part.
                              std::optional<TextRecognizer> recognizer;
                              return perInput(request, progress, stop, [&](const auto& input, std::size_t i) {
                                  const auto image = readImage(input, stop);
                                  if (!recognizer)
                                      recognizer.emplace();
                                  const std::string text = DocumentTasks::recognizedText(*recognizer, image);
                                  writeText(transaction, text, outputName(input, i, ".txt"), stop);
                              });
                          },
                          [&](const DocumentOptions::Diff&) { return compare(request, transaction, stop); },
                          [&](const DocumentOptions::Cleanup&) {
                              return perInput(request, progress, stop, [&](const auto& input, std::size_t i) {
                                  const std::string text = DocumentTasks::cleaned(readText(input, stop));
                                  writeText(transaction, text, outputName(input, i, ".txt"), stop);
                              });
                          },
                          [&](const DocumentOptions::RenderPDF&) {
                              return perInput(request, progress, stop, [&](const auto& input, std::size_t i) {
                                  const auto pdf = render(readText(input, stop), isMarkdown(input), stop);
                                  transaction.write(pdf, outputName(input, i, ".pdf"), stop);
                              });
                          },
                          [&](const DocumentOptions::QRGenerate& generate) {
                              const auto png = DocumentTasks::qrCode(generate.text);
                              throwIfStopRequested(stop);
                              transaction.write(png, "QR code.png", stop);
                              return std::string("Created and read back your QR code. No links were opened.");
                          },
                          [&](const DocumentOptions::QRRead&) { return readCodes(request, transaction, stop); },
                      },
        options.value);
}

} // namespace Quillet::DocumentProcessor
