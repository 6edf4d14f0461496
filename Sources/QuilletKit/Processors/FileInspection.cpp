#include "Processors/FileTasks.h"

#include "Catalog/Catalog.h"
#include "Catalog/CountedSentences.h"
#include "Engine/FileSafety.h"
#include "Engine/ResultWriter.h"
#include "Processors/FileProcessor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace Quillet::FileTasks {

namespace {

constexpr std::int64_t readLimit = 1'000'000'000'000;
constexpr std::size_t prefixBytes = 32;

// The type identifier of each extension the report knows, as the desktop's shared MIME database
// names it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 48> extensionTypes = {{
    {"7z", "application/x-7z-compressed"},
    {"aac", "audio/aac"},
    {"avi", "video/x-msvideo"},
    {"bmp", "image/bmp"},
    {"csv", "text/csv"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"epub", "application/epub+zip"},
    {"flac", "audio/flac"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "application/javascript"},
    {"json", "application/json"},
    {"m4a", "audio/mp4"},
    {"m4v", "video/x-m4v"},
    {"md", "text/markdown"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"ogg", "audio/ogg"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"txt", "text/plain"},
    {"wav", "audio/x-wav"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xml", "application/xml"},
    {"zip", "application/zip"},
}};

std::string_view extensionType(std::string_view extension)
{
    const auto* found = std::ranges::lower_bound(
        extensionTypes, extension, {}, &std::pair<std::string_view, std::string_view>::first);
    return found != extensionTypes.end() && found->first == extension ? found->second : "Unknown";
}

bool startsWith(const std::vector<std::byte>& bytes, std::string_view prefix)
{
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

bool holdsAt(const std::vector<std::byte>& bytes, std::size_t at, std::string_view text)
{
    return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// The first row of the signature table that the first bytes match.
std::optional<std::string> signature(const std::vector<std::byte>& bytes)
{
    using namespace std::string_view_literals;
    if (startsWith(bytes, "%PDF-"))
        return "pdf";
    if (startsWith(bytes, "\x89PNG\r\n\x1A\n"sv))
        return "png";
    if (startsWith(bytes, "\xFF\xD8\xFF"))
        return "jpeg";
    if (startsWith(bytes, "PK\x03\x04"))
        return "zip";
    if (bytes.size() >= 12 && holdsAt(bytes, 0, "RIFF") && holdsAt(bytes, 8, "WAVE"))
        return "wav";
    if (bytes.size() >= 8 && holdsAt(bytes, 4, "ftyp"))
        return "mp4-family";
    return std::nullopt;
}

bool matches(std::string_view detected, std::string_view extension)
{
    if (extension == detected)
        return true;
    if (detected == "jpeg")
        return extension == "jpg";
    if (detected == "mp4-family")
        return extension == "mov" || extension == "mp4" || extension == "m4a" || extension == "m4v"
            || extension == "heic";
    return false;
}

} // namespace

std::string inspect(const JobRequest& request, OutputTransaction& transaction, const std::stop_token& stop)
{
    std::vector<FileInfoRow> rows;
    for (const auto& input : request.inputs) {
        std::vector<std::byte> prefix;
        prefix.reserve(prefixBytes);
        FileSafety::stream(
            input, readLimit,
            [&](std::span<const std::byte> piece) {
                const std::size_t wanted = std::min(piece.size(), prefixBytes - prefix.size());
                prefix.insert(prefix.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(wanted));
            },
            stop);
        const std::string extension = WorkflowCatalog::lowercaseExtension(input);
        FileInfoRow row{input.filename().string(), FileSafety::inputSize(input), std::string(extensionType(extension)),
            signature(prefix), std::nullopt};
        if (row.detectedSignature)
            row.extensionMatchesSignature = matches(*row.detectedSignature, extension);
        rows.push_back(std::move(row));
    }
    transaction.write(FileProcessor::json(rows), "File information.json", stop);
    return CountedSentences::inspectedFiles(static_cast<std::int64_t>(rows.size()));
}

} // namespace Quillet::FileTasks
