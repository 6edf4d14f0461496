#pragma once

#include <memory>
#include <string_view>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "Processors/GraphicsHandles.h"

// Text drawn with pango on a cairo surface, shared by the watermark, the contact sheet's captions
// and text laid out as PDF. Each call throws QuilletError(outputFailed) when cairo or pango fails.
namespace Quillet::TextDrawing {

using GraphicsHandles::Context;
using GraphicsHandles::Font;
using GraphicsHandles::Layout;
using GraphicsHandles::Surface;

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
