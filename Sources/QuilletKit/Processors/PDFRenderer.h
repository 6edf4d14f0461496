#pragma once

#include "Processors/GraphicsHandles.h"
#include "Processors/PDFDocument.h"

namespace Quillet::PDFProcessor {

// The renderer's own parse of a document, made on its first render.
struct PDFDocument::Renderer
{
    GraphicsHandles::PopplerHandle document;
};

} // namespace Quillet::PDFProcessor
