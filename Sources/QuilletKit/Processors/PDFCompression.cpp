#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <vips/vips8>

#include "Catalog/CountedSentences.h"
#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Processors/PDFTasks.h"
#include "Processors/VipsRuntime.h"

namespace Quillet::PDFTasks {

namespace {

using Code = QuilletError::Code;

// Pixels per inch that images keep when shown at the page's full size: enough for a screen.
constexpr double screenResolution = 150;
constexpr int jpegQuality = 70;
// Images above this many pixels are left as they are rather than decoded.
constexpr std::int64_t maximumImagePixels = 40'000'000;

struct BlobDeleter
{
    void operator()(VipsBlob* blob) const noexcept { vips_area_unref(reinterpret_cast<VipsArea*>(blob)); }
};

// The colour components of an image colour space we re-encode: device RGB and gray, and ICC-based
// spaces of 3 or 1 components (the pixels keep their meaning, so the space is kept as it is).
std::optional<int> components(QPDFObjectHandle space)
{
    if (space.isName()) {
        if (space.getName() == "/DeviceRGB")
            return 3;
        if (space.getName() == "/DeviceGray")
            return 1;
        return std::nullopt;
    }
    if (space.isArray() && space.getArrayNItems() == 2 && space.getArrayItem(0).isNameAndEquals("/ICCBased")
        && space.getArrayItem(1).isStream()) {
        QPDFObjectHandle n = space.getArrayItem(1).getDict().getKey("/N");
        if (n.isInteger() && (n.getIntValue() == 3 || n.getIntValue() == 1))
            return static_cast<int>(n.getIntValue());
    }
    return std::nullopt;
}

enum class Encoding { jpeg, flate };

// How the image's bytes are stored, when it is a filter we decode: one DCT filter, or none or one Flate filter.
std::optional<Encoding> encoding(QPDFObjectHandle filter)
{
    if (filter.isArray() && filter.getArrayNItems() == 1)
        filter = filter.getArrayItem(0);
    if (filter.isNull())
        return Encoding::flate;
    if (filter.isNameAndEquals("/DCTDecode"))
        return Encoding::jpeg;
    if (filter.isNameAndEquals("/FlateDecode"))
        return Encoding::flate;
    return std::nullopt;
}

vips::VImage loadJPEG(const std::shared_ptr<Buffer>& data, double scale)
{
    // JPEG decoding can shrink by 2, 4 or 8 on the way in, far faster than resizing afterwards.
    int shrink = 1;
    while (shrink < 8 && scale * shrink * 2 <= 1.0)
        shrink *= 2;
    std::unique_ptr<VipsBlob, BlobDeleter> blob(vips_blob_new(nullptr, data->getBuffer(), data->getSize()));
    return vips::VImage::jpegload_buffer(
        blob.get(), vips::VImage::option()->set("shrink", shrink)->set("fail_on", VIPS_FAIL_ON_TRUNCATED))
        .copy_memory();
}

// Re-encodes one image as a JPEG no larger than `maximumWidth` × `maximumHeight` pixels, replacing
// it only when that stores fewer bytes. Images of a kind this does not handle, or that do not
// decode, are left as they are: compression never makes a document worse.
void recompress(QPDFObjectHandle image, double maximumWidth, double maximumHeight)
{
    QPDFObjectHandle dictionary = image.getDict();
    if (dictionary.getKey("/ImageMask").isBool() && dictionary.getKey("/ImageMask").getBoolValue())
        return;
    if (!dictionary.getKey("/Decode").isNull() || !dictionary.getKey("/BitsPerComponent").isInteger()
        || dictionary.getKey("/BitsPerComponent").getIntValue() != 8)
        return;
    QPDFObjectHandle widthValue = dictionary.getKey("/Width");
    QPDFObjectHandle heightValue = dictionary.getKey("/Height");
    if (!widthValue.isInteger() || !heightValue.isInteger())
        return;
    const long long width = widthValue.getIntValue();
    const long long height = heightValue.getIntValue();
    if (width < 1 || height < 1 || width > maximumImagePixels / height)
        return;
    const std::optional<int> bands = components(dictionary.getKey("/ColorSpace"));
    const std::optional<Encoding> stored = encoding(dictionary.getKey("/Filter"));
    if (!bands || !stored)
        return;
    const double scale
        = std::min({1.0, maximumWidth / static_cast<double>(width), maximumHeight / static_cast<double>(height)});
    // A JPEG already small enough for the screen is not decoded again: that would only lose quality.
    if (*stored == Encoding::jpeg && scale >= 1.0)
        return;
    const std::shared_ptr<Buffer> raw = image.getRawStreamData();
    vips::VImage pixels;
    try {
        if (*stored == Encoding::jpeg) {
            pixels = loadJPEG(raw, scale);
        } else {
            const std::shared_ptr<Buffer> decoded = image.getStreamData(qpdf_dl_generalized);
            if (decoded->getSize() != static_cast<std::size_t>(width * height * *bands))
                return;
            VipsImage* copied = vips_image_new_from_memory_copy(decoded->getBuffer(), decoded->getSize(),
                static_cast<int>(width), static_cast<int>(height), *bands, VIPS_FORMAT_UCHAR);
            if (copied == nullptr)
                return;
            pixels = vips::VImage(copied);
        }
    } catch (const std::exception&) {
        return;
    }
    if (pixels.bands() != *bands || pixels.format() != VIPS_FORMAT_UCHAR)
        return;
    const int newWidth = std::max(1, static_cast<int>(std::lround(static_cast<double>(width) * scale)));
    const int newHeight = std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * scale)));
    std::string jpeg;
    try {
        if (pixels.width() != newWidth || pixels.height() != newHeight) {
            pixels = pixels.resize(static_cast<double>(newWidth) / pixels.width(),
                vips::VImage::option()->set("vscale", static_cast<double>(newHeight) / pixels.height()));
        }
        std::unique_ptr<VipsBlob, BlobDeleter> encoded(pixels.jpegsave_buffer(
            vips::VImage::option()->set("Q", jpegQuality)->set("strip", true)->set("optimize_coding", true)));
        std::size_t size = 0;
        const void* bytes = vips_blob_get(encoded.get(), &size);
        jpeg.assign(static_cast<const char*>(bytes), size);
    } catch (const vips::VError&) {
        return;
    }
    if (pixels.width() != newWidth || pixels.height() != newHeight || jpeg.size() >= raw->getSize())
        return;
    image.replaceStreamData(jpeg, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(newWidth));
    dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(newHeight));
    dictionary.removeKey("/DecodeParms");
}

} // namespace

std::string compress(PDFDocument& document, const Run& run)
{
    startVips();
    const std::int64_t count = document.pageCount();
    readingPDF([&] {
        std::set<QPDFObjGen> done;
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(document.qpdf()).getAllPages();
        for (QPDFPageObjectHelper& page : pages) {
            throwIfStopRequested(run.stop);
            const PDFProcessor::PageArea area = PDFProcessor::visibleArea(page.getObjectHandle());
            const double maximumWidth = std::ceil(area.width() / 72.0 * screenResolution);
            const double maximumHeight = std::ceil(area.height() / 72.0 * screenResolution);
            page.forEachImage(true, [&](QPDFObjectHandle& image, QPDFObjectHandle&, const std::string&) {
                // A shared image is handled once, at the size of the first page that shows it.
                if (done.insert(image.getObjGen()).second)
                    recompress(image, maximumWidth, maximumHeight);
            });
        }
    });
    throwIfStopRequested(run.stop);
    const std::vector<std::byte> smaller = written(document.qpdf(), [](QPDFWriter& writer) {
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setCompressStreams(true);
        writer.setDecodeLevel(qpdf_dl_generalized);
        writer.setRecompressFlate(true);
    });
    PDFProcessor::verify(smaller, count);
    const std::span<const std::byte> original = document.bytes();
    if (smaller.size() < original.size()) {
        run.transaction.write(smaller, "Optimized.pdf", run.stop);
        return CountedSentences::reducedBytes(
            static_cast<std::int64_t>(original.size()), static_cast<std::int64_t>(smaller.size()));
    }
    run.transaction.write(original, "Optimized.pdf", run.stop);
    return CountedSentences::unchangedCopy(static_cast<std::int64_t>(original.size()));
}

} // namespace Quillet::PDFTasks
