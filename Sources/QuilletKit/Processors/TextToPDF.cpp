/*
 * Lays plain text or simple line-based Markdown out as a PDF in memory. Each source line becomes a
 * Paragraph, which Pages wraps and draws line by line, opening pages as they are needed, while
 * cairo streams the file into a byte vector. Once the surface is finished, the bytes are reopened
 * and checked against the page count before they are returned.
 */
#include <array>

#include <cairo-pdf.h>
#include <cmark.h>
#include <poppler.h>

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Core/UnicodeText.h"
#include "Processors/DocumentProcessor.h"
#include "Processors/DocumentTasks.h"
#include "Processors/PDFProcessor.h"
#include "Processors/PDFTasks.h"
#include "Processors/TextDrawing.h"

namespace Quillet {

namespace {

using Code = QuilletError::Code;

constexpr double pageWidth = 595;
constexpr double pageHeight = 842;
constexpr double inset = 42;
// Sizes are in PDF points. The inset is taken off both sides, which leaves a frame of 511 by 758.
constexpr double frameWidth = pageWidth - 2 * inset;
constexpr double frameHeight = pageHeight - 2 * inset;
constexpr double bodySize = 12;
// Indexed by heading level less one: "# " gives 24 and "###### " gives 14.
constexpr std::array<double, 6> headingSizes = {24, 22, 20, 18, 16, 14};

struct NodeDeleter
{
    void operator()(cmark_node* node) const noexcept { cmark_node_free(node); }
};
struct IteratorDeleter
{
    void operator()(cmark_iter* iterator) const noexcept { cmark_iter_free(iterator); }
};
struct LineIteratorDeleter
{
    void operator()(PangoLayoutIter* iterator) const noexcept { pango_layout_iter_free(iterator); }
};

// One line of the text as laid out: its words and its font.
struct Paragraph
{
    std::string text;
    double size = bodySize;
    bool isBold = false;
};

// The text of inline Markdown with the markup gone: emphasis and strong keep their words, code
// spans their content, links and images their text; nothing is fetched. cmark parses whole
// documents, so an escaped backslash goes first to keep block syntax ("> ", "1. ", indents)
// literal, as an inline-only parse would; it is taken off again afterwards, and the trailing
// white space cmark trims is put back.
std::string inlineText(std::string_view line)
{
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    // The literal is two backslashes, which cmark reads as one escaped backslash. The line "> a"
    // is thus parsed as a paragraph whose text is "\> a", and taking off the first character
    // leaves "> a".
    const std::string source = "\\\\" + std::string(line.substr(0, end));
    const std::unique_ptr<cmark_node, NodeDeleter> document(
        cmark_parse_document(source.data(), source.size(), CMARK_OPT_DEFAULT));
    if (!document)
        return std::string(line);
    const std::unique_ptr<cmark_iter, IteratorDeleter> iterator(cmark_iter_new(document.get()));
    std::string text;
    for (auto event = cmark_iter_next(iterator.get()); event != CMARK_EVENT_DONE;
         event = cmark_iter_next(iterator.get())) {
        // Container nodes such as emphasis are also reported on exit; text is gathered on entry
        // alone so that nothing is added twice.
        if (event != CMARK_EVENT_ENTER)
            continue;
        cmark_node* node = cmark_iter_get_node(iterator.get());
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        // Inline HTML tags are kept as visible text, not interpreted.
        case CMARK_NODE_HTML_INLINE:
            if (const char* literal = cmark_node_get_literal(node))
                text += literal;
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            text += ' ';
            break;
        default:
            break;
        }
    }
    // Without the leading backslash the parse did not go as planned, so the line is returned with
    // its markup rather than losing a character of its own.
    if (!text.starts_with('\\'))
        return std::string(line);
    text.erase(0, 1);
    text += line.substr(end);
    return text;
}

// Reads one line's block markup by hand, then leaves the rest to inlineText. "## Title" has its
// first other character at index 2, a space, so three characters go and "Title" is set bold at 22.
// Seven hashes or "#Title" match no level and stay as body text.
Paragraph markdownParagraph(std::string_view line)
{
    Paragraph paragraph;
    for (std::size_t level = 1; level <= headingSizes.size(); ++level) {
        if (line.size() > level && line.find_first_not_of('#') == level && line[level] == ' ') {
            line.remove_prefix(level + 1);
            paragraph.size = headingSizes[level - 1];
            paragraph.isBold = true;
            break;
        }
    }
    std::string text(line);
    // The bullet must be swapped in before inlineText, which would keep "* " as literal text. Only
    // the marker is replaced; its space stays. This also applies to what follows a heading's
    // hashes.
    if (text.starts_with("- ") || text.starts_with("* "))
        text.replace(0, 1, "\u2022");
    paragraph.text = inlineText(text);
    return paragraph;
}

// Cairo calls this with successive pieces of the file, up to and including the finishing of the
// surface, so the vector behind closure must outlive the surface.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<std::vector<std::byte>*>(closure);
    const auto* first = reinterpret_cast<const std::byte*>(data);
    bytes->insert(bytes->end(), first, first + length);
    return CAIRO_STATUS_SUCCESS;
}

void checkCairo(cairo_t* context, const char* step)
{
    if (cairo_status(context) != CAIRO_STATUS_SUCCESS)
        throw QuilletError(
            Code::outputFailed, std::string(step) + ": " + cairo_status_to_string(cairo_status(context)));
}

// Lays paragraphs out line by line into the frame of each page and returns the pages made.
class Pages
{
public:
    Pages(cairo_t* context, const std::stop_token& stop)
        : m_context(context), m_layout(TextDrawing::unhintedLayout(context)), m_stop(stop)
    {
        // Pango wants the wrap width in its own units: 511 * 1024 = 523264.
        pango_layout_set_width(m_layout.get(), static_cast<int>(frameWidth * PANGO_SCALE));
        // Breaks between words where possible and inside a word that is wider than the frame, so
        // long unbroken text stays within the margins.
        pango_layout_set_wrap(m_layout.get(), PANGO_WRAP_WORD_CHAR);
    }

    // Reuses the one layout for every paragraph by replacing its font and text, then draws its
    // lines singly so that a paragraph can run over a page end. Empty text still yields one line,
    // so blank source lines keep their height.
    void add(const Paragraph& paragraph)
    {
        const TextDrawing::Font font(pango_font_description_new());
        pango_font_description_set_family(font.get(), "Helvetica");
        pango_font_description_set_weight(font.get(), paragraph.isBold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_absolute_size(font.get(), paragraph.size * PANGO_SCALE);
        pango_layout_set_font_description(m_layout.get(), font.get());
        pango_layout_set_text(m_layout.get(), paragraph.text.data(), static_cast<int>(paragraph.text.size()));

        const std::unique_ptr<PangoLayoutIter, LineIteratorDeleter> lines(pango_layout_get_iter(m_layout.get()));
        do {
            PangoRectangle logical{};
            pango_layout_iter_get_line_extents(lines.get(), nullptr, &logical);
            const double height = static_cast<double>(logical.height) / PANGO_SCALE;
            // Pango measures the baseline from the top of the whole layout. Subtracting the line's
            // own top makes it relative to the line, which may land at the top of a new page.
            const double baseline
                = static_cast<double>(pango_layout_iter_get_baseline(lines.get()) - logical.y) / PANGO_SCALE;
            // Has to come before the move, because it may start a page and set m_used back to 0.
            place(height);
            cairo_move_to(m_context, inset + static_cast<double>(logical.x) / PANGO_SCALE, inset + m_used + baseline);
            pango_cairo_show_layout_line(m_context, pango_layout_iter_get_line_readonly(lines.get()));
            m_used += height;
        } while (pango_layout_iter_next_line(lines.get()));
        checkCairo(m_context, "drawing text");
    }

    // Ends the last page, which place leaves open, and gives the count that verifyLayout expects
    // to find in the file. Clearing the flag keeps a second call from emitting another page.
    std::int64_t finish()
    {
        if (m_isPageOpen)
            cairo_show_page(m_context);
        m_isPageOpen = false;
        checkCairo(m_context, "ending a page");
        return m_count;
    }

private:
    // Starts a page when the line does not fit on the current one.
    void place(double height)
    {
        if (m_isPageOpen && m_used + height <= frameHeight)
            return;
        if (m_isPageOpen) {
            if (m_used == 0)
                throw QuilletError(Code::outputFailed, "a line taller than the page");
            cairo_show_page(m_context);
            checkCairo(m_context, "ending a page");
        }
        // Cancellation is noticed here, once for each page started, not for each line.
        throwIfStopRequested(m_stop);
        // Tested before the count rises, so a document of exactly the maximum passes and the next
        // page is refused.
        if (m_count == DocumentProcessor::maximumPages)
            throw QuilletError(Code::workloadTooLarge, "more than 200 pages");
        ++m_count;
        m_isPageOpen = true;
        m_used = 0;
        if (height > frameHeight)
            throw QuilletError(Code::outputFailed, "a line taller than the page");
    }

    cairo_t* m_context;
    TextDrawing::Layout m_layout;
    // Held by reference: the token must outlive this object.
    const std::stop_token& m_stop;
    std::int64_t m_count = 0;
    bool m_isPageOpen = false;
    // Height already filled on the open page, measured from the top of the frame.
    double m_used = 0;
};

// Checks the page count, then opens the bytes again with poppler and looks for text that can be
// extracted. One page with text is enough, so blank pages among others are accepted.
void verifyLayout(std::span<const std::byte> bytes, std::int64_t pages)
{
    PDFProcessor::verify(bytes, pages);
    const PDFTasks::PopplerHandle check = PDFTasks::openPoppler(bytes, nullptr, Code::outputVerificationFailed);
    for (int index = 0; index < poppler_document_get_n_pages(check.get()); ++index) {
        if (!UnicodeText::trimmingWhitespaceAndNewlines(PDFTasks::pageText(check.get(), index)).empty())
            return;
    }
    throw QuilletError(Code::outputVerificationFailed, "the laid-out PDF has no text");
}

} // namespace

std::vector<std::byte> DocumentProcessor::render(std::string_view text, bool markdown, const std::stop_token& stop)
{
    if (UnicodeText::trimmingWhitespaceAndNewlines(text).empty())
        throw QuilletError(Code::invalidText, "nothing to lay out");
    if (text.size() > maximumLaidOutBytes)
        throw QuilletError(Code::invalidText, "over 500,000 bytes to lay out");

    // Declared outside the block below, so the surface that writes into it is destroyed first.
    std::vector<std::byte> bytes;
    std::int64_t pages = 0;
    {
        const TextDrawing::Surface surface
            = TextDrawing::checked(cairo_pdf_surface_create_for_stream(appendBytes, &bytes, pageWidth, pageHeight));
        const TextDrawing::Context context = TextDrawing::context(surface.get());
        cairo_set_source_rgb(context.get(), 0, 0, 0);
        Pages layout(context.get(), stop);
        for (const auto& line : DocumentTasks::lines(text))
            layout.add(markdown ? markdownParagraph(line) : Paragraph{line});
        pages = layout.finish();
        // Finishing writes the rest of the PDF through appendBytes. The status is read afterwards
        // because an error in that last stage would not show earlier.
        cairo_surface_finish(surface.get());
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            throw QuilletError(Code::outputFailed,
                std::string("writing the PDF: ") + cairo_status_to_string(cairo_surface_status(surface.get())));
    }
    verifyLayout(bytes, pages);
    return bytes;
}

} // namespace Quillet
