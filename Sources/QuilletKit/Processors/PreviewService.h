#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

// What the workspace shows before a run. Value records only; they are never stored.
namespace Quillet {

// One page thumbnail: `id` is the 1-based page number, `png` the encoded thumbnail and `width` and
// `height` its size in pixels.
struct PDFPreviewPage
{
    std::int64_t id = 0;
    std::vector<std::byte> png;
    double width = 0;
    double height = 0;

    friend bool operator==(const PDFPreviewPage&, const PDFPreviewPage&) = default;
};

// One editable text field of a form; identified by its name.
struct PDFFormField
{
    std::string name;
    std::string value; // empty when the field has none

    const std::string& id() const noexcept { return name; }
    friend bool operator==(const PDFFormField&, const PDFFormField&) = default;
};

// The thumbnails of every page in page order, and the editable text fields sorted by name (plain
// byte order: upper case before lower case).
struct DocumentPreview
{
    std::vector<PDFPreviewPage> pages;
    std::vector<PDFFormField> fields;

    friend bool operator==(const DocumentPreview&, const DocumentPreview&) = default;
};

} // namespace Quillet

// Builds previews on the caller's thread; stateless, so several may run at once. A preview is
// built whole or not at all: every failure throws, a cancelled one throws CancellationError.
namespace Quillet::PreviewService {

inline constexpr std::int64_t pageDPI = 24;
inline constexpr std::int64_t pageEdge = 200;
inline constexpr std::int64_t imageEdge = 600;
inline constexpr double thumbnailQuality = 0.85;
inline constexpr std::int64_t maximumImageBytes = 128'000'000;

// Page thumbnails at 24 dpi, no side over 200 pixels, as PNG, and the editable text fields with
// the first widget's value. Throws what PDFProcessor::read, render and encode throw (an encrypted,
// invalid or oversized PDF among them); checks `stop` while reading and before every page.
DocumentPreview pdf(const std::filesystem::path& file, std::stop_token stop = {});

// A PNG thumbnail of an image with no side over 600 pixels, never enlarged, upright. Throws what
// FileSafety::read (with a 128,000,000-byte limit), ImageProcessor::decode and encode throw, and
// CancellationError while reading or before decoding.
std::vector<std::byte> image(const std::filesystem::path& file, std::stop_token stop = {});

} // namespace Quillet::PreviewService
