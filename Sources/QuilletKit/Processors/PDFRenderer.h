#pragma once

#include "Processors/GraphicsHandles.h"
#include "Processors/PDFDocument.h"

namespace Quillet::PDFProcessor {

// A page rectangle in PDF units, normalised so that left <= right and bottom <= top.
struct Box
{
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;

    double width() const { return right - left; }
    double height() const { return top - bottom; }
};

// The renderer's own parse of a document, made on its first render.
struct PDFDocument::Renderer
{
    GraphicsHandles::PopplerHandle document;
};

} // namespace Quillet::PDFProcessor
