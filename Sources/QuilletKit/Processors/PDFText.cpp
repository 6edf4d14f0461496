#include <glib.h>
#include <poppler.h>

#include "Catalog/CountedSentences.h"
#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Core/UnicodeText.h"
#include "Processors/GraphicsHandles.h"
#include "Processors/PDFTasks.h"

namespace Quillet::PDFTasks {

namespace {

using Code = QuilletError::Code;

} // namespace

std::string pageText(PopplerDocument* document, int index)
{
    GraphicsHandles::Object<PopplerPage> page(poppler_document_get_page(document, index));
    if (!page)
        throw QuilletError(Code::invalidPDF, "text reader has no such page");
    gchar* text = poppler_page_get_text(page.get());
    if (text == nullptr)
        return {};
    std::string result(text);
    g_free(text);
    return result;
}

std::string extractText(PDFDocument& document, const Run& run)
{
    const std::int64_t count = document.pageCount();
    const GraphicsHandles::PopplerHandle reader
        = GraphicsHandles::openPoppler(document.bytes(), nullptr, Code::invalidPDF);
    if (poppler_document_get_n_pages(reader.get()) != count)
        throw QuilletError(Code::invalidPDF, "the text reader sees another page count");
    // Every page is weighed before the text reader runs any of them.
    for (std::int64_t index = 0; index < count; ++index)
        PDFProcessor::pageWorkload(document, index, PDFProcessor::PageUse::text);
    std::string joined;
    bool anyText = false;
    for (std::int64_t index = 0; index < count; ++index) {
        throwIfStopRequested(run.stop);
        const std::string text = pageText(reader.get(), static_cast<int>(index));
        anyText = anyText || !UnicodeText::trimmingWhitespaceAndNewlines(text).empty();
        if (index > 0)
            joined += "\n\n";
        joined += "--- Page " + std::to_string(index + 1) + " ---\n" + text;
    }
    if (!anyText)
        throw QuilletError(Code::noSelectableText, "no page has text");
    throwIfStopRequested(run.stop);
    run.transaction.write(std::as_bytes(std::span(joined.data(), joined.size())), "Extracted text.txt", run.stop);
    return CountedSentences::extractedText(count);
}

} // namespace Quillet::PDFTasks
