#pragma once

#include <memory>
#include <string_view>

#include <cairo.h>
#include <pango/pangocairo.h>

// Single lines of text drawn with pango on a cairo surface, shared by the watermark and the contact
// sheet's captions. Each call throws QuilletError(outputFailed) when cairo or pango fails.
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
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;
using Layout = std::unique_ptr<PangoLayout, LayoutDeleter>;

// Takes ownership of `surface`; outputFailed when it is in an error state.
Surface checked(cairo_surface_t* surface);
// A drawing context on `surface`; outputFailed when it cannot be made.
Context context(cairo_surface_t* surface);

// `text` as one line of plain text (never markup) in the sans-serif face the family "Helvetica"
// resolves to, `size` user units high, with unhinted metrics so that widths scale exactly.
Layout line(cairo_t* context, std::string_view text, double size);

// The line's typographic width in user units.
double width(PangoLayout* layout);

// Draws `layout` in the current source colour with its baseline's left end at (left, baseline),
// shrunk uniformly by `scale` about that point.
void draw(cairo_t* context, PangoLayout* layout, double left, double baseline, double scale);

} // namespace Quillet::TextDrawing
