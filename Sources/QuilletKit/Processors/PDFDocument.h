#pragma once

// qpdf 11 wants this before any of its headers.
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
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>

#include "Processors/PDFProcessor.h"
#include "Processors/VipsImage.h"

// The parsed PDFs the PDF operations share, and what reads them. qpdf types show here, so only
// the processors include this header. A PDFDocument, like the QPDF inside it, is used by one
// thread at a time.
namespace Quillet::PDFProcessor {

class PDFDocument;
class InPlaceSource;

// Counts the workload of page `pageIndex` (0-based) from its content, its annotations'
// appearances and what they draw, reading each stream once and walking iteratively; nothing of it
// is handed to poppler. Throws workloadTooLarge past maximumPageOperators, maximumFormDepth or
// maximumPageContentBytes and, for rendering, past maximumImageSide, maximumPageImageBytes or
// maximumPageDrawnImageBytes; invalidPDF when the page is missing or cannot be read.
PageWorkload pageWorkload(const PDFDocument& document, std::int64_t pageIndex, PageUse use);

// A PDF input that passed every check of `read`: its bytes, kept because a task may write them
// back unchanged, and the qpdf document parsed from them, which reads from those bytes for its
// whole life. Move-only; moving keeps the bytes where they are. A moved-from document may only be
// destroyed or assigned to. A document from `readInPlace` holds no bytes: qpdf reads the open input
// as it needs it.
class PDFDocument
{
public:
    PDFDocument(PDFDocument&&) noexcept;
    PDFDocument& operator=(PDFDocument&&) noexcept;
    ~PDFDocument();

    // Empty for a document read in place.
    std::span<const std::byte> bytes() const noexcept { return m_bytes; }
    // The input's size in bytes.
    std::int64_t size() const noexcept;
    QPDF& qpdf() noexcept { return *m_qpdf; }
    const QPDF& qpdf() const noexcept { return *m_qpdf; }
    std::int64_t pageCount() const;

    // Stages the input's bytes unchanged as `name`, with the transaction's errors; for a document read
    // in place, also those of FileSafety::InPlaceInput::readAt.
    void writeInput(OutputTransaction& transaction, std::string_view name, const std::stop_token& stop) const;
    // For a document read in place, to be called after the last read of its input: throws what a
    // read that qpdf met failed with (unreadableInput, inputChanged), else inputChanged when the input
    // changed since it was opened. Nothing for a document of bytes, which were checked when read.
    void requireUnchanged() const;

private:
    // poppler's parse, kept out of this header like every poppler type.
    struct Renderer;

    explicit PDFDocument(std::vector<std::byte> bytes);

    friend PDFDocument open(std::vector<std::byte> bytes, std::int64_t pageLimit);
    friend PDFDocument read(std::vector<std::byte> bytes);
    friend PDFDocument readInPlace(const std::filesystem::path& file, std::stop_token stop);
    friend ImageProcessor::Image render(const PDFDocument& document,
        std::int64_t pageIndex,
        std::int64_t dpi,
        std::int64_t maximumEdge,
        std::stop_token stop);
    friend PageWorkload pageWorkload(const PDFDocument& document, std::int64_t pageIndex, PageUse use);

    // Declared first so that they are released last: both parsers read from them.
    std::vector<std::byte> m_bytes;
    std::shared_ptr<InPlaceSource> m_source;
    std::unique_ptr<QPDF> m_qpdf;
    // The renderer's own parse, made on the first render.
    mutable std::unique_ptr<Renderer> m_renderer;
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

// Opens `file` with FileSafety::openInPlace under maximumInputBytes (its errors pass on unchanged,
// and it is where `stop` is checked) and checks and parses it as `read` does, qpdf reading it
// through the open descriptor instead of from a copy in memory: for tasks that only need qpdf.
// The caller calls `requireUnchanged` after its last use of the document.
PDFDocument readInPlace(const std::filesystem::path& file, std::stop_token stop = {});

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

} // namespace Quillet::PDFProcessor
