#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Catalog/JobRecords.h"
#include "Files/OutputTransaction.h"
#include "Processors/VipsImage.h"

// The operations behind the image tasks, one file each; `ImageProcessor::run` is their one caller
// apart from tests. Stateless; each throws QuilletError (and CancellationError where it takes a
// stop token) only.
namespace Quillet::ImageProcessor {

// Cuts `insetPercent` of the width from the left and from the right, and of the height from the
// top and from the bottom, keeping every pixel the cut touches. invalidOptions when nothing is left.
Image cropped(const Image& image, std::int64_t insetPercent);

// Where the watermark goes on an image `width` pixels wide, in pixels: a band along the bottom edge
// `bandHeight` high, text of `textSize` whose baseline lies `baseline` above the bottom edge,
// starting `textLeft` from the left and at most `boxWidth` wide.
struct WatermarkLayout
{
    double textSize = 0;
    std::int64_t bandHeight = 0;
    double textLeft = 0;
    double baseline = 0;
    double boxWidth = 0;

    friend bool operator==(const WatermarkLayout&, const WatermarkLayout&) = default;
};
WatermarkLayout watermarkLayout(std::int64_t width);

// The shrink factor for text `textWidth` wide in a box `boxWidth` wide: never above 1.
double fittingScale(double textWidth, double boxWidth);

// The image with a translucent white band along its bottom edge and `text` on it in dark grey, on
// one line, shrunk to fit the band's width. Keeps the image's size, and its alpha if it has any.
Image watermarked(const Image& image, std::string_view text);

// The properties of checked image data as a pretty-printed JSON object with sorted keys: the pixel
// size, depth, colour model, alpha and orientation as stored, then the EXIF ("{TIFF}", "{Exif}",
// "{GPS}", ...), IPTC ("{IPTC}") and XMP ("{XMP}") metadata. Bytes of undefined type (maker notes
// included) are given as "Binary metadata (N bytes)", numbers that are not finite as null. The
// pixels are not decoded. Throws as `source`; metadata that cannot be parsed is left out.
std::vector<std::byte> inspectionReport(std::span<const std::byte> data);

// Where the contact sheet places the thumbnail at 0-based `position`, in PDF points with the
// origin at the page's top-left corner: its 0-based page and its 185 x 195 cell.
struct ContactSheetCell
{
    std::int64_t page = 0;
    double left = 0;
    double top = 0;

    friend bool operator==(const ContactSheetCell&, const ContactSheetCell&) = default;
};
inline constexpr std::int64_t contactSheetCellsPerPage = 12;
ContactSheetCell contactSheetCell(std::int64_t position);

// Draws every input of `request`, decoded at 512 pixels, with its file name on A4 pages of 12, and
// writes the verified PDF as "Contact sheet.pdf". Returns the summary sentence. Throws the first
// input's error, outputFailed when the PDF cannot be made, outputVerificationFailed when it does not
// read back with one page per 12 inputs, the transaction's errors and CancellationError.
std::string contactSheet(const JobRequest& request,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop);

} // namespace Quillet::ImageProcessor
