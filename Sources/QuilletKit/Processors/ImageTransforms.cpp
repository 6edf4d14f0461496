/*
 * Cuts, turns and mirrors pictures by applying a libvips operation to the source's pixels and
 * wrapping the result in a new Image. The source stays unchanged, and errors libvips raises while
 * the operation is set up become QuilletErrors.
 */
#include "Processors/ImageOperations.h"

#include <cmath>

#include "Core/QuilletError.h"
#include "Processors/VipsRuntime.h"

namespace Quillet::ImageProcessor {

using Code = QuilletError::Code;
using vips::VImage;

// The inset is taken from all four sides. A 101 x 50 picture with 10 percent gives dx 10.1 and dy
// 5, so columns 10 to 91 and rows 5 to 45 remain: 81 x 40 pixels.
Image cropped(const Image& image, std::int64_t insetPercent)
{
    const double width = static_cast<double>(image.width());
    const double height = static_cast<double>(image.height());
    const double dx = width * static_cast<double>(insetPercent) / 100.0;
    const double dy = height * static_cast<double>(insetPercent) / 100.0;
    // Rounded outward: a pixel the cut only touches is kept.
    const double left = std::floor(dx);
    const double top = std::floor(dy);
    const double right = std::ceil(width - dx);
    const double bottom = std::ceil(height - dy);
    // An inset of 50 leaves nothing of a side of 100 (50 to 50), but one pixel of a side of 101
    // (50 to 51).
    if (!(right - left >= 1) || !(bottom - top >= 1))
        throw QuilletError(Code::invalidOptions, "the crop leaves no pixels");
    try {
        return Image(image.pixels().extract_area(static_cast<int>(left), static_cast<int>(top),
            static_cast<int>(right - left), static_cast<int>(bottom - top)));
    } catch (const vips::VError& error) {
        // A negative inset passes the test above but asks for an area outside the picture, which
        // libvips refuses.
        throw QuilletError(Code::invalidOptions, error.what());
    }
}

Image transform(const Image& image, ImageTransform operation)
{
    startVips();
    try {
        switch (operation) {
        case ImageTransform::clockwise:
            return Image(image.pixels().rot(VIPS_ANGLE_D90));
        case ImageTransform::halfTurn:
            return Image(image.pixels().rot(VIPS_ANGLE_D180));
        // libvips angles run clockwise, so a quarter turn to the left is 270 degrees.
        case ImageTransform::counterclockwise:
            return Image(image.pixels().rot(VIPS_ANGLE_D270));
        case ImageTransform::mirrorHorizontal:
            return Image(image.pixels().flip(VIPS_DIRECTION_HORIZONTAL));
        case ImageTransform::mirrorVertical:
            return Image(image.pixels().flip(VIPS_DIRECTION_VERTICAL));
        }
    } catch (const vips::VError& error) {
        throw QuilletError(Code::outputFailed, error.what());
    }
    // Reached only for a value that matches no case above.
    throw QuilletError(Code::invalidOptions, "unknown transform");
}

} // namespace Quillet::ImageProcessor
