#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <vips/vips8>

#include "Catalog/OptionEnumerations.h"
#include "Processors/ImageProcessor.h"

// The decoded pictures of ImageProcessor and what works on them. libvips types show here, so only
// the processors include this header.
namespace Quillet::ImageProcessor {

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

// Checks the data with `source`, then decodes it upright (its orientation applied once, the
// orientation a HEIC container carries included) so that its longer side is at most `edge`.
// It only ever shrinks. The result owns its pixels; `data` may be released afterwards.
// Throws invalidImage for data `source` refuses, damaged or truncated data (any warning of a
// decoder counts as damage), and an edge under 1.
Image decode(std::span<const std::byte> data, std::int64_t edge, std::int64_t pixelLimit = maximumPixels);

// Checks JPEG data for everything `decode` refuses it for, keeping no pixel: what `header`
// checks, then the entropy-coded data read to its end by libjpeg, where any warning is damage. For
// callers that embed the JPEG's own bytes. Returns the header. Throws invalidImage for data
// `source` refuses, data that is no JPEG, and damaged or truncated data.
ImageHeader checkedJPEG(std::span<const std::byte> data);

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

} // namespace Quillet::ImageProcessor
