#include "Processors/GraphicsHandles.h"

#include <string>

#include "Processors/PDFTasks.h"

namespace Quillet::GraphicsHandles {

PopplerHandle openPoppler(std::span<const std::byte> bytes, const char* password, QuilletError::Code failure)
{
    PDFTasks::quietPoppler();
    GBytes* data = g_bytes_new_static(bytes.data(), bytes.size());
    GError* reported = nullptr;
    PopplerHandle document(poppler_document_new_from_bytes(data, password, &reported));
    g_bytes_unref(data);
    const Error error(reported);
    if (error)
        throw QuilletError(failure, error->message);
    if (!document)
        throw QuilletError(failure, "poppler could not open the document");
    return document;
}

} // namespace Quillet::GraphicsHandles
