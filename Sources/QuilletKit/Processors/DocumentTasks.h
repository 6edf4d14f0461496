#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Catalog/CountedSentences.h"
#include "Catalog/JobRecords.h"
#include "Core/Cancellation.h"
#include "Files/OutputTransaction.h"
#include "Processors/VipsImage.h"

namespace Quillet {
class TextRecognizer;
}

// The operations behind DocumentProcessor::run, one file per task. Private to the processor; each
// throws QuilletError or CancellationError only.
namespace Quillet::DocumentTasks {

// U+FEFF in UTF-8.
inline constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Every text output goes through here: none starts with a byte-order mark, whatever an input or a
// QR payload began with.
void writeText(OutputTransaction& transaction,
    std::string_view text,
    std::string_view name,
    const std::stop_token& stop);

// The name of the output of the input at `index`: its number, the input's name and `extension`.
std::string outputName(const std::filesystem::path& input, std::size_t index, std::string_view extension);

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

// A line comparison as written to "Text comparison.txt".
struct Comparison
{
    std::string report;
    std::int64_t changes = 0;
};

// The shortest edit script from `oldLines` to `newLines`, lines compared in NFC: the two header
// lines, then the removals from the last old line up, then the insertions from the first new line
// down, or "No line changes.". Checks `stop` before each change line.
Comparison compared(std::string_view oldName,
    std::span<const std::string> oldLines,
    std::string_view newName,
    std::span<const std::string> newLines,
    const std::stop_token& stop);

// `text` split at every line feed (a final line feed gives a last, empty line).
std::vector<std::string> lines(std::string_view text);

// Trailing spaces and tabs removed from every line, and a final line feed.
std::string cleaned(std::string_view text);

// A PNG of `text` (its UTF-8 bytes in 8-bit mode, level M, 6-pixel modules, a 24-pixel white
// margin), decoded again and read back: outputFailed when it cannot be made,
// outputVerificationFailed when it does not read back as `text`.
std::vector<std::byte> qrCode(std::string_view text);

// The lines `recognizer` finds in `image`, joined with line feeds; noRecognizedText when none.
std::string recognizedText(TextRecognizer& recognizer, const ImageProcessor::Image& image);

} // namespace Quillet::DocumentTasks
