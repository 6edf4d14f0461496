#include <algorithm>

#include "Core/QuilletError.h"
#include "Core/UnicodeText.h"
#include "Files/FileSafety.h"
#include "Processors/DocumentProcessor.h"
#include "Processors/DocumentTasks.h"

namespace Quillet {

namespace {

using Code = QuilletError::Code;

} // namespace

std::string DocumentProcessor::decodedText(std::span<const std::byte> bytes)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!UnicodeText::isValidUTF8(text))
        throw QuilletError(Code::invalidText, "not UTF-8");
    if (text.find('\0') != std::string_view::npos)
        throw QuilletError(Code::invalidText, "contains NUL");
    // A mark copied into an output would make it start with one.
    if (text.starts_with(DocumentTasks::byteOrderMark))
        text.remove_prefix(DocumentTasks::byteOrderMark.size());
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            result += text[i];
            continue;
        }
        result += '\n';
        // Skips the second half of a pair, so "a\r\nb\rc" becomes "a\nb\nc" without an extra blank
        // line.
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    return result;
}

std::string DocumentProcessor::readText(const std::filesystem::path& file, const std::stop_token& stop)
{
    return decodedText(FileSafety::read(file, maximumTextBytes, stop));
}

std::vector<std::string> DocumentTasks::lines(std::string_view text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // The rest after the last '\n' counts as a line even when empty: "a\n" gives "a" and
            // "", and empty text gives one empty line.
            result.emplace_back(text.substr(start));
            return result;
        }
        result.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string DocumentTasks::cleaned(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + 1);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool isLast = end == std::string_view::npos;
        if (isLast)
            end = text.size();
        std::size_t kept = end;
        // Stops at the line's start, so a line of only blanks becomes empty but is kept.
        while (kept > start && (text[kept - 1] == ' ' || text[kept - 1] == '\t'))
            --kept;
        result.append(text.substr(start, kept - start));
        if (isLast)
            break;
        result += '\n';
        start = end + 1;
    }
    // Adds the final newline only if missing: "a \n" and "a" both become "a\n", and empty text
    // becomes "\n".
    if (!result.ends_with('\n'))
        result += '\n';
    return result;
}

} // namespace Quillet
