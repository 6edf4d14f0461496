#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "Catalog/JobRecords.h"
#include "Catalog/WorkflowOptions.h"
#include "Files/FileSafety.h"
#include "Files/OutputTransaction.h"

// The PDF operations as seen from outside the processors: their limits, the check of written
// PDFs, the merge and the tasks. No qpdf or poppler type shows here (the parsed documents are in
// PDFDocument.h). They keep no state; each call works on its own document.
namespace Quillet::PDFProcessor {

inline constexpr std::int64_t maximumInputBytes = FileSafety::maximumInputBytes;
inline constexpr std::int64_t maximumPages = 200;
// The page-tree limits of `open` and `read`: levels below the root, and page references `open` takes
// by default (the largest merge).
inline constexpr std::int64_t maximumPageTreeDepth = 256;
inline constexpr std::int64_t maximumOpenedPages = 2'000;
inline constexpr double maximumPageSide = 14'400.0;
inline constexpr std::int64_t maximumRenderedPixels = 12'000'000;

// What one page may ask of the renderer or the text reader, counted from its content by
// `pageWorkload` before poppler sees the page: poppler can neither be stopped nor bounded once it
// runs a page, so these bounds are also what keeps a stop request waiting for at most one page.
// Content operators are counted each time they would run (a form drawn twice counts twice); about
// a second of rendering at this bound. Image bytes are counted as decoded (width × height ×
// components × bits).
inline constexpr std::int64_t maximumPageOperators = 500'000;
inline constexpr std::int64_t maximumFormDepth = 32;
inline constexpr std::int64_t maximumPageContentBytes = 64'000'000;
// Decoded bytes of the distinct images a page draws, held by the renderer while it draws them.
inline constexpr std::int64_t maximumPageImageBytes = 256'000'000;
// Decoded bytes counting every time an image is drawn: the decoding work.
inline constexpr std::int64_t maximumPageDrawnImageBytes = 512'000'000;
// poppler leaves an image out of the page when its side, plus half the factor by which it is
// shrunk, passes cairo's 32,767-pixel limit; below this side only an image drawn a few pixels
// wide could be shrunk that much.
inline constexpr std::int64_t maximumImageSide = 32'000;
// Decoded image bytes all page renderers of one task may hold at once: fewer of them run in
// parallel when each page needs much.
inline constexpr std::int64_t maximumRenderingImageBytes = 512'000'000;

// What running one page's content asks: operators run, counting each form as often as it is
// drawn; the deepest nesting of forms, patterns and glyph procedures; decoded bytes of the
// distinct images drawn, and of every image each time it is drawn; the longest image side.
struct PageWorkload
{
    std::int64_t operators = 0;
    std::int64_t formDepth = 0;
    std::int64_t imageBytes = 0;
    std::int64_t drawnImageBytes = 0;
    std::int64_t longestImageSide = 0;

    friend bool operator==(const PageWorkload&, const PageWorkload&) = default;
};

// Whether a page is to be drawn or only its text read: the text reader runs the content too, but
// skips image data.
enum class PageUse {
    text,
    rendering,
};

// Re-parses written PDF bytes with poppler, a parser independent of qpdf: the document must have
// exactly `pages` pages, each with a non-empty media box (poppler hides empty ones, so the boxes as
// written are also read with qpdf). Every failure is outputVerificationFailed.
void verify(std::span<const std::byte> bytes, std::int64_t pages);

// While one lives, poppler keeps the global tables it builds (reading its data folders) when the
// first of its documents opens and drops when the last closes: held across many verifications.
class PopplerTablesHeld
{
public:
    PopplerTablesHeld();
    ~PopplerTablesHeld();
    PopplerTablesHeld(const PopplerTablesHeld&) = delete;
    PopplerTablesHeld& operator=(const PopplerTablesHeld&) = delete;

private:
    struct Document;
    std::unique_ptr<Document> m_document;
};

// The pages of the PDFs read from `inputs`, in their order, as one new document in memory that
// `verify` accepted. Each input is read with FileSafety::read under `inputBytes` (its errors pass on)
// and parsed as `open` does, refusing once the merge would pass `pageLimit` pages
// (workloadTooLarge); a page that cannot be copied is invalidPDF, a document that cannot be
// written outputVerificationFailed. `merged` is called on this thread after each input with the
// number of inputs merged so far. Checks `stop` before each input and each page.
struct MergedPDF
{
    std::vector<std::byte> bytes;
    std::int64_t pages = 0;
};
MergedPDF merge(std::span<const std::filesystem::path> inputs,
    std::int64_t inputBytes,
    std::int64_t pageLimit,
    const std::function<void(std::int64_t merged)>& merged,
    const std::stop_token& stop);

// Performs one task of the family: reads the request's inputs, writes every output through
// `transaction`, verifies what it wrote and returns the run's summary sentence. `progress` is called
// on this thread and not kept. Throws QuilletError or CancellationError only; what it staged is left
// to the transaction, which removes it unless it is published.
std::string run(const JobRequest& request,
    const PDFOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop);

} // namespace Quillet::PDFProcessor
