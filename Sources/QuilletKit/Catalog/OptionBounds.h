#pragma once

#include <cstddef>
#include <cstdint>

namespace Quillet {

// The least and the most an option may be, both allowed.
template <typename Number> struct Bounds
{
    Number minimum;
    Number maximum;

    constexpr bool contains(Number value) const noexcept { return value >= minimum && value <= maximum; }
};

// The limits of the tasks' options. Validation checks them; the option controls' ranges and the sentences
// that name a rule read them from here.
namespace OptionBounds {

// Resize images: the longest edge in px.
inline constexpr Bounds<std::int64_t> longestEdge{64, 8192};
// Split PDF.
inline constexpr Bounds<std::int64_t> pagesPerFile{1, 200};
// A page list: the page numbers it may name, and how many it may hold.
inline constexpr Bounds<std::int64_t> listedPage{1, 200};
inline constexpr std::size_t maximumListedPages = 200;
// Crop PDF and crop images: the inset of each edge in %.
inline constexpr Bounds<std::int64_t> insetPercent{1, 40};
// Number PDF: the first number.
inline constexpr Bounds<std::int64_t> startNumber{1, 9999};
// Watermarks, in characters.
inline constexpr std::size_t maximumWatermarkCharacters = 80;
// Protect PDF: the password's length in bytes, ASCII only.
inline constexpr Bounds<std::size_t> passwordBytes{8, 32};
// Fill PDF forms: the fields, and each field's name and value in characters.
inline constexpr std::size_t maximumFormFields = 200;
inline constexpr std::size_t maximumFieldNameCharacters = 256;
inline constexpr std::size_t maximumFieldValueCharacters = 2000;
// Convert and compress images.
inline constexpr Bounds<double> quality{0.1, 1.0};
// Trim media: where the start and the end may be, in seconds.
inline constexpr Bounds<std::int64_t> trimSeconds{0, 86400};
// Export frames.
inline constexpr Bounds<std::int64_t> frameCount{1, 30};
// Adjust loudness, in whole dB.
inline constexpr Bounds<std::int64_t> loudnessDecibels{-24, 6};
// Rename files: each of prefix, suffix, find and replacement, in bytes.
inline constexpr std::size_t maximumRenameTextBytes = 60;
// QR codes: the text to encode, in bytes.
inline constexpr std::size_t maximumQRTextBytes = 1000;

} // namespace OptionBounds

} // namespace Quillet
