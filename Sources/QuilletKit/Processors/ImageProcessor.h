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

#include <vips/vips8>

#include "Catalog/JobRecords.h"
#include "Catalog/OptionEnumerations.h"
#include "Catalog/WorkflowOptions.h"
#include "Files/OutputTransaction.h"

// The image operations every processor handling pictures shares. All of them are stateless and
// safe to call from several threads at once; each fails with a QuilletError only (they start
// libvips on first use, see VipsRuntime.h).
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

// A picture in memory: 8-bit sRGB with 3 bands, or 4 with straight (not premultiplied) alpha,
// upright, carrying no metadata at all (no EXIF, XMP, IPTC or ICC profile). The pixels may be a
// lazy vips pipeline, but never one that refers to memory the image does not own.
class Image
{
public:
    // Normalises `pixels` to the form above and drops every metadata field.
    explicit Image(vips::VImage pixels);

    std::int64_t width() const noexcept { return m_pixels.width(); }
    std::int64_t height() const noexcept { return m_pixels.height(); }
    bool hasAlpha() const noexcept { return m_pixels.bands() == 4; }
    const vips::VImage& pixels() const noexcept { return m_pixels; }

private:
    vips::VImage m_pixels;
};

// An RGBA drawing surface of a fixed size, fully transparent when made. Coordinates have their
// origin at the top left.
class Canvas
{
public:
    struct Colour
    {
        std::uint8_t red = 0;
        std::uint8_t green = 0;
        std::uint8_t blue = 0;
        std::uint8_t alpha = 255;
    };

    // Throws workloadTooLarge when a side is under 1 or the area is over maximumPixels.
    Canvas(std::int64_t width, std::int64_t height);

    std::int64_t width() const noexcept { return m_pixels.width(); }
    std::int64_t height() const noexcept { return m_pixels.height(); }

    // Paints the whole canvas with `colour`, composited over what is there.
    void fill(Colour colour);
    // Draws `image` with its top-left corner at (left, top), composited over what is there;
    // parts outside the canvas are cut off.
    void draw(const Image& image, std::int64_t left, std::int64_t top);
    // The canvas's current content; later drawing does not change the returned image.
    Image image() const;

private:
    vips::VImage m_pixels;
};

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

// Checks the data with `source`, then decodes it upright (its orientation applied once, the
// orientation a HEIC container carries included) so that its longer side is at most `edge`.
// It only ever shrinks. The result owns its pixels; `data` may be released afterwards.
// Throws invalidImage for data `source` refuses, damaged or truncated data (any warning of a
// decoder counts as damage), and an edge under 1.
Image decode(std::span<const std::byte> data, std::int64_t edge, std::int64_t pixelLimit = maximumPixels);

// An encoded picture and its pixel size.
struct EncodedImage
{
    std::vector<std::byte> bytes;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// `decode` and `encode` in one streaming pass, for tasks that write each input once: the decoded
// pixels are never held whole, which keeps batches fast and small. `data` is read during the call
// only. Throws as `decode` (also for damage found while encoding pulls the pixels) and as `encode`.
EncodedImage decodeAndEncode(std::span<const std::byte> data,
    std::int64_t edge,
    ImageFormat format,
    double quality,
    std::int64_t pixelLimit = maximumPixels);

// A new transparent canvas; see Canvas.
Canvas canvas(std::int64_t width, std::int64_t height);

// Encodes `image` with no metadata at all, then reads the bytes back and compares the pixel size.
// JPEG and HEIC are flattened onto white first; PNG and TIFF keep their alpha. `quality` (0 to 1)
// applies to JPEG and HEIC; PNG and TIFF are lossless. Throws unsupportedInput when this computer
// has no encoder for the format, workloadTooLarge for HEIC over 16,384 pixels a side, outputFailed
// when flattening fails, and outputVerificationFailed when encoding fails or the bytes do not read
// back at the same size.
std::vector<std::byte> encode(const Image& image, ImageFormat format, double quality);

// The image turned a quarter, half or three quarters clockwise, or mirrored left to right
// (`mirrorHorizontal`) or top to bottom (`mirrorVertical`).
Image transform(const Image& image, ImageTransform operation);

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
