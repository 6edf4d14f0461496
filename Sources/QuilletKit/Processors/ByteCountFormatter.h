#pragma once

#include <cstdint>
#include <string>

// Byte counts as the summaries of the image and file tasks show them: decimal units in the file
// style ("1 byte", "900 KB", "1.2 MB", "1.23 GB"), always in English with a point as the decimal
// mark (the window translates whole summaries, not numbers).
namespace Quillet::ByteCountFormatter {

// "Zero KB" for 0; whole kilobytes, megabytes with one decimal, larger units with two; a trailing
// zero decimal is left out, and a value that rounds up to 1,000 of its unit is given in the next.
// Negative counts are formatted like their magnitude with a leading "-".
std::string fileStyle(std::int64_t bytes);

} // namespace Quillet::ByteCountFormatter
