#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QUtil.hh>

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Core/UnicodeText.h"
#include "Processors/GraphicsHandles.h"
#include "Processors/PDFTasks.h"

namespace Quillet::PDFTasks {

namespace {

using Code = QuilletError::Code;

constexpr double numberSize = 12;
constexpr double numberOffset = 12;
constexpr double largestWatermarkSize = 32;
constexpr double watermarkHeightShare = 0.46;
constexpr double darkGray = 1.0 / 3.0;

// One stamp: its text and size, and its box in the page's visible orientation, measured from the
// bottom-left corner of the visible area as the reader sees it.
struct Stamp
{
    std::string text;
    double size = 0;
    double left = 0;
    double bottom = 0;
    double width = 0;
    double height = 0;
};

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<std::vector<std::byte>*>(closure);
    const auto* first = reinterpret_cast<const std::byte*>(data);
    bytes->insert(bytes->end(), first, first + length);
    return CAIRO_STATUS_SUCCESS;
}

// A PDF with one page per stamp, each the size of the stamp's box with its text centred in dark
// gray on a clear background. pango shapes the text with the fonts of this computer and cairo
// embeds the glyphs, so every viewer shows the same drawing. Text wider than the box is scaled
// down to fit it on one line.
std::vector<std::byte> drawStamps(const std::vector<Stamp>& stamps)
{
    std::vector<std::byte> bytes;
    {
        GraphicsHandles::Surface surface(
            cairo_pdf_surface_create_for_stream(appendBytes, &bytes, stamps.front().width, stamps.front().height));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            throw QuilletError(Code::outputFailed, "no drawing surface for the stamps");
        GraphicsHandles::Context context(cairo_create(surface.get()));
        GraphicsHandles::Object<PangoLayout> layout(pango_cairo_create_layout(context.get()));
        for (const Stamp& stamp : stamps) {
            cairo_pdf_surface_set_size(surface.get(), stamp.width, stamp.height);
            GraphicsHandles::Font font(pango_font_description_from_string("Sans"));
            pango_font_description_set_absolute_size(font.get(), stamp.size * PANGO_SCALE);
            pango_layout_set_font_description(layout.get(), font.get());
            pango_layout_set_text(layout.get(), stamp.text.c_str(), static_cast<int>(stamp.text.size()));
            PangoRectangle ink;
            PangoRectangle logical;
            pango_layout_get_extents(layout.get(), &ink, &logical);
            const double textWidth = static_cast<double>(logical.width) / PANGO_SCALE;
            const double textHeight = static_cast<double>(logical.height) / PANGO_SCALE;
            const double scale = textWidth > stamp.width ? stamp.width / textWidth : 1.0;
            cairo_save(context.get());
            cairo_translate(context.get(), stamp.width / 2, stamp.height / 2);
            cairo_scale(context.get(), scale, scale);
            cairo_translate(context.get(), -textWidth / 2 - static_cast<double>(logical.x) / PANGO_SCALE,
                -textHeight / 2 - static_cast<double>(logical.y) / PANGO_SCALE);
            cairo_set_source_rgb(context.get(), darkGray, darkGray, darkGray);
            pango_cairo_show_layout(context.get(), layout.get());
            cairo_restore(context.get());
            cairo_show_page(context.get());
            if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
                throw QuilletError(Code::outputFailed, "stamp drawing failed");
        }
        cairo_surface_finish(surface.get());
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            throw QuilletError(Code::outputFailed, "stamp drawing failed");
    }
    return bytes;
}

// The rectangle of page space, and the appearance matrix, that show `stamp` upright on a page of
// visible `area` turned by `degrees` clockwise for display.
struct Placement
{
    std::array<double, 4> rectangle;
    std::array<double, 6> matrix;
};

Placement place(const Stamp& stamp, const PDFProcessor::PageArea& area, int degrees)
{
    const double x0 = stamp.left;
    const double x1 = stamp.left + stamp.width;
    const double y0 = stamp.bottom;
    const double y1 = stamp.bottom + stamp.height;
    // Where the reader's bottom-left corner lies on the unturned page, and which way the reader's
    // x and y run there; the appearance is turned back by the same angle.
    switch (degrees) {
    case 90:
        return {{area.right - y1, area.bottom + x0, area.right - y0, area.bottom + x1}, {0, 1, -1, 0, 0, 0}};
    case 180:
        return {{area.right - x1, area.top - y1, area.right - x0, area.top - y0}, {-1, 0, 0, -1, 0, 0}};
    case 270:
        return {{area.left + y0, area.top - x1, area.left + y1, area.top - x0}, {0, -1, 1, 0, 0, 0}};
    default:
        return {{area.left + x0, area.bottom + y0, area.left + x1, area.bottom + y1}, {1, 0, 0, 1, 0, 0}};
    }
}

QPDFObjectHandle numbers(std::span<const double> values)
{
    std::vector<QPDFObjectHandle> items;
    for (double value : values)
        items.push_back(QPDFObjectHandle::newReal(value));
    return QPDFObjectHandle::newArray(items);
}

// Adds to every page a free-text annotation whose appearance is drawn by us, in the page's visible
// orientation. `stampFor` gives each page's stamp from its 0-based index and visible size.
template <typename StampFor> std::string stampPages(PDFDocument& document, const Run& run, StampFor stampFor)
{
    const std::int64_t count = document.pageCount();
    return readingPDF([&] {
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(document.qpdf()).getAllPages();
        std::vector<Stamp> stamps;
        std::vector<Placement> placements;
        for (std::size_t index = 0; index < pages.size(); ++index) {
            throwIfStopRequested(run.stop);
            const QPDFObjectHandle page = pages[index].getObjectHandle();
            const PDFProcessor::PageArea area = PDFProcessor::visibleArea(page);
            const int degrees = PDFProcessor::rotation(page);
            const bool turned = degrees % 180 == 90;
            stamps.push_back(stampFor(static_cast<std::int64_t>(index), turned ? area.height() : area.width(),
                turned ? area.width() : area.height()));
            placements.push_back(place(stamps.back(), area, degrees));
        }
        const std::vector<std::byte> drawn = drawStamps(stamps);
        QPDF sheet;
        sheet.setSuppressWarnings(true);
        sheet.processMemoryFile("stamps.pdf", reinterpret_cast<const char*>(drawn.data()), drawn.size(), nullptr);
        std::vector<QPDFPageObjectHelper> sheetPages = QPDFPageDocumentHelper(sheet).getAllPages();
        if (sheetPages.size() != pages.size())
            throw QuilletError(Code::outputFailed, "stamp drawing has another page count");
        for (std::size_t index = 0; index < pages.size(); ++index) {
            throwIfStopRequested(run.stop);
            QPDFObjectHandle appearance
                = document.qpdf().copyForeignObject(sheetPages[index].getFormXObjectForPage(false));
            appearance.getDict().replaceKey("/Matrix", numbers(placements[index].matrix));
            QPDFObjectHandle annotation = document.qpdf().makeIndirectObject(
                QPDFObjectHandle::parse("<< /Type /Annot /Subtype /FreeText /F 4 /Q 1 /Border [0 0 0] >>"));
            annotation.replaceKey("/Rect", numbers(placements[index].rectangle));
            annotation.replaceKey("/Contents", QPDFObjectHandle::newUnicodeString(stamps[index].text));
            annotation.replaceKey("/DA",
                QPDFObjectHandle::newString(
                    "/Helv " + QUtil::double_to_string(stamps[index].size, 2) + " Tf 0.333 0.333 0.333 rg"));
            annotation.replaceKey("/AP", QPDFObjectHandle::parse("<< >>"));
            annotation.getKey("/AP").replaceKey("/N", appearance);
            QPDFObjectHandle page = pages[index].getObjectHandle();
            annotation.replaceKey("/P", page);
            QPDFObjectHandle annotations = page.getKey("/Annots");
            if (!annotations.isArray()) {
                annotations = QPDFObjectHandle::newArray();
                page.replaceKey("/Annots", annotations);
            }
            annotations.appendItem(annotation);
        }
        // Copied objects are read from the sheet when the document is written, so save while it lives.
        return save(document.qpdf(), count, "Edited.pdf", run);
    });
}

} // namespace

std::string number(PDFDocument& document, std::int64_t start, const Run& run)
{
    return stampPages(document, run, [&](std::int64_t index, double width, double) {
        return Stamp{
            std::to_string(start + index), numberSize, 0.08 * width, numberOffset, 0.84 * width, 1.7 * numberSize};
    });
}

std::string watermark(PDFDocument& document, std::string_view text, const Run& run)
{
    const std::size_t characters = UnicodeText::characterCount(text).value_or(text.size());
    return stampPages(document, run, [&](std::int64_t, double width, double height) {
        const double size = std::min(largestWatermarkSize, width / std::max(8.0, static_cast<double>(characters)));
        return Stamp{std::string(text), size, 0.08 * width, watermarkHeightShare * height, 0.84 * width, 1.7 * size};
    });
}

} // namespace Quillet::PDFTasks
