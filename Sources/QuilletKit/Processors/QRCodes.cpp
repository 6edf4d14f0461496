// Turns text into a QR code PNG and reads QR codes out of pictures. qrCode draws the symbol into a
// grey buffer, encodes it, then passes the decoded PNG to readQR, so a code is returned only if it
// reads back as its text. readQR reduces a picture to grey through luminance before scanning. The
// macro must come before the ZXing header, where it makes text() return UTF-8 in a std::string.
#define ZX_USE_UTF8 1

#include <algorithm>
#include <memory>

#include <ZXing/ReadBarcode.h>
#include <qrencode.h>

#include "Core/QuilletError.h"
#include "Core/UnicodeText.h"
#include "Processors/DocumentProcessor.h"
#include "Processors/DocumentTasks.h"

namespace Quillet {

namespace {

using Code = QuilletError::Code;

// Both are in pixels. The margin is four modules of 6, the quiet zone QR readers expect, so a
// larger scale needs a larger margin.
constexpr int moduleScale = 6;
constexpr int quietMargin = 24;

struct CodeDeleter
{
    void operator()(QRcode* code) const noexcept { QRcode_free(code); }
};

// The picture as 8-bit grey, transparency shown over white as a viewer shows it. Converted here
// rather than by a vips pipeline: for code-sized pictures starting vips' workers costs more than
// the conversion.
std::vector<std::uint8_t> luminance(const ImageProcessor::Image& image)
{
    std::size_t size = 0;
    void* memory = nullptr;
    try {
        memory = image.pixels().write_to_memory(&size);
    } catch (const vips::VError& error) {
        throw QuilletError(Code::invalidImage, error.what());
    }
    // vips hands over a buffer that the caller must release with g_free; holding it here also
    // covers the throw below.
    const std::unique_ptr<void, decltype(&g_free)> held(memory, g_free);
    const auto* pixel = static_cast<const std::uint8_t*>(memory);
    const std::size_t bands = image.hasAlpha() ? 4 : 3;
    const std::size_t count = static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height());
    // The loop assumes one byte per band and three or four bands; any other layout would make it
    // misread pixels or run past the buffer.
    if (size != count * bands)
        throw QuilletError(Code::invalidImage, "unexpected pixel layout");
    std::vector<std::uint8_t> grey(count);
    for (std::size_t i = 0; i < count; ++i, pixel += bands) {
        // The weights add up to 1000 and the 500 rounds to nearest: pure red gives (76245 + 500) /
        // 1000 = 76, and white stays 255.
        unsigned value = (299u * pixel[0] + 587u * pixel[1] + 114u * pixel[2] + 500u) / 1000u;
        if (bands == 4)
            value = (value * pixel[3] + 255u * (255u - pixel[3]) + 127u) / 255u;
        grey[i] = static_cast<std::uint8_t>(value);
    }
    return grey;
}

} // namespace

std::vector<std::string> DocumentProcessor::readQR(const ImageProcessor::Image& image)
{
    const auto pixels = luminance(image);
    // The view only points into `pixels`, which must stay alive until the scan ends.
    const ZXing::ImageView view(
        pixels.data(), static_cast<int>(image.width()), static_cast<int>(image.height()), ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    std::vector<std::string> messages;
    for (const auto& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        // Codes made in 8-bit mode without a character-set mark carry UTF-8 by custom; the reader
        // would guess another set for some of them (Japanese text as Shift JIS).
        const auto& bytes = result.bytes();
        std::string raw(bytes.begin(), bytes.end());
        messages.push_back(!result.hasECI() && UnicodeText::isValidUTF8(raw) ? std::move(raw) : result.text());
    }
    return messages;
}

std::vector<std::byte> DocumentTasks::qrCode(std::string_view text)
{
    // Version 0 picks the smallest symbol that fits. The length is passed explicitly, so the text
    // needs no terminator; empty or too long text yields null.
    const std::unique_ptr<QRcode, CodeDeleter> code(QRcode_encodeData(
        static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M));
    if (!code)
        throw QuilletError(Code::outputFailed, "the QR code cannot be made");
    // The smallest symbol, 21 modules wide, gives 21 * 6 + 2 * 24 = 174 pixels.
    const int side = code->width * moduleScale + 2 * quietMargin;
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 255);
    for (int row = 0; row < code->width; ++row) {
        for (int column = 0; column < code->width; ++column) {
            // The lowest bit of a module's byte is its colour, 1 for dark; the higher bits
            // describe its role and must be masked off. Light modules are already white in the
            // buffer.
            if ((code->data[row * code->width + column] & 1) == 0)
                continue;
            for (int y = 0; y < moduleScale; ++y) {
                // With a side of 174, row 0, column 1 and y 0 start at 24 * 174 + 30 = 4206.
                const std::size_t start = static_cast<std::size_t>(quietMargin + row * moduleScale + y) * side
                    + static_cast<std::size_t>(quietMargin + column * moduleScale);
                std::fill_n(grey.begin() + static_cast<std::ptrdiff_t>(start), moduleScale, std::uint8_t{0});
            }
        }
    }
    std::vector<std::byte> png;
    try {
        // vips does not copy `grey` here, so the buffer must outlive the encoding.
        const vips::VImage pixels
            = vips::VImage::new_from_memory(grey.data(), grey.size(), side, side, 1, VIPS_FORMAT_UCHAR)
                  .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
        png = ImageProcessor::encode(ImageProcessor::Image(pixels), ImageFormat::png, 1.0);
    } catch (const vips::VError& error) {
        throw QuilletError(Code::outputFailed, error.what());
    }
    // The check reads the written file itself, not the pixels it was made from.
    const auto messages = DocumentProcessor::readQR(ImageProcessor::decode(png, side));
    if (std::find(messages.begin(), messages.end(), text) == messages.end())
        throw QuilletError(Code::outputVerificationFailed, "the QR code does not read back as its text");
    return png;
}

} // namespace Quillet
