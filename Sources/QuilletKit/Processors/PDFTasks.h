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

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Processors/PDFDocument.h"
#include "Processors/PDFTaskGroups.h"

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

// How readOnlyInput reads: whole into memory, or in place for a task that only needs qpdf.
enum class Reading { whole, inPlace };

// The one document every task but images to PDF works on, read and checked.
inline PDFDocument
readOnlyInput(const JobRequest& request, const std::stop_token& stop, Reading reading = Reading::whole)
{
    if (request.inputs.size() != 1)
        throw QuilletError(QuilletError::Code::unsupportedInput, "the PDF tasks take exactly one input");
    return reading == Reading::inPlace ? PDFProcessor::readInPlace(request.inputs.front(), stop)
                                       : PDFProcessor::read(request.inputs.front(), stop);
}

// A task of the modules of one group: a task of another group is refused (invalidOptions), then the
// input is read and checked and `perform(document, context)` does the task.
template <typename Perform>
std::string groupRun(PDFTaskGroups::Group expected,
    const JobRequest& request,
    const PDFOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop,
    const Perform& perform)
{
    if (PDFTaskGroups::group(options) != expected)
        throw QuilletError(QuilletError::Code::invalidOptions, "not a task of this group");
    const Run context{request, transaction, progress, stop};
    PDFDocument document = readOnlyInput(request, stop);
    return perform(document, context);
}

// What readingPDF does with a QuilletError its work throws.
enum class OwnErrors {
    passOn,
    // It becomes the `failure` code, keeping its detail: for checks whose every failure has one code.
    recode,
};

// Runs `work` and returns what it returns. CancellationError always passes on, QuilletError as
// `own` says; any other failure becomes `failure`: qpdf reads lazily, so a damaged object can
// surface in the middle of an edit.
template <typename Work>
decltype(auto)
readingPDF(Work&& work, QuilletError::Code failure = QuilletError::Code::invalidPDF, OwnErrors own = OwnErrors::passOn)
{
    try {
        return work();
    } catch (const QuilletError& error) {
        if (own == OwnErrors::passOn || error.code() == failure)
            throw;
        throw QuilletError(failure, error.detail());
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        throw QuilletError(failure, error.what());
    }
}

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

// Keeps poppler's messages about the documents it reads ("Incorrect password", syntax warnings) off
// standard error: the program writes no log, and every failure that matters reaches the caller as an
// error. Process-wide and idempotent; called before each use of poppler.
void quietPoppler();

// Makes one output per index in a worker's document.
using Producer = std::function<std::vector<std::byte>(PDFDocument& document, std::int64_t index)>;

// How many threads make `outputs` outputs from a document of `inputBytes` bytes on `cores` cores:
// at most four, fewer when the copies each extra thread parses would pass 256,000,000 bytes or
// when `imageBytes` (what making one output holds in decoded images) times the threads would pass
// PDFProcessor::maximumRenderingImageBytes; always at least one.
std::int64_t workerCount(std::int64_t cores, std::int64_t outputs, std::size_t inputBytes, std::int64_t imageBytes);

// Makes outputs 0 to `count` - 1 with `produce` on up to four threads (as workerCount says, and at
// most `mostWorkers`), each
// with its own parse of `document` (neither parser may be shared between threads; the first thread
// uses `document` itself), and hands each to `consume` on this thread in index order. Checks `stop`
// before each output on both sides. What `produce` throws for an index is rethrown here when that
// index is due; every thread has ended when this returns or throws.
void produceInOrder(PDFDocument& document,
    std::int64_t count,
    std::int64_t imageBytes,
    const std::stop_token& stop,
    const Producer& produce,
    const std::function<void(std::int64_t index, std::vector<std::byte> output)>& consume,
    std::int64_t mostWorkers = 4);

// `prefix`, `number` in at least three digits, then `extension`: "Part-001.pdf".
std::string numberedName(std::string_view prefix, std::int64_t number, std::string_view extension);

// The text of page `index` (0-based) in reading order, as UTF-8; empty when it has none.
std::string pageText(PopplerDocument* document, int index);

// The UTF-16 code units of UTF-8 `text`.
std::size_t utf16Length(std::string_view text);

// Reads the request's images itself: no PDF is read for this task.
std::string fromImages(const JobRequest& request, const Run& run);
std::string ocr(PDFDocument& document, const Run& run);
// Refuses with workloadTooLarge, before writing anything, when the parts' streams would together pass
// `budget` bytes (the transaction's own cap): a resource shared by every page is copied into every part.
std::string split(PDFDocument& document,
    std::int64_t pagesPerFile,
    const Run& run,
    std::int64_t budget = OutputTransaction::totalWriteCap);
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
