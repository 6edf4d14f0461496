/*
 * Pairs each C handle with the library call that releases it, so the unique_ptr aliases free it on
 * every exit path, exceptions included.
 */
#pragma once

#include <memory>

#include <cairo.h>
#include <glib-object.h>
#include <pango/pango-font.h>

// Owners for the cairo, pango and GObject handles the PDF tasks obtain.
namespace Quillet::GraphicsHandles {

struct SurfaceDeleter
{
    void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};
struct ContextDeleter
{
    void operator()(cairo_t* context) const noexcept { cairo_destroy(context); }
};
// Taking void* lets one deleter serve every T of Object. It drops one reference, which the owner
// must hold itself.
struct ObjectDeleter
{
    void operator()(void* object) const noexcept { g_object_unref(object); }
};
struct FontDeleter
{
    void operator()(PangoFontDescription* font) const noexcept { pango_font_description_free(font); }
};

using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;
template <typename T> using Object = std::unique_ptr<T, ObjectDeleter>;
using Font = std::unique_ptr<PangoFontDescription, FontDeleter>;

} // namespace Quillet::GraphicsHandles
