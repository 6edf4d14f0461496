#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Core/QuilletError.h"
#include "Processors/PDFProcessor.h"

class QPDFWriter;
typedef struct _PopplerDocument PopplerDocument;

// The operations behind PDFProcessor::run, one file per group of tasks. Private to the processor:
// each takes the input already read and checked, writes through the run's transaction, and throws
// QuilletError or CancellationError only.
namespace Quillet::PDFTasks {

using PDFProcessor::PDFDocument;

// What every operation gets from `run` besides its document and options.
struct Run
{
    const JobRequest& request;
    OutputTransaction& transaction;
    const ProgressCallback& progress;
    const std::stop_token& stop;

    void report(double fraction, std::string message) const;
};

// The 0-based indexes of 1-based `pages`, in their order; invalidOptions when one is outside 1 to `count`.
std::vector<std::int64_t> selected(std::span<const std::int64_t> pages, std::int64_t count);

// A new document of the pages at `indexes` of `source`, in that order; form widgets keep their
// fields. It reads from `source`, which must outlive it. Checks `stop` before each page; invalidPDF
// when a page cannot be copied.
std::unique_ptr<QPDF>
copyPages(PDFDocument& source, std::span<const std::int64_t> indexes, const std::stop_token& stop);

// The document written to memory, after `configure` has set up the writer; outputFailed when qpdf fails.
std::vector<std::byte> written(QPDF& document, const std::function<void(QPDFWriter&)>& configure = {});

// The common end of the editing tasks: writes `document`, verifies it has `pages` pages, stages it
// as `name` and returns "Saved <pages> verified PDF pages. Originals preserved."
std::string save(QPDF& document, std::int64_t pages, std::string_view name, const Run& run);

struct PopplerDocumentDeleter
{
    void operator()(PopplerDocument* document) const noexcept;
};
using PopplerHandle = std::unique_ptr<PopplerDocument, PopplerDocumentDeleter>;

// poppler-glib's own parse of `bytes`, which must outlive it; throws `failure` when it does not open.
PopplerHandle openPoppler(std::span<const std::byte> bytes, const char* password, QuilletError::Code failure);

// The UTF-16 code units of UTF-8 `text`.
std::size_t utf16Length(std::string_view text);

std::string split(PDFDocument& document, std::int64_t pagesPerFile, const Run& run);
std::string extract(PDFDocument& document, std::span<const std::int64_t> pages, const Run& run);
std::string remove(PDFDocument& document, std::span<const std::int64_t> pages, const Run& run);
std::string rotate(PDFDocument& document, std::span<const std::int64_t> pages, std::int64_t degrees, const Run& run);
std::string reorder(PDFDocument& document, std::span<const std::int64_t> pages, const Run& run);
std::string crop(PDFDocument& document, std::int64_t insetPercent, const Run& run);
std::string toImages(PDFDocument& document, std::int64_t dpi, const Run& run);
std::string number(PDFDocument& document, std::int64_t start, const Run& run);
std::string watermark(PDFDocument& document, std::string_view text, const Run& run);
std::string compress(PDFDocument& document, const Run& run);
std::string extractText(PDFDocument& document, const Run& run);
std::string protect(PDFDocument& document, const std::string& password, const Run& run);
std::string fill(PDFDocument& document, const std::map<std::string, std::string>& fields, const Run& run);

} // namespace Quillet::PDFTasks
