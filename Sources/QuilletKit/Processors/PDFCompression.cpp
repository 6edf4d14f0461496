#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include <malloc.h>
#include <qpdf/Pipeline.hh>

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

enum class Encoding { jpeg, decodable };

// How the image's bytes are stored: one DCT filter, or filters that qpdf may be able to undo (none,
// Flate, LZW, run-length, ASCII hex or base-85, alone or chained); whether it can is seen when decoding.
Encoding encoding(QPDFObjectHandle filter)
{
    if (filter.isArray() && filter.getArrayNItems() == 1)
        filter = filter.getArrayItem(0);
    if (filter.isNameAndEquals("/DCTDecode") || filter.isNameAndEquals("/DCT"))
        return Encoding::jpeg;
    return Encoding::decodable;
}

// Holds decoded samples up to the size the image's dictionary gives them; a stream that decodes to
// more is not an image this re-encodes (and may be a small stream inflating without end).
class SampleSink : public Pipeline
{
public:
    // Nothing is reserved up front: the dictionary's size is only a claim until the samples arrive.
    explicit SampleSink(std::size_t expected) : Pipeline("image samples", nullptr), m_expected(expected) { }
    void write(unsigned char const* data, size_t length) override
    {
        if (length > m_expected - m_data.size()) {
            m_isOverflowing = true;
            throw std::length_error("image samples past their size");
        }
        m_data.append(reinterpret_cast<const char*>(data), length);
    }
    void finish() override { }
    bool isComplete() const noexcept { return !m_isOverflowing && m_data.size() == m_expected; }
    std::string& data() noexcept { return m_data; }

private:
    std::size_t m_expected;
    std::string m_data;
    bool m_isOverflowing = false;
};

// The samples of an image stored with general-purpose filters, brought to 8 bits, or nothing when
// qpdf cannot decode them or they are not width × height × bands samples of `bits` bits.
std::optional<std::string>
decodedSamples(QPDFObjectHandle image, long long width, long long height, int bands, int bits)
{
    const auto samples = static_cast<std::size_t>(width * height * bands);
    SampleSink sink(samples * static_cast<std::size_t>(bits / 8));
    bool filtered = false;
    try {
        if (!image.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const bool hasFilter = !image.getDict().getKey("/Filter").isNull();
    if ((hasFilter && !filtered) || !sink.isComplete())
        return std::nullopt;
    std::string& data = sink.data();
    if (bits == 16) {
        // Big-endian 16-bit samples to the nearest 8-bit level, in place.
        for (std::size_t i = 0; i < samples; ++i) {
            const unsigned value = static_cast<unsigned>(static_cast<unsigned char>(data[2 * i])) << 8
                | static_cast<unsigned char>(data[2 * i + 1]);
            data[i] = static_cast<char>((value * 255 + 32'767) / 65'535);
        }
        data.resize(samples);
    }
    return std::move(data);
}

// The sample-to-colour mapping of a /Decode array, as a table of 256 entries per band that turns
// 8-bit samples into the levels a viewer shows; nothing when the array is absent. Throws
// std::invalid_argument for an array this cannot apply: not 2 numbers per band, or a colour space
// whose components do not run from 0 to 1.
std::optional<vips::VImage> decodeTable(QPDFObjectHandle dictionary, int bands)
{
    QPDFObjectHandle decode = dictionary.getKey("/Decode");
    if (decode.isNull())
        return std::nullopt;
    QPDFObjectHandle space = dictionary.getKey("/ColorSpace");
    if (!decode.isArray() || decode.getArrayNItems() != 2 * bands
        || (space.isArray() && space.getArrayItem(1).isStream() && space.getArrayItem(1).getDict().hasKey("/Range")))
        throw std::invalid_argument("unusable decode array");
    std::vector<unsigned char> table(static_cast<std::size_t>(256 * bands));
    for (int band = 0; band < bands; ++band) {
        QPDFObjectHandle low = decode.getArrayItem(2 * band);
        QPDFObjectHandle high = decode.getArrayItem(2 * band + 1);
        if (!low.isNumber() || !high.isNumber())
            throw std::invalid_argument("unusable decode array");
        const double from = low.getNumericValue();
        const double to = high.getNumericValue();
        if (!std::isfinite(from) || !std::isfinite(to))
            throw std::invalid_argument("unusable decode array");
        for (int sample = 0; sample < 256; ++sample) {
            const double level = 255.0 * (from + sample / 255.0 * (to - from));
            const int index = sample * bands + band;
            table[static_cast<std::size_t>(index)]
                = static_cast<unsigned char>(std::clamp(std::lround(level), 0L, 255L));
        }
    }
    VipsImage* lut = vips_image_new_from_memory_copy(table.data(), table.size(), 256, 1, bands, VIPS_FORMAT_UCHAR);
    if (lut == nullptr)
        throw std::invalid_argument("no decode table");
    return vips::VImage(lut);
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
// it only when that stores fewer bytes. 16-bit samples become 8-bit ones and a /Decode array is
// applied to the pixels, so the image looks as before. Images of a kind this does not handle, or
// that do not decode, are left as they are: compression never makes a document worse.
void recompress(QPDFObjectHandle image, double maximumWidth, double maximumHeight)
{
    QPDFObjectHandle dictionary = image.getDict();
    if (dictionary.getKey("/ImageMask").isBool() && dictionary.getKey("/ImageMask").getBoolValue())
        return;
    QPDFObjectHandle bitsValue = dictionary.getKey("/BitsPerComponent");
    if (!bitsValue.isInteger() || (bitsValue.getIntValue() != 8 && bitsValue.getIntValue() != 16))
        return;
    const int bits = static_cast<int>(bitsValue.getIntValue());
    QPDFObjectHandle widthValue = dictionary.getKey("/Width");
    QPDFObjectHandle heightValue = dictionary.getKey("/Height");
    if (!widthValue.isInteger() || !heightValue.isInteger())
        return;
    const long long width = widthValue.getIntValue();
    const long long height = heightValue.getIntValue();
    if (width < 1 || height < 1 || width > maximumImagePixels / height)
        return;
    const std::optional<int> bands = components(dictionary.getKey("/ColorSpace"));
    if (!bands)
        return;
    const Encoding stored = encoding(dictionary.getKey("/Filter"));
    if (stored == Encoding::jpeg && bits != 8)
        return;
    const double scale
        = std::min({1.0, maximumWidth / static_cast<double>(width), maximumHeight / static_cast<double>(height)});
    // A JPEG already small enough for the screen is not decoded again: that would only lose quality.
    if (stored == Encoding::jpeg && scale >= 1.0)
        return;
    std::int64_t storedBytes = 0;
    vips::VImage pixels;
    try {
        const std::optional<vips::VImage> table = decodeTable(dictionary, *bands);
        if (stored == Encoding::jpeg) {
            const std::shared_ptr<Buffer> raw = image.getRawStreamData();
            storedBytes = static_cast<std::int64_t>(raw->getSize());
            pixels = loadJPEG(raw, scale);
        } else {
            storedBytes = static_cast<std::int64_t>(image.getRawStreamData()->getSize());
            const std::optional<std::string> samples = decodedSamples(image, width, height, *bands, bits);
            if (!samples)
                return;
            VipsImage* copied = vips_image_new_from_memory_copy(samples->data(), samples->size(),
                static_cast<int>(width), static_cast<int>(height), *bands, VIPS_FORMAT_UCHAR);
            if (copied == nullptr)
                return;
            pixels = vips::VImage(copied);
        }
        if (pixels.bands() != *bands || pixels.format() != VIPS_FORMAT_UCHAR)
            return;
        if (table)
            pixels = pixels.maplut(*table);
    } catch (const std::exception&) {
        return;
    }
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
    if (pixels.width() != newWidth || pixels.height() != newHeight
        || static_cast<std::int64_t>(jpeg.size()) >= storedBytes)
        return;
    image.replaceStreamData(jpeg, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(newWidth));
    dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(newHeight));
    dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    dictionary.removeKey("/DecodeParms");
    // Applied to the pixels above.
    dictionary.removeKey("/Decode");
}

} // namespace

namespace {

// Each image is read, decoded, scaled and encoded in buffers of megabytes. Above malloc's starting
// threshold, each would be mapped afresh and unmapped when freed, its memory faulted in again for
// every image; below this one they come from the heap, where one image's memory serves the next.
// Process-wide, set once.
void keepImageBuffersOnTheHeap()
{
    static const bool set = [] {
        ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        return true;
    }();
    static_cast<void>(set);
}

std::string compressed(PDFDocument& document, const Run& run)
{
    startVips();
    keepImageBuffersOnTheHeap();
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
    const std::int64_t original = document.size();
    if (static_cast<std::int64_t>(smaller.size()) < original) {
        run.transaction.write(smaller, "Optimized.pdf", run.stop);
        return CountedSentences::reducedBytes(original, static_cast<std::int64_t>(smaller.size()));
    }
    document.writeInput(run.transaction, "Optimized.pdf", run.stop);
    return CountedSentences::unchangedCopy(original);
}

} // namespace

std::string compress(PDFDocument& document, const Run& run)
{
    try {
        std::string summary = compressed(document, run);
        document.requireUnchanged();
        return summary;
    } catch (const QuilletError& error) {
        // qpdf reads the input as it goes: what a change makes of that is the change's fault.
        if (error.code() != Code::inputChanged)
            document.requireUnchanged();
        throw;
    }
}

} // namespace Quillet::PDFTasks
