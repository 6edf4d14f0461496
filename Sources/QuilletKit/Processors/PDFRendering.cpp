#include "Processors/PDFDocument.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>
#include <glib-object.h>
#include <poppler.h>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Processors/GraphicsHandles.h"
#include "Processors/PDFRenderer.h"
#include "Processors/PDFTasks.h"
#include "Processors/VipsImage.h"

// Page rendering, apart from the parse and checks of PDFPrimitives.cpp: only the tasks that draw
// pages need poppler-glib, cairo and vips.
namespace Quillet::PDFProcessor {

namespace {

using Code = QuilletError::Code;

// cairo image surfaces stop at 32,767 pixels a side; larger bitmaps are rendered in tiles.
constexpr std::int64_t tileEdge = 8'192;

bool isQuarterTurn(QPDFObjectHandle page)
{
    QPDFObjectHandle rotate = QPDFPageObjectHelper(page).getAttribute("/Rotate", false);
    if (!rotate.isInteger())
        return false;
    const long long degrees = rotate.getIntValue();
    return (degrees < 0 ? -degrees : degrees) % 180 == 90;
}

// One side in pixels. When the edge decides, the longer side is exactly the edge and the other is
// computed as side × edge ÷ longer; either way the result is clamped to the edge, so floating-point
// rounding can never push a side past it.
std::int64_t pixelSide(double side, double longer, std::int64_t dpi, std::int64_t maximumEdge, bool edgeDecides)
{
    const double exact
        = edgeDecides ? side * static_cast<double>(maximumEdge) / longer : side * static_cast<double>(dpi) / 72.0;
    const std::int64_t pixels = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(exact)));
    return std::min(pixels, std::max<std::int64_t>(1, maximumEdge));
}

// Draws the page over opaque white into the tile (left, top, width, height) of a bitmap in which
// the page is scaled by (scaleX, scaleY), and copies it as RGB into `rgb` (`rowBytes` per row).
void renderTile(PopplerPage* page,
    double scaleX,
    double scaleY,
    std::int64_t left,
    std::int64_t top,
    std::int64_t width,
    std::int64_t height,
    std::uint8_t* rgb,
    std::int64_t rowBytes)
{
    GraphicsHandles::Surface surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw QuilletError(Code::invalidPDF, "no bitmap for the page");
    {
        GraphicsHandles::Context context(cairo_create(surface.get()));
        cairo_set_source_rgb(context.get(), 1, 1, 1);
        cairo_paint(context.get());
        cairo_translate(context.get(), -static_cast<double>(left), -static_cast<double>(top));
        cairo_scale(context.get(), scaleX, scaleY);
        poppler_page_render(page, context.get());
        if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
            throw QuilletError(Code::invalidPDF, "page rendering failed");
    }
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    // ARGB32 is premultiplied in native byte order; over opaque white every pixel is opaque.
    for (std::int64_t y = 0; y < height; ++y) {
        std::uint8_t* out = rgb + (top + y) * rowBytes + left * 3;
        for (std::int64_t x = 0; x < width; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, data + y * stride + x * 4, sizeof pixel);
            out[x * 3] = static_cast<std::uint8_t>(pixel >> 16);
            out[x * 3 + 1] = static_cast<std::uint8_t>(pixel >> 8);
            out[x * 3 + 2] = static_cast<std::uint8_t>(pixel);
        }
    }
}

// The RGB bitmap as an opaque image; outputFailed when vips fails.
ImageProcessor::Image opaqueImage(const std::vector<std::uint8_t>& rgb, std::int64_t width, std::int64_t height)
try {
    ImageProcessor::Canvas canvas(width, height);
    canvas.fill({255, 255, 255, 255});
    // A copy: copy_memory() would keep pointing at `rgb`, which is released on return.
    VipsImage* copied = vips_image_new_from_memory_copy(
        rgb.data(), rgb.size(), static_cast<int>(width), static_cast<int>(height), 3, VIPS_FORMAT_UCHAR);
    if (copied == nullptr)
        throw QuilletError(Code::outputFailed, vips_error_buffer());
    const vips::VImage pixels(copied);
    canvas.draw(ImageProcessor::Image(pixels), 0, 0);
    return ImageProcessor::Image(canvas.image().pixels().extract_band(0, vips::VImage::option()->set("n", 3)));
} catch (const vips::VError& error) {
    throw QuilletError(Code::outputFailed, error.what());
}

} // namespace

ImageProcessor::Image render(const PDFDocument& document,
    std::int64_t pageIndex,
    std::int64_t dpi,
    std::int64_t maximumEdge,
    std::stop_token stop)
{
    // qpdf reads lazily: a damaged object can surface here first.
    return PDFTasks::readingPDF([&] {
        const std::vector<QPDFObjectHandle>& pages = document.m_qpdf->getAllPages();
        if (pageIndex < 0 || pageIndex >= static_cast<std::int64_t>(pages.size()))
            throw QuilletError(Code::invalidPDF, "no such page");
        const QPDFObjectHandle page = pages[static_cast<std::size_t>(pageIndex)];
        const PageArea area = visibleArea(page);
        const Box visible{area.left, area.bottom, area.right, area.top};
        const bool turned = isQuarterTurn(page);
        const double displayedWidth = turned ? visible.height() : visible.width();
        const double displayedHeight = turned ? visible.width() : visible.height();

        const double longer = std::max(displayedWidth, displayedHeight);
        const bool edgeDecides = static_cast<double>(maximumEdge) / longer < static_cast<double>(dpi) / 72.0;
        const std::int64_t width = pixelSide(displayedWidth, longer, dpi, maximumEdge, edgeDecides);
        const std::int64_t height = pixelSide(displayedHeight, longer, dpi, maximumEdge, edgeDecides);
        if (width > maximumRenderedPixels || height > maximumRenderedPixels || width * height > maximumRenderedPixels)
            throw QuilletError(Code::workloadTooLarge, "rendered page too large");
        pageWorkload(document, pageIndex, PageUse::rendering);

        if (!document.m_renderer) {
            document.m_renderer = std::make_unique<PDFDocument::Renderer>(
                PDFDocument::Renderer{GraphicsHandles::openPoppler(document.bytes(), nullptr, Code::invalidPDF)});
        }
        GraphicsHandles::Object<PopplerPage> popplerPage(
            poppler_document_get_page(document.m_renderer->document.get(), static_cast<int>(pageIndex)));
        if (!popplerPage)
            throw QuilletError(Code::invalidPDF, "renderer has no such page");
        double popplerWidth = 0;
        double popplerHeight = 0;
        poppler_page_get_size(popplerPage.get(), &popplerWidth, &popplerHeight);
        if (!(popplerWidth > 0) || !(popplerHeight > 0) || !std::isfinite(popplerWidth)
            || !std::isfinite(popplerHeight))
            throw QuilletError(Code::invalidPDF, "renderer sees an empty page");

        // Fit the renderer's idea of the page exactly onto the computed bitmap.
        const double scaleX = static_cast<double>(width) / popplerWidth;
        const double scaleY = static_cast<double>(height) / popplerHeight;
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width * height * 3));
        for (std::int64_t top = 0; top < height; top += tileEdge) {
            for (std::int64_t left = 0; left < width; left += tileEdge) {
                throwIfStopRequested(stop);
                renderTile(popplerPage.get(), scaleX, scaleY, left, top, std::min(tileEdge, width - left),
                    std::min(tileEdge, height - top), rgb.data(), width * 3);
            }
        }
        return opaqueImage(rgb, width, height);
    });
}

} // namespace Quillet::PDFProcessor
