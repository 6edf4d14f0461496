#pragma once

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>

#include "Catalog/JobRecords.h"
#include "Catalog/WorkflowOptions.h"
#include "Files/FileSafety.h"
#include "Files/OutputTransaction.h"
#include "Processors/ImageProcessor.h"

typedef struct _PopplerDocument PopplerDocument;

// The PDF operations shared by everything in the library that reads or writes PDFs. They keep no
// state; each call works on its own document. A PDFDocument, like the QPDF inside it, is used by
// one thread at a time.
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

class PDFDocument;

// Counts the workload of page `pageIndex` (0-based) from its content, its annotations'
// appearances and what they draw, reading each stream once and walking iteratively; nothing of it
// is handed to poppler. Throws workloadTooLarge past maximumPageOperators, maximumFormDepth or
// maximumPageContentBytes and, for rendering, past maximumImageSide, maximumPageImageBytes or
// maximumPageDrawnImageBytes; invalidPDF when the page is missing or cannot be read.
PageWorkload pageWorkload(const PDFDocument& document, std::int64_t pageIndex, PageUse use);

// A PDF input that passed every check of `read`: its bytes, kept because a task may write them
// back unchanged, and the qpdf document parsed from them, which reads from those bytes for its
// whole life. Move-only; moving keeps the bytes where they are. A moved-from document may only be
// destroyed or assigned to.
class PDFDocument
{
public:
    PDFDocument(PDFDocument&&) noexcept;
    PDFDocument& operator=(PDFDocument&&) noexcept;
    ~PDFDocument();

    std::span<const std::byte> bytes() const noexcept { return m_bytes; }
    QPDF& qpdf() noexcept { return *m_qpdf; }
    const QPDF& qpdf() const noexcept { return *m_qpdf; }
    std::int64_t pageCount() const;

private:
    struct PopplerDeleter
    {
        void operator()(PopplerDocument* document) const noexcept;
    };

    explicit PDFDocument(std::vector<std::byte> bytes);

    friend PDFDocument open(std::vector<std::byte> bytes, std::int64_t pageLimit);
    friend PDFDocument read(std::vector<std::byte> bytes);
    friend ImageProcessor::Image render(const PDFDocument& document,
        std::int64_t pageIndex,
        std::int64_t dpi,
        std::int64_t maximumEdge,
        std::stop_token stop);
    friend PageWorkload pageWorkload(const PDFDocument& document, std::int64_t pageIndex, PageUse use);

    // Declared first so that it is released last: both parsers read from it.
    std::vector<std::byte> m_bytes;
    std::unique_ptr<QPDF> m_qpdf;
    // The renderer's own parse, made on the first render.
    mutable std::unique_ptr<PopplerDocument, PopplerDeleter> m_renderer;
};

// One widget of an editable text field, with the field it belongs to.
struct FormWidget
{
    QPDFAnnotationObjectHelper annotation;
    QPDFFormFieldObjectHelper field;
};

// Parses PDF bytes without the input limits of `read`: they must start with "%PDF-" and parse with at
// least one page (invalidPDF); any encryption is encryptedPDF. For tasks with limits of their own.
// Like `read`, it walks the page tree first: a tree more than maximumPageTreeDepth levels deep or
// with a loop is invalidPDF; more than `pageLimit` page references (a repeated page counts each
// time) is workloadTooLarge, refused before qpdf builds anything from them.
PDFDocument open(std::vector<std::byte> bytes, std::int64_t pageLimit = maximumOpenedPages);

// Checks PDF bytes already read from an input (the caller applies the maximumInputBytes cap) and
// parses them: they must start with "%PDF-" and parse with at least one page (invalidPDF); any
// encryption, even one that opens without a password, is encryptedPDF; a page tree deeper than
// maximumPageTreeDepth or with a loop is invalidPDF; more than maximumPages pages (or page
// references) is workloadTooLarge; every page must have a media box with finite corners and sides above 0 and
// at most maximumPageSide points, and a crop box of four numbers must be finite and overlap the
// media box (invalidPDF).
PDFDocument read(std::vector<std::byte> bytes);

// Reads `file` with FileSafety::read under maximumInputBytes (its errors pass on unchanged, and it
// is where `stop` is checked), then checks and parses the bytes as the overload above does.
PDFDocument read(const std::filesystem::path& file, std::stop_token stop = {});

// Re-parses written PDF bytes with poppler, a parser independent of qpdf: the document must have
// exactly `pages` pages, each with a non-empty media box (poppler hides empty ones, so the boxes as
// written are also read with qpdf). Every failure is outputVerificationFailed.
void verify(std::span<const std::byte> bytes, std::int64_t pages);

// Renders page `pageIndex` (0-based) of `document` onto opaque white, upright as its rotation
// shows it, at `dpi` but with no side over `maximumEdge` pixels (rounding never passes it). The
// page's visible area is its crop box cut to its media box, or the media box when it has no crop
// box. Throws workloadTooLarge when the bitmap would exceed maximumRenderedPixels (it is never
// shrunk further to fit) or when pageWorkload refuses the page for rendering, invalidPDF when
// the page is missing, its boxes fail the checks of `read` or it cannot be rendered. A large page
// is drawn in tiles; `stop` is checked before each.
ImageProcessor::Image render(const PDFDocument& document,
    std::int64_t pageIndex,
    std::int64_t dpi,
    std::int64_t maximumEdge,
    std::stop_token stop = {});

// The editable text fields of `document` by fully qualified field name, each with its widgets in
// page order and annotation order. Only text fields that are neither password nor read-only fields
// and have a non-empty name count: check boxes, radio buttons, choices and signatures never do.
// Throws invalidPDF when the form cannot be read.
std::map<std::string, std::vector<FormWidget>> editableFields(QPDF& document);

// The part of a page a viewer shows, in the page's default user space (before its rotation).
struct PageArea
{
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;

    double width() const noexcept { return right - left; }
    double height() const noexcept { return top - bottom; }
};

// The crop box of `page` cut to its media box, or the media box when it has no crop box, as
// `render` shows it. invalidPDF when the page's boxes fail the checks of `read`.
PageArea visibleArea(QPDFObjectHandle page);

// The page's rotation as a viewer applies it: its inherited /Rotate brought into 0, 90, 180 or 270
// (a value that is not a multiple of 90 counts as 0, as viewers ignore it).
int rotation(QPDFObjectHandle page);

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
