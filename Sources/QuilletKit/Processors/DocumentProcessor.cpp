#include "Processors/DocumentProcessor.h"

#include <memory>
#include <optional>

#include "Catalog/CountedSentences.h"
#include "Core/Cancellation.h"
#include "Core/Overloaded.h"
#include "Core/QuilletError.h"
#include "Files/FileSafety.h"
#include "Processors/DocumentTaskGroups.h"
#include "Processors/DocumentTasks.h"
#include "Processors/TextRecognizer.h"

namespace Quillet::DocumentProcessor {

namespace {

using Code = QuilletError::Code;
using DocumentTasks::outputName;
using DocumentTasks::perInput;
using DocumentTasks::writeText;

// The token reaches only the read; once decoding has begun it runs to its end.
ImageProcessor::Image readImage(const std::filesystem::path& file, const std::stop_token& stop)
{
    const auto data = FileSafety::read(file, maximumImageBytes, stop);
    return ImageProcessor::decode(data, imageEdge);
}

// Compares ASCII letters without regard to case: "NOTES.MD" is Markdown, "notes.markdown" is not.
// A file named just ".md" has no extension for std::filesystem and counts as plain text.
bool isMarkdown(const std::filesystem::path& input)
{
    std::string extension = input.extension().string();
    for (char& c : extension)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return extension == ".md";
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
                          [&](const DocumentOptions::Diff&) {
                              return DocumentTaskGroups::runText(request, options, transaction, progress, stop);
                          },
                          [&](const DocumentOptions::Cleanup&) {
                              return DocumentTaskGroups::runText(request, options, transaction, progress, stop);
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
