#include "Processors/PDFProcessor.h"

#include <cstdio>
#include <set>

#include <glib-object.h>
#include <poppler.h>
#include <poppler/cpp/poppler-global.h>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "Catalog/CountedSentences.h"
#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Files/FileSafety.h"
#include "Processors/PDFTasks.h"

namespace Quillet {

namespace {

using Code = QuilletError::Code;

} // namespace

namespace PDFTasks {

void Run::report(double fraction, std::string message) const
{
    Quillet::report(progress, fraction, std::move(message));
}

// Turns page numbers counted from 1 into indexes from 0, keeping order and duplicates: with count
// 5, {3, 1, 3} gives {2, 0, 2}. Page 0 or 6 throws, and an empty list gives an empty result.
std::vector<std::int64_t> selected(std::span<const std::int64_t> pages, std::int64_t count)
{
    std::vector<std::int64_t> indexes;
    indexes.reserve(pages.size());
    for (std::int64_t page : pages) {
        if (page < 1 || page > count)
            throw QuilletError(Code::invalidOptions, "page outside the document");
        indexes.push_back(page - 1);
    }
    return indexes;
}

namespace {

// Gives the copied pages annotations of their own and their form fields. All pages go through one
// pass, so a field whose widgets sit on several copied pages stays one field: copied page by page it
// would be copied once per page and renamed ("Dup+1"). A page copied twice starts a new pass, so
// that each copy has its own widgets.
void copyFormFields(QPDFAcroFormDocumentHelper& copyForm,
    std::vector<QPDFObjectHandle>& copiedPages,
    std::vector<QPDFObjectHandle>& sourcePages,
    QPDFAcroFormDocumentHelper& sourceForm)
{
    std::size_t first = 0;
    while (first < sourcePages.size()) {
        std::set<QPDFObjGen> inPass;
        std::size_t end = first;
        while (end < sourcePages.size() && inPass.insert(sourcePages[end].getObjGen()).second)
            ++end;
        // Stream annotations are skipped by the transformation, so they are left out here as well
        // to keep each page's share of the result in step.
        QPDFObjectHandle annotations = QPDFObjectHandle::newArray();
        std::vector<std::size_t> counts;
        for (std::size_t page = first; page < end; ++page) {
            std::size_t count = 0;
            QPDFObjectHandle own = sourcePages[page].getKey("/Annots");
            if (own.isArray()) {
                for (QPDFObjectHandle annotation : own.aitems()) {
                    if (annotation.isStream())
                        continue;
                    annotations.appendItem(annotation);
                    ++count;
                }
            }
            counts.push_back(count);
        }
        std::vector<QPDFObjectHandle> copiedAnnotations;
        std::vector<QPDFObjectHandle> fields;
        std::set<QPDFObjGen> sourceFields;
        copyForm.transformAnnotations(
            annotations, copiedAnnotations, fields, sourceFields, QPDFMatrix(), &sourceForm.getQPDF(), &sourceForm);
        if (copiedAnnotations.size() != static_cast<std::size_t>(annotations.getArrayNItems()))
            throw QuilletError(Code::invalidPDF, "annotations could not be copied");
        std::size_t next = 0;
        for (std::size_t page = first; page < end; ++page) {
            const std::size_t count = counts[page - first];
            // A page without an /Annots array keeps what it has.
            if (sourcePages[page].getKey("/Annots").isArray()) {
                copiedPages[page].replaceKey("/Annots",
                    QPDFObjectHandle::newArray(
                        std::vector<QPDFObjectHandle>(copiedAnnotations.begin() + static_cast<std::ptrdiff_t>(next),
                            copiedAnnotations.begin() + static_cast<std::ptrdiff_t>(next + count))));
            }
            next += count;
        }
        copyForm.addAndRenameFormFields(fields);
        first = end;
    }
}

} // namespace

std::unique_ptr<QPDF> copyPages(PDFDocument& source, std::span<const std::int64_t> indexes, const std::stop_token& stop)
{
    auto copy = std::make_unique<QPDF>();
    readingPDF([&] {
        copy->emptyPDF();
        QPDFPageDocumentHelper pages(*copy);
        const std::vector<QPDFPageObjectHelper> sourcePages = QPDFPageDocumentHelper(source.qpdf()).getAllPages();
        QPDFAcroFormDocumentHelper sourceForm(source.qpdf());
        // Made before any page is added: it reads the form once, when it is made.
        QPDFAcroFormDocumentHelper copyForm(*copy);
        std::vector<QPDFObjectHandle> copied;
        std::vector<QPDFObjectHandle> originals;
        for (std::int64_t index : indexes) {
            throwIfStopRequested(stop);
            if (index < 0 || index >= static_cast<std::int64_t>(sourcePages.size()))
                throw QuilletError(Code::invalidPDF, "missing page");
            const QPDFPageObjectHelper& page = sourcePages[static_cast<std::size_t>(index)];
            pages.addPage(page, false);
            copied.push_back(copy->getAllPages().back());
            originals.push_back(page.getObjectHandle());
        }
        // Without this the copy shares the source's annotations and loses their form fields.
        if (sourceForm.hasAcroForm())
            copyFormFields(copyForm, copied, originals, sourceForm);
    });
    return copy;
}

// Serializes to memory and returns its own copy of the bytes, since the writer's buffer is
// released on return. Any std::exception on the way, including one from configure, becomes
// outputFailed.
std::vector<std::byte> written(QPDF& document, const std::function<void(QPDFWriter&)>& configure)
{
    try {
        QPDFWriter writer(document);
        writer.setOutputMemory();
        // Settings must be applied before write(), and calling an empty std::function would throw.
        if (configure)
            configure(writer);
        writer.write();
        std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        const auto* first = reinterpret_cast<const std::byte*>(buffer->getBuffer());
        return std::vector<std::byte>(first, first + buffer->getSize());
    } catch (const std::exception& error) {
        throw QuilletError(Code::outputFailed, error.what());
    }
}

std::string save(QPDF& document, std::int64_t pages, std::string_view name, const Run& run)
{
    throwIfStopRequested(run.stop);
    const std::vector<std::byte> bytes = written(document);
    PDFProcessor::verify(bytes, pages);
    run.transaction.write(bytes, name, run.stop);
    return CountedSentences::savedPDFPages(pages);
}

void quietPoppler()
{
    // Both front ends report through one process-wide callback, installed by whichever opens a
    // document first: poppler-cpp prints to standard error, poppler-glib logs in its own domain.
    static const bool quiet = [] {
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
        g_log_set_handler(
            "Poppler", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
            [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
        return true;
    }();
    (void)quiet;
}

// Pads to at least three digits without cutting longer numbers: 7 becomes 007 and 1000 stays 1000.
std::string numberedName(std::string_view prefix, std::int64_t number, std::string_view extension)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%03lld", static_cast<long long>(number));
    return std::string(prefix) + digits + std::string(extension);
}

// Counts UTF-16 units from UTF-8 lead bytes without decoding: a two-byte é adds 1, while an emoji
// starting with 0xF0 passes both tests and adds 2. Continuation bytes add nothing.
std::size_t utf16Length(std::string_view text)
{
    std::size_t units = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            units += 1; // a scalar's first byte
        if ((byte & 0xF8) == 0xF0)
            units += 1; // four-byte scalars need a surrogate pair
    }
    return units;
}

} // namespace PDFTasks

namespace PDFProcessor {

MergedPDF merge(std::span<const std::filesystem::path> inputs,
    std::int64_t inputBytes,
    std::int64_t pageLimit,
    const std::function<void(std::int64_t merged)>& merged,
    const std::stop_token& stop)
{
    QPDF document;
    document.emptyPDF();
    QPDFPageDocumentHelper pages(document);
    // Copied pages read from their documents until the merged one is written.
    std::vector<PDFDocument> sources;
    std::int64_t total = 0;
    for (const std::filesystem::path& input : inputs) {
        throwIfStopRequested(stop);
        // The page tree walk refuses as soon as the merge's remaining pages are passed.
        PDFDocument source = open(FileSafety::read(input, inputBytes, stop), pageLimit - total);
        const std::int64_t count = source.pageCount();
        if (total + count > pageLimit)
            throw QuilletError(Code::workloadTooLarge, "merged document over the page limit");
        try {
            for (auto& page : QPDFPageDocumentHelper(source.qpdf()).getAllPages()) {
                throwIfStopRequested(stop);
                pages.addPage(page, false);
            }
        } catch (const QPDFExc& error) {
            throw QuilletError(Code::invalidPDF, error.what());
        } catch (const std::logic_error& error) {
            throw QuilletError(Code::invalidPDF, error.what());
        }
        total += count;
        sources.push_back(std::move(source));
        if (merged)
            merged(static_cast<std::int64_t>(sources.size()));
    }
    throwIfStopRequested(stop);

    MergedPDF result;
    try {
        QPDFWriter writer(document);
        writer.setOutputMemory();
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        const auto* data = reinterpret_cast<const std::byte*>(buffer->getBuffer());
        result.bytes.assign(data, data + buffer->getSize());
    } catch (const std::exception& error) {
        throw QuilletError(Code::outputVerificationFailed, error.what());
    }
    verify(result.bytes, total);
    result.pages = total;
    return result;
}

} // namespace PDFProcessor

} // namespace Quillet
