#pragma once

#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Processors/VipsImage.h"

namespace Quillet {
class TextRecognizer;
}

// The operations behind DocumentProcessor::run, one file per task. Private to the processor; each
// throws QuilletError or CancellationError only.
namespace Quillet::DocumentTasks {

// U+FEFF in UTF-8.
inline constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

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
