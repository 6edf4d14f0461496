#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include <cairo-pdf.h>
#include <cairo.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <vips/vips8>

#include "Catalog/CountedSentences.h"
#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Processors/GraphicsHandles.h"
#include "Processors/InputReading.h"
#include "Processors/OrderedWork.h"
#include "Processors/PDFTasks.h"
#include "Processors/VipsImage.h"
#include "Processors/VipsRuntime.h"

namespace Quillet::PDFTasks {

namespace {

using Code = QuilletError::Code;

constexpr double pageWidth = 595;
constexpr double pageHeight = 842;
constexpr double fitWidth = 555;
constexpr double fitHeight = 802;
constexpr std::int64_t decodeEdge = 40'000;
constexpr std::int64_t maximumDocumentBytes = 512'000'000;
// cairo image surfaces stop here; larger pictures are scaled down for placement (still far above
// what an A4 page can show).
constexpr std::int64_t largestSurfaceSide = 32'767;
// What the pictures waiting to be placed may hold at once.
constexpr std::int64_t preparingBudget = 256'000'000;
// Roughly what a page adds to the document besides its picture's bytes.
constexpr std::int64_t pageBytes = 2'048;

// Collects what cairo writes. The flag records why a write was refused, since cairo itself reports
// only a general write error.
struct Output
{
    std::vector<std::byte> bytes;
    bool overLimit = false;
};

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* output = static_cast<Output*>(closure);
    // Tested before inserting, so the buffer stays within the limit. Returning an error puts the
    // PDF surface into an error state, and fromImages looks at `overLimit` first to tell this case
    // from other drawing failures.
    if (output->bytes.size() + length > static_cast<std::size_t>(maximumDocumentBytes)) {
        output->overLimit = true;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    const auto* first = reinterpret_cast<const std::byte*>(data);
    output->bytes.insert(output->bytes.end(), first, first + length);
    return CAIRO_STATUS_SUCCESS;
}

// The JPEG without the segments that carry metadata (EXIF with its camera and location, XMP,
// IPTC, comments); every other segment and the compressed image data stay byte for byte. `adobe`
// says whether it has Adobe's APP14 marker, with which CMYK is stored inverted.
struct StrippedJPEG
{
    std::vector<std::byte> bytes;
    bool adobe = false;
};

StrippedJPEG withoutMetadata(std::span<const std::byte> jpeg)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(jpeg[at]); };
    if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        throw QuilletError(Code::invalidImage, "no JPEG start");
    StrippedJPEG stripped{std::vector<std::byte>(jpeg.begin(), jpeg.begin() + 2)};
    std::vector<std::byte>& kept = stripped.bytes;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (byte(at) != 0xFF)
            throw QuilletError(Code::invalidImage, "damaged JPEG segment");
        const unsigned char marker = byte(at + 1);
        if (marker == 0xDA) // the image data follows: keep everything from here
            break;
        const std::size_t length = (static_cast<std::size_t>(byte(at + 2)) << 8) | byte(at + 3);
        if (length < 2 || at + 2 + length > jpeg.size())
            throw QuilletError(Code::invalidImage, "damaged JPEG segment");
        if (marker == 0xEE && length >= 7 && std::memcmp(jpeg.data() + at + 4, "Adobe", 5) == 0)
            stripped.adobe = true;
        const bool metadata = marker == 0xE1 || marker == 0xED || marker == 0xFE;
        if (!metadata)
            kept.insert(kept.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at),
                jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        at += 2 + length;
    }
    if (at + 4 > jpeg.size())
        throw QuilletError(Code::invalidImage, "JPEG without image data");
    kept.insert(kept.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return stripped;
}

// What cairo cannot say about a JPEG it embeds: the ICC profile its colours are in, and that
// Adobe's CMYK is stored inverted. Written into the image's dictionary once the PDF is finished.
struct JPEGColours
{
    std::string profile; // empty: the device colour space cairo chose is right
    int components = 3;
    bool inverted = false;
};

// The ICC profile the JPEG carries, when it is whole and for the JPEG's own number of components;
// viewers fall back to the device space for anything else.
std::string usableProfile(std::span<const std::byte> data, int components)
{
    std::unique_ptr<VipsBlob, void (*)(VipsBlob*)> blob(
        vips_blob_new(nullptr, data.data(), data.size()), [](VipsBlob* b) { vips_area_unref(VIPS_AREA(b)); });
    std::string profile;
    try {
        const vips::VImage header = vips::VImage::jpegload_buffer(blob.get());
        if (header.get_typeof("icc-profile-data") == 0)
            return {};
        std::size_t size = 0;
        const void* bytes = header.get_blob("icc-profile-data", &size);
        profile.assign(static_cast<const char*>(bytes), size);
    } catch (const vips::VError& error) {
        throw QuilletError(Code::invalidImage, error.what());
    }
    const auto at = [&](std::size_t offset) { return static_cast<unsigned char>(profile[offset]); };
    if (profile.size() < 132 || profile.compare(36, 4, "acsp") != 0)
        return {};
    const std::size_t declared
        = (std::size_t{at(0)} << 24) | (std::size_t{at(1)} << 16) | (std::size_t{at(2)} << 8) | at(3);
    const std::string space = profile.substr(16, 4);
    const int profileComponents = space == "GRAY" ? 1 : space == "RGB " ? 3 : space == "CMYK" ? 4 : 0;
    if (declared != profile.size() || profileComponents != components)
        return {};
    return profile;
}

// A picture ready to place: a cairo surface of `width` × `height` pixels as stored, which is
// turned by `orientation` (EXIF values 1 to 8) to show upright. `jpeg` holds the bytes a JPEG
// surface shows, kept alive until the page is finished.
struct Picture
{
    GraphicsHandles::Surface surface;
    double width = 0;
    double height = 0;
    int orientation = 1;
    std::vector<std::byte> jpeg;
    std::optional<JPEGColours> colours;
};

// A JPEG is checked by the shared decoder's JPEG check (damage and truncation refuse it), then
// handed to cairo as its own bytes, which cairo embeds without decoding them again.
Picture jpegPicture(std::span<const std::byte> data)
{
    const ImageProcessor::ImageHeader header = ImageProcessor::checkedJPEG(data);
    Picture picture;
    picture.width = static_cast<double>(header.source.width);
    picture.height = static_cast<double>(header.source.height);
    picture.orientation = static_cast<int>(std::clamp<std::int64_t>(header.orientation.value_or(1), 1, 8));
    StrippedJPEG stripped = withoutMetadata(data);
    picture.jpeg = std::move(stripped.bytes);
    const int components = static_cast<int>(header.bands);
    JPEGColours colours{usableProfile(data, components), components, components == 4 && stripped.adobe};
    if (!colours.profile.empty() || colours.inverted)
        picture.colours = std::move(colours);
    // A one-pixel stand-in: the PDF surface uses the attached JPEG and never these pixels.
    picture.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
    if (cairo_surface_set_mime_data(picture.surface.get(), CAIRO_MIME_TYPE_JPEG,
            reinterpret_cast<const unsigned char*>(picture.jpeg.data()), picture.jpeg.size(), nullptr, nullptr)
        != CAIRO_STATUS_SUCCESS)
        throw QuilletError(Code::outputFailed, "JPEG not attached");
    return picture;
}

// The finished PDF with each page's JPEG (in `pages`, by page index) marked with its colours.
std::vector<std::byte> withJPEGColours(const std::vector<std::byte>& pdf,
    const std::vector<std::optional<JPEGColours>>& pages)
{
    try {
        QPDF document;
        document.processMemoryFile("Images.pdf", reinterpret_cast<const char*>(pdf.data()), pdf.size());
        std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(document).getAllPages();
        if (all.size() != pages.size())
            throw QuilletError(Code::outputFailed, "the images PDF has another page count");
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (!pages[i])
                continue;
            const JPEGColours& colours = *pages[i];
            all[i].forEachImage(true, [&](QPDFObjectHandle& image, QPDFObjectHandle&, const std::string&) {
                QPDFObjectHandle dictionary = image.getDict();
                if (!dictionary.getKey("/Filter").isNameAndEquals("/DCTDecode"))
                    return;
                if (!colours.profile.empty()) {
                    QPDFObjectHandle profile = QPDFObjectHandle::newStream(&document, colours.profile);
                    profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(colours.components));
                    profile.getDict().replaceKey("/Alternate",
                        QPDFObjectHandle::newName(colours.components == 1 ? "/DeviceGray"
                                : colours.components == 4                 ? "/DeviceCMYK"
                                                                          : "/DeviceRGB"));
                    dictionary.replaceKey("/ColorSpace",
                        QPDFObjectHandle::newArray(
                            std::vector<QPDFObjectHandle>{QPDFObjectHandle::newName("/ICCBased"), profile}));
                }
                if (colours.inverted)
                    dictionary.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0 1 0 1 0 1 0]"));
            });
        }
        return written(document);
    } catch (const QuilletError&) {
        throw;
    } catch (const std::exception& error) {
        throw QuilletError(Code::outputFailed, error.what());
    }
}

// Any other picture is decoded upright and drawn losslessly.
Picture pixelPicture(std::span<const std::byte> data)
{
    ImageProcessor::Image image = ImageProcessor::decode(data, decodeEdge);
    vips::VImage pixels = image.pixels();
    try {
        // Only the longer side decides. A picture 40,000 pixels wide is scaled by 32,767 / 40,000,
        // about 0.819, and its height by the same factor.
        const double longer = static_cast<double>(std::max(pixels.width(), pixels.height()));
        if (longer > static_cast<double>(largestSurfaceSide))
            pixels = pixels.resize(static_cast<double>(largestSurfaceSide) / longer);
        // Gives a picture without transparency an opaque alpha band, because the reordering below
        // reads a fourth band.
        if (pixels.bands() == 3)
            pixels = pixels.bandjoin_const({255});
        // cairo wants premultiplied BGRA in native order (little-endian here).
        pixels = pixels.premultiply().cast(VIPS_FORMAT_UCHAR);
        // Swaps red and blue: bands 0, 1, 2, 3 (RGBA) become 2, 1, 0, 3 (BGRA).
        pixels = vips::VImage::bandjoin(
            {pixels.extract_band(2), pixels.extract_band(1), pixels.extract_band(0), pixels.extract_band(3)});
        // Runs the whole vips pipeline and leaves the pixels in one packed block that can be
        // copied row by row.
        const vips::VImage memory = pixels.copy_memory();
        Picture picture;
        picture.width = memory.width();
        picture.height = memory.height();
        picture.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, memory.width(), memory.height()));
        if (cairo_surface_status(picture.surface.get()) != CAIRO_STATUS_SUCCESS)
            throw QuilletError(Code::outputFailed, "no surface for the image");
        // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards,
        // so that it does not go on using an older state.
        cairo_surface_flush(picture.surface.get());
        unsigned char* target = cairo_image_surface_get_data(picture.surface.get());
        const int stride = cairo_image_surface_get_stride(picture.surface.get());
        const auto* source = static_cast<const unsigned char*>(memory.data());
        // Source rows are packed at four bytes a pixel, while cairo states its own stride. Copying
        // by row keeps the two apart.
        const auto size = static_cast<std::size_t>(memory.width()) * 4;
        for (int y = 0; y < memory.height(); ++y)
            std::memcpy(target + static_cast<std::ptrdiff_t>(y) * stride, source + y * size, size);
        cairo_surface_mark_dirty(picture.surface.get());
        return picture;
    } catch (const vips::VError& error) {
        throw QuilletError(Code::outputFailed, error.what());
    }
}

// Draws `picture` upright on a page of its own, centred in the fit box, and ends the page.
void place(cairo_t* context, const Picture& picture)
{
    const bool turned = picture.orientation >= 5;
    const double shownWidth = turned ? picture.height : picture.width;
    const double shownHeight = turned ? picture.width : picture.height;
    const double scale = std::min(fitWidth / shownWidth, fitHeight / shownHeight);
    const double width = shownWidth * scale;
    const double height = shownHeight * scale;

    cairo_set_source_rgb(context, 1, 1, 1);
    cairo_paint(context);
    cairo_save(context);
    // cairo's origin is the top left; the box is centred, so its top is as far from
    // the top as its bottom is from the bottom.
    cairo_translate(context, (pageWidth - width) / 2, (pageHeight - height) / 2);
    cairo_scale(context, width, height);
    cairo_matrix_t upright;
    switch (picture.orientation) {
    case 2:
        cairo_matrix_init(&upright, -1, 0, 0, 1, 1, 0);
        break;
    case 3:
        cairo_matrix_init(&upright, -1, 0, 0, -1, 1, 1);
        break;
    case 4:
        cairo_matrix_init(&upright, 1, 0, 0, -1, 0, 1);
        break;
    case 5:
        cairo_matrix_init(&upright, 0, 1, 1, 0, 0, 0);
        break;
    case 6:
        cairo_matrix_init(&upright, 0, 1, -1, 0, 1, 0);
        break;
    case 7:
        cairo_matrix_init(&upright, 0, -1, -1, 0, 1, 1);
        break;
    case 8:
        cairo_matrix_init(&upright, 0, -1, 1, 0, 0, 1);
        break;
    default:
        cairo_matrix_init_identity(&upright);
        break;
    }
    cairo_transform(context, &upright);
    // The stored picture into the unit square.
    const double pixelsWide = cairo_image_surface_get_width(picture.surface.get());
    const double pixelsHigh = cairo_image_surface_get_height(picture.surface.get());
    cairo_scale(context, 1 / pixelsWide, 1 / pixelsHigh);
    cairo_set_source_surface(context, picture.surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(context), CAIRO_FILTER_GOOD);
    cairo_paint(context);
    cairo_restore(context);
    cairo_show_page(context);
}

// What a picture holds while it waits to be placed, besides the file's bytes: the JPEG without its
// metadata, or the decoded pixels three times over (decoded, premultiplied, the cairo surface).
std::int64_t pictureBytes(std::span<const std::byte> data, const ImageProcessor::ImageSource& found)
{
    return found.type == ImageProcessor::SourceType::jpeg ? static_cast<std::int64_t>(data.size())
                                                          : found.width * found.height * 4 * 3;
}

} // namespace

std::string fromImages(const JobRequest& request, const Run& run)
{
    startVips();
    const auto count = static_cast<std::int64_t>(request.inputs.size());
    Output output;
    // The JPEGs make up most of the document: room for all of them at once spares copying it
    // over and over as it grows.
    std::int64_t expected = 0;
    for (const auto& input : request.inputs)
        expected += InputReading::sizeHint(input) + pageBytes;
    output.bytes.reserve(static_cast<std::size_t>(std::min(expected, maximumDocumentBytes)));
    std::vector<std::optional<JPEGColours>> colours;
    {
        GraphicsHandles::Surface document(
            cairo_pdf_surface_create_for_stream(appendBytes, &output, pageWidth, pageHeight));
        if (cairo_surface_status(document.get()) != CAIRO_STATUS_SUCCESS)
            throw QuilletError(Code::outputFailed, "no PDF surface");
        GraphicsHandles::Context context(cairo_create(document.get()));
        // Checking and decoding the pictures runs on several threads, ahead of the page being
        // drawn; the pages are drawn here in order.
        OrderedWork::inOrder<Picture>(
            count, OrderedWork::lanes(count), preparingBudget, run.stop,
            [&](std::int64_t index, const OrderedWork::Reserve& reserve) {
                const auto& input = request.inputs[static_cast<std::size_t>(index)];
                reserve(InputReading::sizeHint(input));
                const std::vector<std::byte> data = FileSafety::read(input, PDFProcessor::maximumInputBytes, run.stop);
                const ImageProcessor::ImageSource found = ImageProcessor::source(data, ImageProcessor::maximumPixels);
                reserve(pictureBytes(data, found));
                return found.type == ImageProcessor::SourceType::jpeg ? jpegPicture(data) : pixelPicture(data);
            },
            [&](std::int64_t index, Picture picture) {
                colours.push_back(picture.colours);
                place(context.get(), picture);
                if (output.overLimit)
                    throw QuilletError(Code::workloadTooLarge, "images PDF over the size limit");
                if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
                    throw QuilletError(Code::outputFailed, "drawing the page failed");
                run.report(static_cast<double>(index + 1) * 0.9 / static_cast<double>(count),
                    "Placed image " + std::to_string(index + 1));
            });
        context.reset();
        cairo_surface_finish(document.get());
        if (output.overLimit)
            throw QuilletError(Code::workloadTooLarge, "images PDF over the size limit");
        if (cairo_surface_status(document.get()) != CAIRO_STATUS_SUCCESS)
            throw QuilletError(Code::outputFailed, "the PDF could not be finished");
    }
    throwIfStopRequested(run.stop);
    if (std::any_of(colours.begin(), colours.end(), [](const auto& page) { return page.has_value(); })) {
        output.bytes = withJPEGColours(output.bytes, colours);
        if (output.bytes.size() > static_cast<std::size_t>(maximumDocumentBytes))
            throw QuilletError(Code::workloadTooLarge, "images PDF over the size limit");
    }
    PDFProcessor::verify(output.bytes, count);
    run.transaction.write(output.bytes, "Images.pdf", run.stop);
    return CountedSentences::imagesPDF(count);
}

} // namespace Quillet::PDFTasks
