#include <set>

#include <glib.h>
#include <poppler.h>
#include <qpdf/QPDFWriter.hh>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Catalog/CountedSentences.h"
#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Platform/UniqueFd.h"
#include "Processors/GraphicsHandles.h"
#include "Processors/PDFTasks.h"

namespace Quillet::PDFTasks {

namespace {

using Code = QuilletError::Code;
using Fields = std::map<std::string, std::string>;

struct MappingDeleter
{
    // The list and its entries belong to the caller. Poppler's own call frees both, whereas
    // g_list_free would release the list nodes alone.
    void operator()(GList* mappings) const noexcept { poppler_page_free_form_field_mapping(mappings); }
};

void requireFillable(QPDF& document, const Fields& fields)
{
    const auto editable = PDFProcessor::editableFields(document);
    for (const auto& [name, value] : fields) {
        const auto found = editable.find(name);
        if (found == editable.end())
            throw QuilletError(Code::invalidOptions, "not an editable text field");
        readingPDF([&, &value = value] {
            for (PDFProcessor::FormWidget widget : found->second) {
                QPDFObjectHandle limit = widget.field.getInheritableFieldValue("/MaxLen");
                if (limit.isInteger() && limit.getIntValue() > 0
                    && utf16Length(value) > static_cast<std::size_t>(limit.getIntValue()))
                    throw QuilletError(Code::invalidOptions, "value longer than the field allows");
            }
        });
    }
}

// Sets the values with poppler, which draws appearances for any text its fonts cover (qpdf's
// appearance generator is ASCII-only), and saves the document to memory.
std::vector<std::byte> filledWithPoppler(PDFDocument& document, const Fields& fields, const Run& run)
{
    const GraphicsHandles::PopplerHandle form
        = GraphicsHandles::openPoppler(document.bytes(), nullptr, Code::invalidPDF);
    const int pages = poppler_document_get_n_pages(form.get());
    for (int index = 0; index < pages; ++index) {
        throwIfStopRequested(run.stop);
        GraphicsHandles::Object<PopplerPage> page(poppler_document_get_page(form.get(), index));
        if (!page)
            throw QuilletError(Code::invalidPDF, "form reader has no such page");
        std::unique_ptr<GList, MappingDeleter> mappings(poppler_page_get_form_field_mapping(page.get()));
        for (GList* item = mappings.get(); item != nullptr; item = item->next) {
            PopplerFormField* field = static_cast<PopplerFormFieldMapping*>(item->data)->field;
            if (poppler_form_field_get_field_type(field) != POPPLER_FORM_FIELD_TEXT)
                continue;
            gchar* name = poppler_form_field_get_name(field);
            if (name == nullptr)
                continue;
            const auto value = fields.find(name);
            g_free(name);
            if (value != fields.end())
                poppler_form_field_text_set_text(field, value->second.c_str());
        }
    }
    throwIfStopRequested(run.stop);
    const UniqueFd memory(::memfd_create("filled-form", MFD_CLOEXEC));
    if (memory.get() < 0)
        throw QuilletError(Code::outputFailed, "no memory file for the form");
    // Saved by path, through the memory file's own descriptor link: saving to a descriptor leaves
    // poppler's last buffer unwritten.
    gchar* uri = g_filename_to_uri(("/proc/self/fd/" + std::to_string(memory.get())).c_str(), nullptr, nullptr);
    if (uri == nullptr)
        throw QuilletError(Code::outputFailed, "no address for the memory file");
    GError* reported = nullptr;
    const gboolean saved = poppler_document_save(form.get(), uri, &reported);
    const GraphicsHandles::Error error(reported);
    g_free(uri);
    if (!saved)
        throw QuilletError(Code::outputFailed, error ? error->message : "saving failed");
    struct stat status = {};
    if (::fstat(memory.get(), &status) != 0 || status.st_size <= 0
        || status.st_size > PDFProcessor::maximumInputBytes * 2)
        throw QuilletError(Code::outputFailed, "saved form has no usable size");
    std::vector<std::byte> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::pread(memory.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (count <= 0)
            throw QuilletError(Code::outputFailed, "saved form does not read back");
        done += static_cast<std::size_t>(count);
    }
    return bytes;
}

// poppler treats the widget kids of a field as fields of their own and stores the value in each of
// them, where form data and viewers that redraw the field do not look. The value is moved to the
// field itself; the widgets keep the appearances poppler drew. Returns `bytes` unchanged when no
// widget holds a value of its own.
std::vector<std::byte> valuesOnFields(std::vector<std::byte> bytes, const Fields& fields)
{
    return readingPDF(
        [&] {
            PDFDocument filled = PDFProcessor::open(bytes);
            bool moved = false;
            const auto editable = PDFProcessor::editableFields(filled.qpdf());
            for (const auto& [name, value] : fields) {
                const auto found = editable.find(name);
                if (found == editable.end())
                    continue;
                for (const PDFProcessor::FormWidget& widget : found->second) {
                    QPDFObjectHandle kid = widget.annotation.getObjectHandle();
                    QPDFObjectHandle parent = kid.getKey("/Parent");
                    if (kid.hasKey("/T") || !kid.hasKey("/V") || !parent.isDictionary())
                        continue;
                    parent.replaceKey("/V", kid.getKey("/V"));
                    kid.removeKey("/V");
                    moved = true;
                }
            }
            if (!moved)
                return std::move(bytes);
            // Streams are written as poppler left them: only the values move.
            return written(filled.qpdf(), [](QPDFWriter& writer) {
                writer.setCompressStreams(false);
                writer.setDecodeLevel(qpdf_dl_none);
            });
        },
        Code::outputFailed, OwnErrors::recode);
}

// Every requested field must read back, in every one of its widgets, with its value.
void requireReadBack(std::vector<std::byte> bytes, const Fields& fields)
{
    readingPDF(
        [&] {
            PDFDocument filled = PDFProcessor::open(std::move(bytes));
            const auto editable = PDFProcessor::editableFields(filled.qpdf());
            for (const auto& [name, value] : fields) {
                const auto found = editable.find(name);
                if (found == editable.end())
                    throw QuilletError(Code::outputVerificationFailed, "field missing after filling");
                for (PDFProcessor::FormWidget widget : found->second) {
                    if (widget.field.getValueAsString() != value)
                        throw QuilletError(Code::outputVerificationFailed, "field value does not read back");
                }
            }
        },
        Code::outputVerificationFailed, OwnErrors::recode);
}

} // namespace

std::string fill(PDFDocument& document, const Fields& fields, const Run& run)
{
    requireFillable(document.qpdf(), fields);
    std::vector<std::byte> bytes = valuesOnFields(filledWithPoppler(document, fields, run), fields);
    requireReadBack(bytes, fields);
    PDFProcessor::verify(bytes, document.pageCount());
    run.transaction.write(bytes, "Completed form.pdf", run.stop);
    return CountedSentences::filledFields(static_cast<std::int64_t>(fields.size()));
}

} // namespace Quillet::PDFTasks
