#include "Processors/VipsImage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <jpeglib.h>
#include <libheif/heif.h>

#include "Core/QuilletError.h"
#include "Processors/VipsRuntime.h"

namespace Quillet::ImageProcessor {

namespace {

using Code = QuilletError::Code;
using vips::VImage;

// A vips blob over memory we do not own; the blob must not outlive `data`.
struct BlobDeleter
{
    void operator()(VipsBlob* blob) const noexcept { vips_area_unref(VIPS_AREA(blob)); }
};
using Blob = std::unique_ptr<VipsBlob, BlobDeleter>;

Blob borrowedBlob(std::span<const std::byte> data)
{
    return Blob(vips_blob_new(nullptr, data.data(), data.size()));
}

// vips_foreign_find_load_buffer answers with the loader's type name.
std::optional<SourceType> admittedType(std::string_view loader)
{
    if (loader == "VipsForeignLoadPngBuffer")
        return SourceType::png;
    if (loader == "VipsForeignLoadJpegBuffer")
        return SourceType::jpeg;
    if (loader == "VipsForeignLoadHeifBuffer")
        return SourceType::heic;
    if (loader == "VipsForeignLoadTiffBuffer")
        return SourceType::tiff;
    return std::nullopt;
}

std::uint32_t bigEndian32(const std::byte* bytes)
{
    return (std::to_integer<std::uint32_t>(bytes[0]) << 24) | (std::to_integer<std::uint32_t>(bytes[1]) << 16)
        | (std::to_integer<std::uint32_t>(bytes[2]) << 8) | std::to_integer<std::uint32_t>(bytes[3]);
}

// The PNG loader shows only the default image of an animated PNG, so animation is found here:
// any acTL chunk makes it more than one image. A chunk running past the end stops the scan; the
// decoder refuses such data anyway.
bool isAnimatedPNG(std::span<const std::byte> data)
{
    std::size_t offset = 8;
    while (offset <= data.size() && data.size() - offset >= 12) {
        const std::uint64_t length = bigEndian32(data.data() + offset);
        const std::string_view type(reinterpret_cast<const char*>(data.data() + offset + 4), 4);
        if (type == "acTL")
            return true;
        if (type == "IEND" || length > data.size() - offset - 12)
            return false;
        offset += 12 + length;
    }
    return false;
}

// libjpeg fills a scan that ends early with grey, and when it shrinks while decoding, vips does not
// always notice (fail_on or not). So the markers are walked here: every segment must fit, and the
// entropy-coded data after the last scan header must run into an end-of-image marker. What follows
// that marker is not looked at.
bool endsItsScans(std::span<const std::byte> data)
{
    auto at = [&](std::size_t offset) { return std::to_integer<unsigned>(data[offset]); };
    const std::size_t size = data.size();
    if (size < 4 || at(0) != 0xFF || at(1) != 0xD8)
        return false;
    std::size_t offset = 2;
    while (true) {
        if (offset >= size || at(offset) != 0xFF)
            return false;
        while (offset < size && at(offset) == 0xFF) // fill bytes
            ++offset;
        if (offset >= size)
            return false;
        const unsigned marker = at(offset++);
        if (marker == 0xD9)
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        if (size - offset < 2)
            return false;
        const std::size_t length = (at(offset) << 8) | at(offset + 1);
        if (length < 2 || length > size - offset)
            return false;
        offset += length;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data: 0xFF is only ever followed by a stuffed 0x00 or a restart marker.
        while (true) {
            const void* found = std::memchr(data.data() + offset, 0xFF, size - offset);
            if (found == nullptr)
                return false;
            offset = static_cast<std::size_t>(static_cast<const std::byte*>(found) - data.data());
            if (offset + 1 >= size)
                return false;
            const unsigned next = at(offset + 1);
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                offset += 2;
                continue;
            }
            if (next == 0xFF) {
                ++offset;
                continue;
            }
            break;
        }
    }
}

// libjpeg-turbo passes over a bad Huffman code without a word, and leftover data before the
// end-of-image marker is reported only when a decoder finishes, which vips never does. So a JPEG is
// decoded here once more, at an eighth of its size (the entropy-coded data is read whole all the
// same), to its end: the first warning is its damage. This holds no C++ object while libjpeg may
// jump out.
struct JPEGCheck
{
    jpeg_error_mgr manager;
    std::jmp_buf escape;
    char complaint[JMSG_LENGTH_MAX];
};

[[noreturn]] void stopChecking(j_common_ptr info)
{
    auto* check = reinterpret_cast<JPEGCheck*>(info->err);
    info->err->format_message(info, check->complaint);
    // libjpeg's error exit must not return, and an exception may not unwind through its C frames.
    std::longjmp(check->escape, 1); // NOLINT(cert-err52-cpp)
}

void stopAtAWarning(j_common_ptr info, int level)
{
    if (level < 0)
        stopChecking(info);
}

void printNothing(j_common_ptr) { }

// What libjpeg says is wrong with `data`; empty when it decodes cleanly to its end.
std::string jpegComplaint(std::span<const std::byte> data)
{
    jpeg_decompress_struct info;
    JPEGCheck check;
    info.err = jpeg_std_error(&check.manager);
    check.manager.error_exit = stopChecking;
    check.manager.emit_message = stopAtAWarning;
    check.manager.output_message = printNothing;
    check.complaint[0] = '\0';
    if (setjmp(check.escape) != 0) { // NOLINT(cert-err52-cpp): see stopChecking
        jpeg_destroy_decompress(&info);
        return check.complaint[0] == '\0' ? "damaged JPEG data" : check.complaint;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
        info.output_width * static_cast<JDIMENSION>(info.output_components), 1);
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, row, 1);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return {};
}

// vips 8.14 sometimes lets a threaded evaluation succeed although the loader failed on one of its
// worker threads (most often for the last strip, where PNG's checksums are checked). The loader's
// region reports the failure every time, so every decode passes its pixels through this latch and
// asks it afterwards.
struct FailureLatch
{
    std::atomic<bool> failed = false;
};

int passOn(VipsRegion* out, void* sequence, void*, void* latch, gboolean*)
{
    auto* in = static_cast<VipsRegion*>(sequence);
    const VipsRect area = out->valid;
    if (vips_region_prepare(in, &area) == 0 && vips_region_region(out, in, &area, area.left, area.top) == 0)
        return 0;
    static_cast<FailureLatch*>(latch)->failed = true;
    return -1;
}

void forgetLatch(gpointer latch)
{
    delete static_cast<std::shared_ptr<FailureLatch>*>(latch);
}

// `loaded` unchanged, through `latch`; the image keeps the latch and `loaded` alive.
VImage latched(const VImage& loaded, const std::shared_ptr<FailureLatch>& latch)
{
    VipsImage* in = loaded.get_image();
    VipsImage* out = vips_image_new();
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, in, nullptr) != 0
        || vips_image_generate(out, vips_start_one, passOn, vips_stop_one, in, latch.get()) != 0) {
        g_object_unref(out);
        throw vips::VError();
    }
    g_object_ref(in);
    vips_object_local(out, in);
    g_object_set_data_full(
        G_OBJECT(out), "quillet-failure-latch", new std::shared_ptr<FailureLatch>(latch), forgetLatch);
    return VImage(out);
}

VImage loadExplicitly(SourceType type, VipsBlob* blob, vips::VOption* options)
{
    switch (type) {
    case SourceType::png:
        return VImage::pngload_buffer(blob, options);
    case SourceType::jpeg:
        return VImage::jpegload_buffer(blob, options);
    case SourceType::heic:
        return VImage::heifload_buffer(blob, options->set("thumbnail", false));
    case SourceType::tiff:
        return VImage::tiffload_buffer(blob, options);
    }
    throw QuilletError(Code::invalidImage, "unknown source type");
}

int optionalInt(const VImage& image, const char* field, int fallback)
{
    return image.get_typeof(field) == 0 ? fallback : image.get_int(field);
}

ImageSource checkedSource(std::span<const std::byte> data, VipsBlob* blob, std::int64_t pixelLimit)
{
    if (data.empty())
        throw QuilletError(Code::invalidImage, "no data");
    const char* loader = vips_foreign_find_load_buffer(data.data(), data.size());
    if (loader == nullptr) {
        vips_error_clear();
        throw QuilletError(Code::invalidImage, "no loader for this data");
    }
    const std::optional<SourceType> type = admittedType(loader);
    if (!type)
        throw QuilletError(Code::invalidImage, std::string("refused loader ") + loader);
    if (*type == SourceType::png && isAnimatedPNG(data))
        throw QuilletError(Code::invalidImage, "animated PNG");
    if (*type == SourceType::jpeg && !endsItsScans(data))
        throw QuilletError(Code::invalidImage, "JPEG data cut short");

    try {
        const VImage header = loadExplicitly(*type, blob, VImage::option());
        if (optionalInt(header, "n-pages", 1) != 1)
            throw QuilletError(Code::invalidImage, "more than one image");
        if (*type == SourceType::heic) {
            if (header.get_typeof("heif-compression") == 0
                || std::string_view(header.get_string("heif-compression")) != "hevc")
                throw QuilletError(Code::invalidImage, "HEIF that is not HEVC-coded");
        }
        const std::int64_t width = header.width();
        const std::int64_t height = header.height();
        if (width < 1 || width > maximumSide || height < 1 || height > maximumSide || width * height > pixelLimit)
            throw QuilletError(Code::invalidImage, "pixel size outside the limits");
        return ImageSource{*type, width, height};
    } catch (const vips::VError& error) {
        throw QuilletError(Code::invalidImage, error.what());
    }
}

// Colours are converted by their embedded profile before the profile is dropped: vips keeps, say,
// Display P3 values as they are, which would then show as sRGB. Images without a profile are left
// alone (vips's fallback import would shift sRGB colours), and so are images whose profile is broken.
VImage inSRGB(const VImage& pixels)
{
    if (!vips_icc_present() || pixels.get_typeof("icc-profile-data") == 0)
        return pixels;
    try {
        return pixels.icc_transform(
            "srgb", VImage::option()->set("embedded", true)->set("intent", VIPS_INTENT_RELATIVE));
    } catch (const vips::VError&) {
        vips_error_clear();
        return pixels;
    }
}

VImage withoutMetadata(const VImage& image)
{
    VImage copy = image.copy();
    gchar** fields = vips_image_get_fields(copy.get_image());
    for (gchar** field = fields; *field != nullptr; ++field)
        vips_image_remove(copy.get_image(), *field);
    g_strfreev(fields);
    return copy;
}

VImage normalised(VImage pixels)
{
    // Raw pixel memory comes in as "multiband"; colourspace knows no route from there.
    if (pixels.interpretation() == VIPS_INTERPRETATION_MULTIBAND && pixels.format() == VIPS_FORMAT_UCHAR)
        pixels = pixels.copy(VImage::option()->set(
            "interpretation", pixels.bands() >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
    if (pixels.interpretation() != VIPS_INTERPRETATION_sRGB || pixels.format() != VIPS_FORMAT_UCHAR)
        pixels = pixels.colourspace(VIPS_INTERPRETATION_sRGB);
    if (pixels.format() != VIPS_FORMAT_UCHAR)
        pixels = pixels.cast(VIPS_FORMAT_UCHAR);
    if (pixels.bands() > 4)
        pixels = pixels.extract_band(0, VImage::option()->set("n", 4));
    return withoutMetadata(pixels);
}

std::vector<std::byte> ownedBytes(VipsBlob* blob)
{
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    const auto* first = static_cast<const std::byte*>(data);
    std::vector<std::byte> bytes(first, first + size);
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

int vipsQuality(double quality)
{
    if (!std::isfinite(quality))
        return 85;
    return static_cast<int>(std::clamp(std::lround(quality * 100.0), 1L, 100L));
}

// The HEVC encoder takes pictures up to this many pixels a side and fails larger ones late, with
// a bare "did not pass validation".
constexpr std::int64_t largestHEICSide = 16'384;

void checkEncodable(const VImage& pixels, ImageFormat format)
{
    if (format == ImageFormat::heic && std::max(pixels.width(), pixels.height()) > largestHEICSide)
        throw QuilletError(Code::workloadTooLarge, "HEIC holds at most 16,384 pixels a side");
}

bool canEncode(ImageFormat format)
{
    if (format == ImageFormat::heic)
        return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
    return true;
}

VImage flattenedOntoWhite(const VImage& pixels)
{
    if (pixels.bands() != 4)
        return pixels;
    try {
        return pixels.flatten(VImage::option()->set("background", std::vector<double>{255.0, 255.0, 255.0}))
            .cast(VIPS_FORMAT_UCHAR);
    } catch (const vips::VError& error) {
        throw QuilletError(Code::outputFailed, error.what());
    }
}

VipsBlob* save(const VImage& pixels, ImageFormat format, double quality)
{
    // strip drops EXIF, XMP, IPTC and ICC in every saver; the image carries no fields anyway.
    switch (format) {
    case ImageFormat::png:
        return pixels.pngsave_buffer(VImage::option()->set("strip", true));
    case ImageFormat::jpeg:
        return pixels.jpegsave_buffer(VImage::option()->set("strip", true)->set("Q", vipsQuality(quality)));
    case ImageFormat::tiff:
        return pixels.tiffsave_buffer(
            VImage::option()->set("strip", true)->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE));
    case ImageFormat::heic:
        return pixels.heifsave_buffer(VImage::option()
                                          ->set("strip", true)
                                          ->set("Q", vipsQuality(quality))
                                          ->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
    }
    throw QuilletError(Code::unsupportedInput, "unknown format");
}

// `pixels` computed by one vips worker. A sequential loader serves one strip at a time anyway, and
// more workers only contend for it: decoding straight into an encoder, or for a check, is faster so.
VImage oneWorker(const VImage& pixels)
{
    VImage single = pixels.copy();
    single.set(VIPS_META_CONCURRENCY, 1);
    return single;
}

void readBack(std::span<const std::byte> bytes, std::int64_t width, std::int64_t height)
{
    try {
        const Blob blob = borrowedBlob(bytes);
        // Our own output may be larger than an input may be (a resize keeps up to 100,000,000 pixels).
        const ImageSource found = checkedSource(bytes, blob.get(), std::max(maximumPixels, width * height));
        // Decode every pixel, not just the header: a broken encoder shows only there. A JPEG's
        // entropy-coded data is read whole at an eighth of its size too, and only that can fail.
        vips::VOption* options
            = VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED)->set("access", VIPS_ACCESS_SEQUENTIAL);
        if (found.type == SourceType::jpeg)
            options->set("shrink", 8);
        const VImage pixels = loadExplicitly(found.type, blob.get(), options);
        (void)oneWorker(pixels).avg();
        if (found.width != width || found.height != height)
            throw QuilletError(Code::outputVerificationFailed, "read back at another size");
    } catch (const QuilletError& error) {
        throw QuilletError(Code::outputVerificationFailed, error.detail());
    } catch (const vips::VError& error) {
        throw QuilletError(Code::outputVerificationFailed, error.what());
    }
}

} // namespace

Image::Image(vips::VImage pixels) : m_pixels(normalised(std::move(pixels))) { }

Canvas::Canvas(std::int64_t width, std::int64_t height)
{
    if (width < 1 || height < 1 || width > maximumPixels || height > maximumPixels || width * height > maximumPixels)
        throw QuilletError(Code::workloadTooLarge, "canvas size outside the limits");
    startVips();
    try {
        m_pixels = VImage::black(static_cast<int>(width), static_cast<int>(height), VImage::option()->set("bands", 4))
                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                       .cast(VIPS_FORMAT_UCHAR);
    } catch (const vips::VError& error) {
        throw QuilletError(Code::workloadTooLarge, error.what());
    }
}

void Canvas::fill(Colour colour)
{
    const std::vector<double> value{static_cast<double>(colour.red), static_cast<double>(colour.green),
        static_cast<double>(colour.blue), static_cast<double>(colour.alpha)};
    const VImage paint
        = m_pixels.new_from_image(value).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (colour.alpha == 255)
        m_pixels = paint.cast(VIPS_FORMAT_UCHAR);
    else
        m_pixels = m_pixels.composite2(paint, VIPS_BLEND_MODE_OVER).cast(VIPS_FORMAT_UCHAR);
}

void Canvas::draw(const Image& image, std::int64_t left, std::int64_t top)
{
    if (left >= width() || top >= height() || left + image.width() <= 0 || top + image.height() <= 0)
        return;
    m_pixels = m_pixels
                   .composite2(image.pixels(), VIPS_BLEND_MODE_OVER,
                       VImage::option()->set("x", static_cast<int>(left))->set("y", static_cast<int>(top)))
                   .cast(VIPS_FORMAT_UCHAR);
}

Image Canvas::image() const
{
    return Image(m_pixels);
}

ImageSource source(std::span<const std::byte> data, std::int64_t pixelLimit)
{
    startVips();
    const Blob blob = borrowedBlob(data);
    return checkedSource(data, blob.get(), pixelLimit);
}

ImageHeader header(std::span<const std::byte> data)
{
    startVips();
    const Blob blob = borrowedBlob(data);
    ImageHeader found;
    found.source = checkedSource(data, blob.get(), maximumPixels);
    try {
        const VImage image = loadExplicitly(found.source.type, blob.get(), VImage::option());
        found.bands = image.bands();
        found.bitsPerSample = static_cast<std::int64_t>(vips_format_sizeof(image.format())) * 8;
        found.hasAlpha = vips_image_hasalpha(image.get_image()) != 0;
        switch (image.interpretation()) {
        case VIPS_INTERPRETATION_B_W:
        case VIPS_INTERPRETATION_GREY16:
            found.colourModel = "Gray";
            break;
        case VIPS_INTERPRETATION_CMYK:
            found.colourModel = "CMYK";
            break;
        case VIPS_INTERPRETATION_LAB:
        case VIPS_INTERPRETATION_LABS:
            found.colourModel = "Lab";
            break;
        default:
            found.colourModel = "RGB";
        }
        if (image.get_typeof(VIPS_META_ORIENTATION) != 0)
            found.orientation = image.get_int(VIPS_META_ORIENTATION);
    } catch (const vips::VError& error) {
        throw QuilletError(Code::invalidImage, error.what());
    }
    return found;
}

namespace {

// The decoded picture as a lazy pipeline that reads from `blob` (and so from its data): upright,
// shrunk to `edge`, in sRGB. Throws invalidImage for data `source` refuses, a JPEG libjpeg
// complains about, or an edge under 1. Once its pixels are pulled, `confirm` throws invalidImage
// when the loader failed on the way, even where vips reported success.
struct Pipeline
{
    VImage pixels;
    std::shared_ptr<FailureLatch> latch;

    void confirm() const
    {
        if (latch->failed)
            throw QuilletError(Code::invalidImage, "the image data failed while decoding");
    }
};

// libjpeg's shrink while decoding, as vips's thumbnail picks it: a power of two that leaves at
// least a factor of two for the final resize.
int jpegShrink(std::int64_t longer, int size)
{
    const double factor = static_cast<double>(longer) / size;
    for (const int shrink : {8, 4, 2})
        if (factor >= 2.0 * shrink)
            return shrink;
    return 1;
}

Pipeline uprightPipeline(std::span<const std::byte> data, VipsBlob* blob, std::int64_t edge, std::int64_t pixelLimit)
{
    const ImageSource found = checkedSource(data, blob, pixelLimit);
    if (edge < 1)
        throw QuilletError(Code::invalidImage, "edge under 1");
    if (found.type == SourceType::jpeg) {
        if (std::string complaint = jpegComplaint(data); !complaint.empty())
            throw QuilletError(Code::invalidImage, complaint);
    }
    const int size = static_cast<int>(std::min(edge, maximumSide));
    try {
        // Every warning of the loader is damage. JPEGs shrink while decoding; vips never uses an
        // embedded EXIF thumbnail. HEIC and TIFF may carry reduced copies that vips's thumbnail
        // loader would pick instead, so they load whole.
        vips::VOption* options
            = VImage::option()->set("fail_on", VIPS_FAIL_ON_WARNING)->set("access", VIPS_ACCESS_SEQUENTIAL);
        if (found.type == SourceType::jpeg)
            options->set("shrink", jpegShrink(std::max(found.width, found.height), size));
        Pipeline pipeline{{}, std::make_shared<FailureLatch>()};
        const VImage loaded = latched(loadExplicitly(found.type, blob, options), pipeline.latch);
        // Size "down": the thumbnail enlarges otherwise. The orientation tag is applied here and
        // dropped with the rest of the metadata, so nothing later can apply it a second time.
        // libheif applies a HEIC container's orientation itself and vips then reports none.
        pipeline.pixels
            = inSRGB(loaded.thumbnail_image(size, VImage::option()->set("height", size)->set("size", VIPS_SIZE_DOWN)));
        return pipeline;
    } catch (const vips::VError& error) {
        throw QuilletError(Code::invalidImage, error.what());
    }
}

} // namespace

Image decode(std::span<const std::byte> data, std::int64_t edge, std::int64_t pixelLimit)
{
    startVips();
    const Blob blob = borrowedBlob(data);
    const Pipeline pipeline = uprightPipeline(data, blob.get(), edge, pixelLimit);
    try {
        // Own the pixels: the pipeline reads from `data`, which the caller may release.
        Image image(Image(pipeline.pixels).pixels().copy_memory());
        pipeline.confirm();
        return image;
    } catch (const vips::VError& error) {
        throw QuilletError(Code::invalidImage, error.what());
    }
}

EncodedImage decodeAndEncode(std::span<const std::byte> data,
    std::int64_t edge,
    ImageFormat format,
    double quality,
    std::int64_t pixelLimit)
{
    startVips();
    if (!canEncode(format))
        throw QuilletError(Code::unsupportedInput, "no encoder for this format");
    const Blob blob = borrowedBlob(data);
    const Pipeline pipeline = uprightPipeline(data, blob.get(), edge, pixelLimit);
    const Image image(pipeline.pixels);
    checkEncodable(image.pixels(), format);
    const VImage pixels
        = oneWorker((format == ImageFormat::jpeg || format == ImageFormat::heic) ? flattenedOntoWhite(image.pixels())
                                                                                 : image.pixels());
    EncodedImage encoded{{}, image.width(), image.height()};
    try {
        // Decoding runs here, as the encoder pulls the pixels: a failure is the input's.
        encoded.bytes = ownedBytes(save(pixels, format, quality));
    } catch (const vips::VError& error) {
        throw QuilletError(Code::invalidImage, error.what());
    }
    pipeline.confirm();
    readBack(encoded.bytes, encoded.width, encoded.height);
    return encoded;
}

ImageHeader checkedJPEG(std::span<const std::byte> data)
{
    ImageHeader found = header(data);
    if (found.source.type != SourceType::jpeg)
        throw QuilletError(Code::invalidImage, "not a JPEG");
    if (std::string complaint = jpegComplaint(data); !complaint.empty())
        throw QuilletError(Code::invalidImage, complaint);
    return found;
}

Canvas canvas(std::int64_t width, std::int64_t height)
{
    return Canvas(width, height);
}

std::vector<std::byte> encode(const Image& image, ImageFormat format, double quality)
{
    startVips();
    if (!canEncode(format))
        throw QuilletError(Code::unsupportedInput, "no encoder for this format");
    checkEncodable(image.pixels(), format);
    const VImage pixels = (format == ImageFormat::jpeg || format == ImageFormat::heic)
        ? flattenedOntoWhite(image.pixels())
        : image.pixels();
    std::vector<std::byte> bytes;
    try {
        bytes = ownedBytes(save(pixels, format, quality));
    } catch (const vips::VError& error) {
        throw QuilletError(Code::outputVerificationFailed, error.what());
    }
    readBack(bytes, image.width(), image.height());
    return bytes;
}

} // namespace Quillet::ImageProcessor
