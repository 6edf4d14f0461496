#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include <cairo.h>
#include <glib-object.h>
#include <pango/pango-font.h>
#include <pango/pango-layout.h>
#include <poppler.h>

#include "Core/QuilletError.h"

// The one place that owns what cairo, pango, GLib and poppler-glib hand out: every handle the
// processors obtain from them is held by one of these.
namespace Quillet::GraphicsHandles {

struct SurfaceDeleter
{
    void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};
struct ContextDeleter
{
    void operator()(cairo_t* context) const noexcept { cairo_destroy(context); }
};
struct ObjectDeleter
{
    void operator()(void* object) const noexcept { g_object_unref(object); }
};
struct FontDeleter
{
    void operator()(PangoFontDescription* font) const noexcept { pango_font_description_free(font); }
};
struct LayoutIteratorDeleter
{
    void operator()(PangoLayoutIter* iterator) const noexcept { pango_layout_iter_free(iterator); }
};
struct ErrorDeleter
{
    void operator()(GError* error) const noexcept { g_error_free(error); }
};

using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;
template <typename T> using Object = std::unique_ptr<T, ObjectDeleter>;
using Layout = Object<PangoLayout>;
using Font = std::unique_ptr<PangoFontDescription, FontDeleter>;
using LayoutIterator = std::unique_ptr<PangoLayoutIter, LayoutIteratorDeleter>;
// What a GLib call reported through its GError argument; empty when it reported nothing.
using Error = std::unique_ptr<GError, ErrorDeleter>;
using PopplerHandle = Object<PopplerDocument>;

// poppler-glib's own parse of `bytes`, which must outlive it, with its messages kept off standard
// error; throws `failure` with poppler's reason when it does not open.
PopplerHandle openPoppler(std::span<const std::byte> bytes, const char* password, QuilletError::Code failure);

} // namespace Quillet::GraphicsHandles
