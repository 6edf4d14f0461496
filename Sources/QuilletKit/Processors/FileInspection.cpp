#include "Processors/FileTasks.h"

#include "Catalog/Catalog.h"
#include "Catalog/CountedSentences.h"
#include "Files/FileSafety.h"
#include "Files/ResultWriter.h"
#include "Processors/FileProcessor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include <gio/gio.h>

namespace Quillet::FileTasks {

namespace {

constexpr std::int64_t readLimit = 1'000'000'000'000;
// The furthest test below ends at byte 12, so this covers them all; a signature lying deeper would
// need a larger value.
constexpr std::size_t prefixBytes = 32;

// Where the shared MIME database names a type by a newer name than this report always gave, the
// older name stays (the database keeps it as an alias of the same type).
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> keptNames = {{
    {"heic", "image/heic"},
    {"m4v", "video/x-m4v"},
}};

// Types the catalog accepts that the shared MIME database does not know.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> missingTypes = {{
    {"caf", "audio/x-caf"},
}};

std::optional<std::string_view> lookUp(std::span<const std::pair<std::string_view, std::string_view>> table,
    std::string_view extension)
{
    const auto found = std::ranges::find(table, extension, &std::pair<std::string_view, std::string_view>::first);
    return found != table.end() ? std::optional(found->second) : std::nullopt;
}

struct GFreer
{
    void operator()(gchar* text) const noexcept { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreer>;

// The MIME type the desktop's shared MIME database gives a file name ending in `extension` (by its
// globs alone, no content read); "Unknown" when it knows none.
std::string extensionType(const std::string& extension)
{
    if (extension.empty())
        return "Unknown";
    const std::string name = "file." + extension;
    gboolean uncertain = FALSE;
    const GText type(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
    if (!type || g_content_type_is_unknown(type.get())) {
        const auto missing = lookUp(missingTypes, extension);
        return missing ? std::string(*missing) : "Unknown";
    }
    if (const auto kept = lookUp(keptNames, extension);
        kept && g_content_type_equals(std::string(*kept).c_str(), type.get()))
        return std::string(*kept);
    const GText mime(g_content_type_get_mime_type(type.get()));
    return mime ? std::string(mime.get()) : "Unknown";
}

bool startsWith(const std::vector<std::byte>& bytes, std::string_view prefix)
{
    // The size test comes first so that memcmp does not read past the end of a short or empty
    // file.
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// The bytes must reach the end of the text: "WAVE" at 8 needs at least 12.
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
    // RIFF is a container that AVI and WebP use too, so the form name at byte 8 decides. Bytes 4
    // to 7 hold a length and are not compared.
    if (bytes.size() >= 12 && holdsAt(bytes, 0, "RIFF") && holdsAt(bytes, 8, "WAVE"))
        return "wav";
    // The first four bytes hold the box length, so the box type starts at 4. The brand after it is
    // not read, which is why the result names a family and not one format.
    if (bytes.size() >= 8 && holdsAt(bytes, 4, "ftyp"))
        return "mp4-family";
    return std::nullopt;
}

// The equality test settles pdf, png, jpeg, zip and wav. "mp4-family" is not an extension, so it
// can match only through its list.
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
        FileInfoRow row{input.filename().string(), FileSafety::inputSize(input), extensionType(extension),
            signature(prefix), std::nullopt};
        if (row.detectedSignature)
            row.extensionMatchesSignature = matches(*row.detectedSignature, extension);
        rows.push_back(std::move(row));
    }
    transaction.write(FileProcessor::json(rows), "File information.json", stop);
    return CountedSentences::inspectedFiles(static_cast<std::int64_t>(rows.size()));
}

} // namespace Quillet::FileTasks
