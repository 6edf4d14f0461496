#pragma once

#include <memory>
#include <string_view>

#include <cairo.h>
#include <pango/pangocairo.h>

// Text drawn with pango on a cairo surface, shared by the watermark, the contact sheet's captions
// and text laid out as PDF. Each call throws QuilletError(outputFailed) when cairo or pango fails.
namespace Quillet::TextDrawing {

struct SurfaceDeleter
{
    void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};
struct ContextDeleter
{
    void operator()(cairo_t* context) const noexcept { cairo_destroy(context); }
};
struct LayoutDeleter
{
    void operator()(PangoLayout* layout) const noexcept { g_object_unref(layout); }
};
struct FontDeleter
{
    void operator()(PangoFontDescription* font) const noexcept { pango_font_description_free(font); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;
using Layout = std::unique_ptr<PangoLayout, LayoutDeleter>;
using Font = std::unique_ptr<PangoFontDescription, FontDeleter>;

// Takes ownership of `surface`; outputFailed when it is in an error state.
Surface checked(cairo_surface_t* surface);
// A drawing context on `surface`; outputFailed when it cannot be made.
Context context(cairo_surface_t* surface);

// An empty layout on `context` with unhinted metrics, so that widths scale exactly.
Layout unhintedLayout(cairo_t* context);

// `text` as one line of plain text (never markup) in the sans-serif face the family "Helvetica"
// resolves to, `size` user units high, with unhinted metrics so that widths scale exactly.
Layout line(cairo_t* context, std::string_view text, double size);

// The line's typographic width in user units.
double width(PangoLayout* layout);

// Draws `layout` in the current source colour with its baseline's left end at (left, baseline),
// shrunk uniformly by `scale` about that point.
void draw(cairo_t* context, PangoLayout* layout, double left, double baseline, double scale);

} // namespace Quillet::TextDrawing
