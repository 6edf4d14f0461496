#include "Processors/ImageOperations.h"

#include "Catalog/CountedSentences.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <thread>

#include <cairo-pdf.h>

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Files/FileSafety.h"
#include "Processors/PDFDocument.h"
#include "Processors/TextDrawing.h"
#include "Processors/VipsRuntime.h"

namespace Quillet::ImageProcessor {

namespace {

using Code = QuilletError::Code;
using vips::VImage;

// A4 in points; 3 columns and 4 rows of 185 x 195 cells from the top-left corner.
constexpr double pageWidth = 595;
constexpr double pageHeight = 842;
constexpr double cellWidth = 185;
constexpr double cellHeight = 195;
constexpr double contentInset = 28;
constexpr double thumbnailWidth = 165;
constexpr double thumbnailHeight = 155;
// From the cell's top: the thumbnail box's top edge and the caption's baseline.
constexpr double thumbnailTop = 10;
constexpr double captionBaseline = 183;
constexpr double captionSize = 10;
constexpr double captionGrey = 0.15;
constexpr std::int64_t thumbnailEdge = 512;
constexpr double thumbnailQuality = 0.85;

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<std::vector<std::byte>*>(closure);
    const auto* first = reinterpret_cast<const std::byte*>(data);
    bytes->insert(bytes->end(), first, first + length);
    return CAIRO_STATUS_SUCCESS;
}

void releaseJPEG(void* data)
{
    delete static_cast<std::vector<std::byte>*>(data);
}

// The thumbnail as an opaque cairo surface that carries its JPEG encoding, which the PDF then
// embeds as it is instead of the raw pixels.
TextDrawing::Surface thumbnailSurface(const Image& image)
{
    VImage opaque = image.pixels();
    if (image.hasAlpha())
        opaque = opaque.flatten(VImage::option()->set("background", std::vector<double>{255.0, 255.0, 255.0}))
                     .cast(VIPS_FORMAT_UCHAR);
    const Image flat(opaque);
    auto jpeg = std::make_unique<std::vector<std::byte>>(encode(flat, ImageFormat::jpeg, thumbnailQuality));

    const int width = static_cast<int>(flat.width());
    const int height = static_cast<int>(flat.height());
    TextDrawing::Surface surface = TextDrawing::checked(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    // RGB24 is a native-endian 32-bit word per pixel: blue, green, red, unused in memory here.
    const VImage bgrx = flat.pixels()[2].bandjoin(flat.pixels()[1]).bandjoin(flat.pixels()[0]).bandjoin(255);
    std::size_t size = 0;
    const std::unique_ptr<void, decltype(&g_free)> pixels(bgrx.write_to_memory(&size), &g_free);
    const int stride = cairo_image_surface_get_stride(surface.get());
    unsigned char* target = cairo_image_surface_get_data(surface.get());
    const auto* source = static_cast<const unsigned char*>(pixels.get());
    for (int row = 0; row < height; ++row)
        std::memcpy(target + static_cast<std::ptrdiff_t>(row) * stride,
            source + static_cast<std::size_t>(row) * static_cast<std::size_t>(width) * 4,
            static_cast<std::size_t>(width) * 4);
    cairo_surface_mark_dirty(surface.get());

    const auto* data = reinterpret_cast<const unsigned char*>(jpeg->data());
    const auto length = static_cast<unsigned long>(jpeg->size());
    if (cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_JPEG, data, length, releaseJPEG, jpeg.get())
        != CAIRO_STATUS_SUCCESS)
        throw QuilletError(Code::outputFailed, "cairo refused the thumbnail's JPEG");
    static_cast<void>(jpeg.release()); // now the surface's
    return surface;
}

// One input read, decoded at thumbnailEdge and made into its surface.
struct Thumbnail
{
    TextDrawing::Surface surface;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

Thumbnail thumbnail(const std::filesystem::path& input, const std::stop_token& stop)
{
    const Image image = decode(FileSafety::read(input, FileSafety::maximumInputBytes, stop), thumbnailEdge);
    try {
        return Thumbnail{thumbnailSurface(image), image.width(), image.height()};
    } catch (const vips::VError& error) {
        throw QuilletError(Code::outputFailed, error.what());
    }
}

// Reading and decoding a large JPEG is mostly entropy decoding, which runs on one core: up to three
// inputs are prepared at once (more only raise the peak memory), ahead of the one being placed, and
// placed in order. Every worker has ended when this object is gone.
class ThumbnailQueue
{
public:
    ThumbnailQueue(const std::vector<std::filesystem::path>& inputs, const std::stop_token& stop)
        : m_inputs(inputs), m_stop(stop), m_lanes(std::clamp(std::thread::hardware_concurrency(), 1U, 3U))
    { }

    // The next input's thumbnail, or the error preparing it threw.
    Thumbnail next()
    {
        while (m_pending.size() < m_lanes && m_started < m_inputs.size()) {
            // With both policies a thread is used when one can be had, and the work is deferred otherwise.
            m_pending.push_back(std::async(std::launch::async | std::launch::deferred, thumbnail,
                std::cref(m_inputs[m_started]), std::cref(m_stop)));
            ++m_started;
        }
        std::future<Thumbnail> first = std::move(m_pending.front());
        m_pending.pop_front();
        return first.get();
    }

private:
    const std::vector<std::filesystem::path>& m_inputs;
    const std::stop_token& m_stop;
    const std::size_t m_lanes;
    std::size_t m_started = 0;
    std::deque<std::future<Thumbnail>> m_pending;
};

void place(cairo_t* context, const Thumbnail& image, const std::string& caption, const ContactSheetCell& cell)
{
    // Small images are enlarged to the box, as large ones are shrunk.
    const double scale = std::min(
        thumbnailWidth / static_cast<double>(image.width), thumbnailHeight / static_cast<double>(image.height));
    const double width = static_cast<double>(image.width) * scale;
    const double height = static_cast<double>(image.height) * scale;
    cairo_save(context);
    cairo_translate(context, cell.left + contentInset + (thumbnailWidth - width) / 2,
        cell.top + thumbnailTop + (thumbnailHeight - height) / 2);
    cairo_scale(context, scale, scale);
    cairo_set_source_surface(context, image.surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(context), CAIRO_FILTER_GOOD);
    cairo_paint(context);
    cairo_restore(context);

    const TextDrawing::Layout line = TextDrawing::line(context, caption, captionSize);
    cairo_set_source_rgb(context, captionGrey, captionGrey, captionGrey);
    TextDrawing::draw(context, line.get(), cell.left + contentInset, cell.top + captionBaseline,
        fittingScale(TextDrawing::width(line.get()), thumbnailWidth));
}

} // namespace

ContactSheetCell contactSheetCell(std::int64_t position)
{
    const std::int64_t slot = position % contactSheetCellsPerPage;
    const std::int64_t column = slot % 3, row = slot / 3;
    return ContactSheetCell{position / contactSheetCellsPerPage, cellWidth * static_cast<double>(column),
        cellHeight * static_cast<double>(row)};
}

std::string contactSheet(const JobRequest& request,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    startVips();
    const auto count = static_cast<std::int64_t>(request.inputs.size());
    const std::int64_t pages = (count + contactSheetCellsPerPage - 1) / contactSheetCellsPerPage;
    std::vector<std::byte> bytes;
    {
        const TextDrawing::Surface document
            = TextDrawing::checked(cairo_pdf_surface_create_for_stream(append, &bytes, pageWidth, pageHeight));
        const TextDrawing::Context context = TextDrawing::context(document.get());
        // Declared after the document: its workers end before the document is destroyed.
        ThumbnailQueue thumbnails(request.inputs, stop);
        for (std::int64_t g = 0; g < count; ++g) {
            throwIfStopRequested(stop);
            const ContactSheetCell cell = contactSheetCell(g);
            if (g % contactSheetCellsPerPage == 0) {
                // cairo ends a page when the next begins and the last one when the document is finished.
                if (g > 0)
                    cairo_show_page(context.get());
                cairo_set_source_rgb(context.get(), 1, 1, 1);
                cairo_paint(context.get());
            }
            place(context.get(), thumbnails.next(), request.inputs[static_cast<std::size_t>(g)].filename().string(),
                cell);
            if (progress)
                progress(JobProgress{static_cast<double>(g + 1) * 0.9 / static_cast<double>(count),
                    CountedSentences::placedThumbnails(g + 1)});
        }
        cairo_surface_finish(document.get());
        if (cairo_surface_status(document.get()) != CAIRO_STATUS_SUCCESS)
            throw QuilletError(Code::outputFailed,
                std::string("cairo PDF: ") + cairo_status_to_string(cairo_surface_status(document.get())));
    }
    PDFProcessor::verify(bytes, pages);
    transaction.write(bytes, "Contact sheet.pdf", stop);
    return CountedSentences::contactSheet(count);
}

} // namespace Quillet::ImageProcessor
