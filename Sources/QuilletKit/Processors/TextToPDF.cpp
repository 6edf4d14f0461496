#include <algorithm>
#include <array>
#include <optional>

#include <cairo-pdf.h>
#include <cmark.h>
#include <hb-ot.h>
#include <poppler.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Core/UnicodeText.h"
#include "Processors/DocumentProcessor.h"
#include "Processors/DocumentTasks.h"
#include "Processors/PDFDocument.h"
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

// True when `line` shows a character that is not white space in an outline font. Colour emoji fonts are
// drawn as pictures, which leave nothing in the PDF's text.
bool showsOutlineText(PangoLayoutLine* line, const char* text)
{
    for (GSList* run = line->runs; run != nullptr; run = run->next) {
        const PangoItem* item = static_cast<PangoGlyphItem*>(run->data)->item;
        hb_face_t* face = hb_font_get_face(pango_font_get_hb_font(item->analysis.font));
        if (hb_ot_color_has_png(face) || hb_ot_color_has_layers(face) || hb_ot_color_has_svg(face))
            continue;
        const std::string_view shown(text + item->offset, static_cast<std::size_t>(item->length));
        if (!UnicodeText::trimmingWhitespaceAndNewlines(shown).empty())
            return true;
    }
    return false;
}

// The direction of a paragraph as a layout of it finds it: that of its first strong character.
bool isRightToLeft(std::string_view paragraph)
{
    const auto length = static_cast<std::int32_t>(paragraph.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 c = 0;
        U8_NEXT(paragraph.data(), at, length, c);
        if (c < 0)
            continue;
        const auto direction = u_charDirection(c);
        if (direction == U_LEFT_TO_RIGHT)
            return false;
        if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC)
            return true;
    }
    return false;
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
    Pages(cairo_t* context, const std::stop_token& stop, DocumentProcessor::LayoutLoad* load)
        : m_context(context), m_layout(TextDrawing::unhintedLayout(context)), m_stop(stop), m_load(load)
    {
        pango_layout_set_width(m_layout.get(), static_cast<int>(frameWidth * PANGO_SCALE));
        pango_layout_set_wrap(m_layout.get(), PANGO_WRAP_WORD_CHAR);
    }

    void add(const Paragraph& paragraph)
    {
        const TextDrawing::Font font(pango_font_description_new());
        pango_font_description_set_family(font.get(), "Helvetica");
        pango_font_description_set_weight(font.get(), paragraph.isBold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_absolute_size(font.get(), paragraph.size * PANGO_SCALE);
        pango_layout_set_font_description(m_layout.get(), font.get());

        const std::string_view text = paragraph.text;
        if (text.size() <= DocumentProcessor::layoutPieceBytes) {
            setText(text);
            drawLines(std::nullopt);
            return;
        }
        // Pango measures a run of text that does not fit a line again for every line it breaks off, so a
        // long paragraph without spaces takes time in the square of its length. It is laid out a piece at
        // a time instead: breaking a line looks only at the text from the line's start on, so every line of
        // a piece but the last is final, and the next piece starts where that last line did. The
        // paragraph's direction is fixed from all of its text, as one layout of it would find it.
        const bool rightToLeft = isRightToLeft(text);
        PangoContext* context = pango_layout_get_context(m_layout.get());
        pango_layout_set_auto_dir(m_layout.get(), FALSE);
        pango_context_set_base_dir(context, rightToLeft ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
        pango_layout_set_alignment(m_layout.get(), rightToLeft ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
        pango_layout_context_changed(m_layout.get());

        std::size_t start = 0;
        std::size_t pieceBytes = DocumentProcessor::layoutPieceBytes;
        while (true) {
            const std::string_view rest = text.substr(start);
            const std::string_view piece = UnicodeText::leadingCharacters(rest, rest.size(), pieceBytes);
            if (piece.size() == rest.size()) {
                setText(piece);
                drawLines(std::nullopt);
                break;
            }
            setText(piece);
            const int lines = pango_layout_get_line_count(m_layout.get());
            if (lines < 2) {
                // Not one whole line yet (characters of many marks, zero-width text): a larger piece.
                pieceBytes *= 2;
                continue;
            }
            const PangoLayoutLine* last = pango_layout_get_line_readonly(m_layout.get(), lines - 1);
            drawLines(lines - 1);
            start += static_cast<std::size_t>(last->start_index);
            pieceBytes = DocumentProcessor::layoutPieceBytes;
        }

        pango_layout_set_auto_dir(m_layout.get(), TRUE);
        pango_context_set_base_dir(context, PANGO_DIRECTION_LTR);
        pango_layout_set_alignment(m_layout.get(), PANGO_ALIGN_LEFT);
        pango_layout_context_changed(m_layout.get());
    }

    // Whether a line showed a character the PDF's text can give back.
    bool showsText() const noexcept { return m_showsText; }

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
    void setText(std::string_view text)
    {
        pango_layout_set_text(m_layout.get(), text.data(), static_cast<int>(text.size()));
        if (m_load)
            m_load->longestPiece = std::max(m_load->longestPiece, text.size());
    }

    // Draws the layout's first `count` lines, or all of them.
    void drawLines(std::optional<int> count)
    {
        const GraphicsHandles::LayoutIterator lines(pango_layout_get_iter(m_layout.get()));
        for (int drawn = 0; !count || drawn < *count; ++drawn) {
            PangoRectangle logical{};
            pango_layout_iter_get_line_extents(lines.get(), nullptr, &logical);
            const double height = static_cast<double>(logical.height) / PANGO_SCALE;
            const double baseline
                = static_cast<double>(pango_layout_iter_get_baseline(lines.get()) - logical.y) / PANGO_SCALE;
            place(height);
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(lines.get());
            m_showsText = m_showsText || showsOutlineText(line, pango_layout_get_text(m_layout.get()));
            cairo_move_to(m_context, inset + static_cast<double>(logical.x) / PANGO_SCALE, inset + m_used + baseline);
            pango_cairo_show_layout_line(m_context, line);
            m_used += height;
            if (!pango_layout_iter_next_line(lines.get()))
                break;
        }
        checkCairo(m_context, "drawing text");
    }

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
    const std::stop_token& m_stop;
    DocumentProcessor::LayoutLoad* m_load;
    std::int64_t m_count = 0;
    bool m_isPageOpen = false;
    bool m_showsText = false;
    // Height already filled on the open page, measured from the top of the frame.
    double m_used = 0;
};

void verifyLayout(std::span<const std::byte> bytes, std::int64_t pages, bool showsText)
{
    PDFProcessor::verify(bytes, pages);
    if (!showsText)
        return;
    const GraphicsHandles::PopplerHandle check
        = GraphicsHandles::openPoppler(bytes, nullptr, Code::outputVerificationFailed);
    for (int index = 0; index < poppler_document_get_n_pages(check.get()); ++index) {
        if (!UnicodeText::trimmingWhitespaceAndNewlines(PDFTasks::pageText(check.get(), index)).empty())
            return;
    }
    throw QuilletError(Code::outputVerificationFailed, "the laid-out PDF has no text");
}

} // namespace

std::vector<std::byte>
DocumentProcessor::render(std::string_view text, bool markdown, const std::stop_token& stop, LayoutLoad* load)
{
    if (UnicodeText::trimmingWhitespaceAndNewlines(text).empty())
        throw QuilletError(Code::invalidText, "nothing to lay out");
    if (text.size() > maximumLaidOutBytes)
        throw QuilletError(Code::invalidText, "over 500,000 bytes to lay out");

    std::vector<std::byte> bytes;
    std::int64_t pages = 0;
    bool showsText = false;
    {
        const TextDrawing::Surface surface
            = TextDrawing::checked(cairo_pdf_surface_create_for_stream(appendBytes, &bytes, pageWidth, pageHeight));
        const TextDrawing::Context context = TextDrawing::context(surface.get());
        cairo_set_source_rgb(context.get(), 0, 0, 0);
        Pages layout(context.get(), stop, load);
        // Shaping one character of thousands of marks takes pango minutes; none needs more than this.
        const std::string bounded = UnicodeText::boundingCharacterLength(text, maximumCharacterScalars);
        if (load)
            load->laidOut = bounded;
        for (const auto& line : DocumentTasks::lines(bounded))
            layout.add(markdown ? markdownParagraph(line) : Paragraph{line});
        pages = layout.finish();
        showsText = layout.showsText();
        cairo_surface_finish(surface.get());
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            throw QuilletError(Code::outputFailed,
                std::string("writing the PDF: ") + cairo_status_to_string(cairo_surface_status(surface.get())));
    }
    verifyLayout(bytes, pages, showsText);
    return bytes;
}

} // namespace Quillet
