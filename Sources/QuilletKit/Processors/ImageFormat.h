#pragma once

namespace Quillet {

// The four output formats of the image tasks; raw values are the case names.
enum class ImageFormat {
    png,
    jpeg,
    tiff,
    heic,
};

} // namespace Quillet
