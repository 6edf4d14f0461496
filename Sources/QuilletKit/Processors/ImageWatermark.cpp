#include "Processors/ImageOperations.h"

#include <algorithm>
#include <cmath>

#include "Core/QuilletError.h"
#include "Processors/TextDrawing.h"
#include "Processors/VipsRuntime.h"

namespace Quillet::ImageProcessor {

namespace {

using Code = QuilletError::Code;
using vips::VImage;

// Shares of the 8-bit range, 38.25 and 191.25; the fraction is lost once they become bytes.
constexpr double textGrey = 0.15 * 255.0;
constexpr double bandAlpha = 0.75 * 255.0;
// cairo's image surfaces stop here; wider text is drawn smaller and enlarged.
constexpr double largestSurfaceSide = 32'767.0;

// The text as an RGBA image `width` x `height`, whose bottom-left corner is the image's
// (left, bottom edge): dark grey, with the text's coverage as alpha.
Image textImage(std::string_view text,
    const WatermarkLayout& layout,
    std::int64_t left,
    std::int64_t width,
    std::int64_t height)
{
    // One factor serves both sides, so letters keep their shape. A text area 38,400 pixels wide
    // gives about 0.853; up to 32,767 the factor stays 1.
    const double reduction = std::min(1.0, largestSurfaceSide / static_cast<double>(std::max(width, height)));
    const int surfaceWidth = std::max(1, static_cast<int>(std::ceil(static_cast<double>(width) * reduction)));
    const int surfaceHeight = std::max(1, static_cast<int>(std::ceil(static_cast<double>(height) * reduction)));
    const TextDrawing::Surface surface
        = TextDrawing::checked(cairo_image_surface_create(CAIRO_FORMAT_A8, surfaceWidth, surfaceHeight));
    {
        // The block ends the context and the text layout before the surface is flushed and its
        // bytes are read.
        const TextDrawing::Context context = TextDrawing::context(surface.get());
        cairo_scale(context.get(), reduction, reduction);
        const TextDrawing::Layout line = TextDrawing::line(context.get(), text, layout.textSize);
        cairo_set_source_rgba(context.get(), 0, 0, 0, 1);
        // The layout counts from the whole picture's left and bottom edges, while cairo counts
        // from this area's top left. For a picture 1,010 wide, textLeft is 40.4 and left is 40, so
        // the text starts at 0.4.
        TextDrawing::draw(context.get(), line.get(), layout.textLeft - static_cast<double>(left),
            static_cast<double>(height) - layout.baseline,
            fittingScale(TextDrawing::width(line.get()), layout.boxWidth));
    }
    cairo_surface_flush(surface.get());

    try {
        // cairo may pad its rows, so the bytes are first taken as an image one stride wide and the
        // padding is then cut off. The copy lets the pixels outlive the surface.
        const int stride = cairo_image_surface_get_stride(surface.get());
        VipsImage* copied = vips_image_new_from_memory_copy(cairo_image_surface_get_data(surface.get()),
            static_cast<std::size_t>(stride) * static_cast<std::size_t>(surfaceHeight), stride, surfaceHeight, 1,
            VIPS_FORMAT_UCHAR);
        if (copied == nullptr)
            throw vips::VError();
        VImage coverage = VImage(copied).extract_area(0, 0, surfaceWidth, surfaceHeight);
        // The surface's sides were rounded up, so the enlarged mask can come out slightly larger
        // than asked and is cut back.
        if (reduction < 1.0)
            coverage = coverage.resize(1.0 / reduction)
                           .extract_area(0, 0, static_cast<int>(width),
                               static_cast<int>(std::min<std::int64_t>(height, coverage.height())));
        const VImage grey = coverage.new_from_image(std::vector<double>{textGrey, textGrey, textGrey});
        return Image(grey.bandjoin(coverage).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
    } catch (const vips::VError& error) {
        throw QuilletError(Code::outputFailed, error.what());
    }
}

} // namespace

// A width of 1,000 gives text size 45, a band of 90, margins of 40, a baseline 24.75 above the
// bottom and a box of 920. The minimums take over on small pictures: at a width of 4 the margins
// are 2 each and the box is 0.
WatermarkLayout watermarkLayout(std::int64_t width)
{
    const double w = static_cast<double>(width);
    const double size = std::max(8.0, 0.045 * w);
    const double left = std::max(2.0, 0.04 * w);
    return WatermarkLayout{size, static_cast<std::int64_t>(2.0 * size), left, 0.55 * size, w - 2.0 * left};
}

// Shrinks but never enlarges: text 1,840 wide in a box of 920 gives 0.5. Widths under 1 count as
// 1, which avoids dividing by zero for text without ink.
double fittingScale(double textWidth, double boxWidth)
{
    return std::min(1.0, textWidth >= 1.0 ? boxWidth / textWidth : boxWidth);
}

Image watermarked(const Image& image, std::string_view text)
{
    startVips();
    const WatermarkLayout layout = watermarkLayout(image.width());
    Canvas canvas(image.width(), image.height());
    canvas.draw(image, 0, 0);
    try {
        const std::int64_t band = std::min(layout.bandHeight, image.height());
        const VImage white = VImage::black(static_cast<int>(image.width()), static_cast<int>(band))
                                 .new_from_image(std::vector<double>{255.0, 255.0, 255.0, bandAlpha})
                                 .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        canvas.draw(Image(white), 0, image.height() - band);
    } catch (const vips::VError& error) {
        throw QuilletError(Code::outputFailed, error.what());
    }
    // A box with no room (an image a few pixels wide) gets the band alone, never mirrored text.
    if (layout.boxWidth > 0 && !text.empty()) {
        const auto left = static_cast<std::int64_t>(std::floor(layout.textLeft));
        const std::int64_t width = image.width() - left;
        // Three text sizes above the bottom edge hold the tallest ascender at full size.
        const std::int64_t height
            = std::min(image.height(), static_cast<std::int64_t>(std::ceil(3.0 * layout.textSize)));
        canvas.draw(textImage(text, layout, left, width, height), left, image.height() - height);
    }
    Image drawn = canvas.image();
    if (image.hasAlpha())
        return drawn;
    try {
        return Image(drawn.pixels().extract_band(0, VImage::option()->set("n", 3)));
    } catch (const vips::VError& error) {
        throw QuilletError(Code::outputFailed, error.what());
    }
}

} // namespace Quillet::ImageProcessor
