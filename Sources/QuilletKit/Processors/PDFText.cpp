#include <map>
#include <mutex>
#include <thread>
#include <vector>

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
    // A text reader per thread, each with its own parse of the bytes, which outlive them all; this
    // thread's is opened first, so that its page count is checked before any page is read.
    std::mutex readersMutex;
    std::map<std::thread::id, GraphicsHandles::PopplerHandle> readers;
    auto reader = [&]() -> PopplerDocument* {
        {
            const std::lock_guard lock(readersMutex);
            if (const auto found = readers.find(std::this_thread::get_id()); found != readers.end())
                return found->second.get();
        }
        auto opened = GraphicsHandles::openPoppler(document.bytes(), nullptr, Code::invalidPDF);
        const std::lock_guard lock(readersMutex);
        return readers.emplace(std::this_thread::get_id(), std::move(opened)).first->second.get();
    };
    if (poppler_document_get_n_pages(reader()) != count)
        throw QuilletError(Code::invalidPDF, "the text reader sees another page count");
    // Every page is weighed before the text reader runs any of them.
    for (std::int64_t index = 0; index < count; ++index)
        PDFProcessor::pageWorkload(document, index, PDFProcessor::PageUse::text);

    std::string joined;
    bool anyText = false;
    produceInOrder(
        document, count, 0, run.stop,
        [&](PDFDocument&, std::int64_t index) {
            const std::string text = pageText(reader(), static_cast<int>(index));
            const auto bytes = std::as_bytes(std::span(text.data(), text.size()));
            return std::vector<std::byte>(bytes.begin(), bytes.end());
        },
        [&](std::int64_t index, std::vector<std::byte> page) {
            const std::string_view text(reinterpret_cast<const char*>(page.data()), page.size());
            anyText = anyText || !UnicodeText::trimmingWhitespaceAndNewlines(text).empty();
            if (index > 0)
                joined += "\n\n";
            joined += "--- Page " + std::to_string(index + 1) + " ---\n";
            joined += text;
        });
    if (!anyText)
        throw QuilletError(Code::noSelectableText, "no page has text");
    throwIfStopRequested(run.stop);
    run.transaction.write(std::as_bytes(std::span(joined.data(), joined.size())), "Extracted text.txt", run.stop);
    return CountedSentences::extractedText(count);
}

} // namespace Quillet::PDFTasks
