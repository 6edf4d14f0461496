#include "Processors/DocumentTaskGroups.h"

#include "Catalog/CountedSentences.h"
#include "Core/QuilletError.h"
#include "Files/SafeNames.h"
#include "Processors/DocumentProcessor.h"
#include "Processors/DocumentTasks.h"

// The text tasks and what every document task shares: nothing here may reach the drawing libraries,
// or the text module would map them all again.
namespace Quillet {

namespace {

using Code = QuilletError::Code;

constexpr std::size_t maximumBaseCharacters = 70;

std::string compare(const JobRequest& request, OutputTransaction& transaction, const std::stop_token& stop)
{
    if (request.inputs.size() < 2)
        throw QuilletError::selectInputs(2);
    const auto& oldFile = request.inputs[0];
    const auto& newFile = request.inputs[1];
    const auto oldLines = DocumentTasks::lines(DocumentProcessor::readText(oldFile, stop));
    const auto newLines = DocumentTasks::lines(DocumentProcessor::readText(newFile, stop));
    if (oldLines.size() > DocumentProcessor::maximumComparedLines
        || newLines.size() > DocumentProcessor::maximumComparedLines)
        throw QuilletError(Code::workloadTooLarge, "more than 5,000 lines to compare");
    const auto comparison
        = DocumentTasks::compared(oldFile.filename().string(), oldLines, newFile.filename().string(), newLines, stop);
    DocumentTasks::writeText(transaction, comparison.report, "Text comparison.txt", stop);
    return CountedSentences::comparedLines(comparison.changes);
}

} // namespace

void DocumentTasks::writeText(OutputTransaction& transaction,
    std::string_view text,
    std::string_view name,
    const std::stop_token& stop)
{
    while (text.starts_with(byteOrderMark))
        text.remove_prefix(byteOrderMark.size());
    transaction.write(std::as_bytes(std::span(text.data(), text.size())), name, stop);
}

std::string DocumentTasks::outputName(const std::filesystem::path& input, std::size_t index, std::string_view extension)
{
    return SafeNames::numberedOutput(index + 1, input, extension, "Document", maximumBaseCharacters);
}

std::string DocumentTaskGroups::runText(const JobRequest& request,
    const DocumentOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    if (group(options) != Group::text)
        throw QuilletError(Code::invalidOptions, "not a task of this group");
    if (std::holds_alternative<DocumentOptions::Diff>(options.value))
        return compare(request, transaction, stop);
    return DocumentTasks::perInput(request, progress, stop, [&](const auto& input, std::size_t i) {
        const std::string text = DocumentTasks::cleaned(DocumentProcessor::readText(input, stop));
        DocumentTasks::writeText(transaction, text, DocumentTasks::outputName(input, i, ".txt"), stop);
    });
}

} // namespace Quillet
