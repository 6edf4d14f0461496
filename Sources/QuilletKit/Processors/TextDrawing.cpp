/*
 * Builds cairo and pango objects behind owning handles and turns a failed cairo status into an
 * exception. A caller passes a new surface through checked, opens a context on it, lays text out
 * with line, measures it with width and places it with draw. Because hinting is off, a line
 * measured once can be drawn at another scale and its width changes in proportion.
 */
#include "Processors/TextDrawing.h"

#include <string>

#include "Core/QuilletError.h"

namespace Quillet::TextDrawing {

namespace {

using Code = QuilletError::Code;

struct OptionsDeleter
{
    void operator()(cairo_font_options_t* options) const noexcept { cairo_font_options_destroy(options); }
};

} // namespace

Surface checked(cairo_surface_t* surface)
{
    Surface held(surface);
    if (!held || cairo_surface_status(held.get()) != CAIRO_STATUS_SUCCESS)
        throw QuilletError(Code::outputFailed,
            std::string("cairo surface: ") + cairo_status_to_string(cairo_surface_status(held.get())));
    return held;
}

Context context(cairo_surface_t* surface)
{
    // cairo_create reports failure through an error object, not null, so the status has to be
    // asked for.
    Context held(cairo_create(surface));
    if (cairo_status(held.get()) != CAIRO_STATUS_SUCCESS)
        throw QuilletError(
            Code::outputFailed, std::string("cairo context: ") + cairo_status_to_string(cairo_status(held.get())));
    return held;
}

Layout unhintedLayout(cairo_t* context)
{
    Layout layout(pango_cairo_create_layout(context));
    if (!layout)
        throw QuilletError(Code::outputFailed, "no pango layout");
    const std::unique_ptr<cairo_font_options_t, OptionsDeleter> options(cairo_font_options_create());
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout.get()), options.get());
    // The layout may have cached measurements under the former font options; this makes it lay out
    // again with the new ones.
    pango_layout_context_changed(layout.get());
    return layout;
}

Layout line(cairo_t* context, std::string_view text, double size)
{
    Layout layout = unhintedLayout(context);
    const Font font(pango_font_description_new());
    pango_font_description_set_family(font.get(), "Helvetica");
    // An absolute size is in Pango units, not points, so no screen resolution enters: 12 becomes
    // 12 * 1024 = 12288.
    pango_font_description_set_absolute_size(font.get(), size * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    // Line breaks in the text stay on the one line, as the caption and watermark boxes are one line high.
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    return layout;
}

double width(PangoLayout* layout)
{
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

void draw(cairo_t* context, PangoLayout* layout, double left, double baseline, double scale)
{
    cairo_save(context);
    cairo_translate(context, left, baseline);
    cairo_scale(context, scale, scale);
    // Pango draws from the layout's top left, so the start is raised by the baseline: 11264 Pango
    // units give y = -11, or 5.5 user units above the baseline at scale 0.5.
    cairo_move_to(context, 0, -static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE);
    pango_cairo_update_layout(context, layout);
    pango_cairo_show_layout(context, layout);
    cairo_restore(context);
    // A cairo context keeps its first error, so one check here covers the steps above.
    if (cairo_status(context) != CAIRO_STATUS_SUCCESS)
        throw QuilletError(
            Code::outputFailed, std::string("cairo drawing: ") + cairo_status_to_string(cairo_status(context)));
}

} // namespace Quillet::TextDrawing
