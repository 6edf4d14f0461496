#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Catalog/JobRecords.h"
#include "Catalog/OptionEnumerations.h"
#include "Catalog/WorkflowOptions.h"
#include "Files/OutputTransaction.h"

// The image operations every processor handling pictures shares, as seen from outside the
// processors: nothing here needs libvips (its pictures are in VipsImage.h). All of them are
// stateless and safe to call from several threads at once; each fails with a QuilletError only
// (they start libvips on first use, see VipsRuntime.h).
namespace Quillet::ImageProcessor {

inline constexpr std::int64_t maximumSide = 40'000;
inline constexpr std::int64_t maximumPixels = 40'000'000;

enum class SourceType {
    png,
    jpeg,
    heic,
    tiff,
};

// What `source` found in image data: its type and its stored pixel size (before orientation).
struct ImageSource
{
    SourceType type = SourceType::png;
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const ImageSource&, const ImageSource&) = default;
};

// A decoded picture; see VipsImage.h.
class Image;

// Checks image data without decoding its pixels. Only PNG (not animated), JPEG, HEVC-coded HEIC
// and TIFF holding exactly one image are admitted, each side 1 to maximumSide and the area at most
// maximumPixels (or the caller's `pixelLimit`); everything else, every other loader of vips
// included, is invalidImage.
ImageSource source(std::span<const std::byte> data, std::int64_t pixelLimit = maximumPixels);

// What the header of checked image data says, as stored (before orientation).
struct ImageHeader
{
    ImageSource source;
    std::int64_t bands = 0;
    std::int64_t bitsPerSample = 0;
    bool hasAlpha = false;
    // "RGB", "Gray", "CMYK" or "Lab".
    std::string colourModel;
    // The EXIF orientation (1 to 8) when the data has one.
    std::optional<std::int64_t> orientation;
};

// Checks the data with `source` (and throws as it does), then reads its header; no pixel is decoded.
ImageHeader header(std::span<const std::byte> data);

// An encoded picture and its pixel size.
struct EncodedImage
{
    std::vector<std::byte> bytes;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// `decode` and `encode` (VipsImage.h) in one streaming pass, for tasks that write each input once: the decoded
// pixels are never held whole, which keeps batches fast and small. `data` is read during the call
// only. Throws as `decode` (also for damage found while encoding pulls the pixels) and as `encode`.
EncodedImage decodeAndEncode(std::span<const std::byte> data,
    std::int64_t edge,
    ImageFormat format,
    double quality,
    std::int64_t pixelLimit = maximumPixels);

// The output name for the input at 0-based `index`: "001-" + the input's base name made safe +
// "." + `extension` (see SafeNames::numberedOutput), "Image" when nothing of the base is left.
std::string name(const std::filesystem::path& input, std::int64_t index, std::string_view extension);

// Performs one task of the family: reads the request's inputs, writes every output through
// `transaction`, verifies what it wrote and returns the run's summary sentence. `progress` is called
// on this thread and not kept. Throws QuilletError or CancellationError only; what it staged is left
// to the transaction, which removes it unless it is published.
std::string run(const JobRequest& request,
    const ImageOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop);

} // namespace Quillet::ImageProcessor
