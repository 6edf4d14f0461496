#include "Processors/DocumentProcessor.h"

#include <algorithm>
#include <random>

#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include "Core/QuilletError.h"
#include "Processors/DocumentTasks.h"
#include "Processors/PDFDocument.h"
#include "Processors/TextDrawing.h"
#include "Runs/DurableExecutor.h"
#include "Runs/WorkflowExecutor.h"
#include "Support/ErrorChecks.h"
#include "Support/FaultyWriters.h"
#include "Support/FileFixtures.h"
#include "Support/ImageFixtures.h"
#include "Support/JobFixture.h"
#include "Support/PDFTaskFixtures.h"

namespace {

using namespace Quillet;
namespace fs = std::filesystem;
using Bytes = std::vector<std::byte>;
using Code = QuilletError::Code;
using W = WorkflowID;
using DO = DocumentOptions;
using QuilletTest::bytesOf;

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i == 0 ? "" : "\n") + lines[i];
    return text;
}

std::vector<std::string> numberedLines(std::size_t count, std::string_view word = "line")
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i)
        lines.push_back(std::string(word) + " " + std::to_string(i + 1));
    return lines;
}

class DocumentTaskTest : public QuilletTest::JobFixture
{
protected:
    JobResult run(WorkflowID id, const std::vector<fs::path>& inputs, DocumentOptions options)
    {
        return m_executor.run(request(id, inputs, WorkflowOptions{std::move(options)}), {});
    }
    std::string only(const JobResult& result) const
    {
        EXPECT_EQ(result.outputs.size(), 1u);
        return result.outputs.empty() ? std::string() : QuilletTest::readFile(result.outputs.front());
    }
    fs::path text(const std::string& name, std::string_view content) { return file(name, bytesOf(content)); }

    WorkflowExecutor m_executor{
        QuilletTest::fixedCapacity(std::int64_t{1} << 40), OutputTransaction::defaultWriteFunction()};
};

// Reading text: strict UTF-8, no NUL, one kind of line end, no byte-order mark.
struct ReadCase
{
    const char* name;
    std::string bytes;
    std::string text; // empty with `code` set
    std::optional<Code> code;
};

class TextReading : public DocumentTaskTest, public testing::WithParamInterface<ReadCase>
{
};

TEST_P(TextReading, decodesOrRefuses)
{
    const ReadCase& row = GetParam();
    const fs::path input = text("input.txt", row.bytes);
    if (row.code)
        EXPECT_EQ(QuilletTest::unlessThrows(*row.code, [&] { DocumentProcessor::readText(input); }), "");
    else
        EXPECT_EQ(DocumentProcessor::readText(input), row.text);
}

INSTANTIATE_TEST_SUITE_P(DocumentTasks,
    TextReading,
    testing::Values(ReadCase{"crlfAndLoneCR", "a\r\nb\rc\n\r\n", "a\nb\nc\n\n", {}},
        ReadCase{"tabsAndSpacesKept", "\ta b \t\n", "\ta b \t\n", {}},
        ReadCase{"byteOrderMarkDropped", "\xEF\xBB\xBFhola", "hola", {}},
        ReadCase{"onlyTheLeadingMarkDropped", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF", {}},
        ReadCase{"latin1", "caf\xE9", "", Code::invalidText},
        ReadCase{"overlongSlash", "\xC0\xAF", "", Code::invalidText},
        ReadCase{"surrogate", "\xED\xA0\x80", "", Code::invalidText},
        ReadCase{"nul", std::string("a\0b", 3), "", Code::invalidText},
        ReadCase{"atTheLimit", std::string(2'000'000, 'x'), std::string(2'000'000, 'x'), {}},
        ReadCase{"overTheLimit", std::string(2'000'001, 'x'), "", Code::workloadTooLarge}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextCleanup, trimsLineEndsAndEndsWithALineFeed)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"a \t\nb", "a\nb\n"},
        {"a\n", "a\n"},
        {"", "\n"},
        {"  indent\tkept  \n\n", "  indent\tkept\n\n"},
        {"no\u00A0break\u00A0", "no\u00A0break\u00A0\n"},
    };
    for (const auto& [input, expected] : rows)
        EXPECT_EQ(DocumentTasks::cleaned(input), expected) << input;
}

TEST_F(DocumentTaskTest, cleanupMakesLineFeedCopies)
{
    const auto result = run(W::textCleanup, {text("Notes.txt", "a \t\r\nb")}, DO{DO::Cleanup{}});
    EXPECT_EQ(result.outputs.front().filename(), "001-Notes.txt");
    EXPECT_EQ(only(result), "a\nb\n");
    EXPECT_EQ(result.summary, "Created 1 verified copy. Originals preserved.");
}

// However many marks an input or a code starts with, no text output starts with one.
TEST_F(DocumentTaskTest, noTextOutputStartsWithAByteOrderMark)
{
    EXPECT_EQ(only(run(W::textCleanup, {text("Marks.txt", "\xEF\xBB\xBF\xEF\xBB\xBFx")}, DO{DO::Cleanup{}})), "x\n");
    const auto code = run(W::qrCodes, {}, DO{DO::QRGenerate{"\xEF\xBB\xBFhola"}});
    const auto read = run(W::qrCodes, {code.outputs.front()}, DO{DO::QRRead{}});
    EXPECT_EQ(only(read), "hola");
}

TEST_F(DocumentTaskTest, cancellationStopsBeforeTheNextInput)
{
    const std::vector<fs::path> inputs = {text("a.txt", "a"), text("b.txt", "b")};
    std::stop_source stop;
    std::vector<std::string> messages;
    EXPECT_CANCELLED(m_executor.run(
        request(W::textCleanup, inputs, WorkflowOptions{DO{DO::Cleanup{}}}),
        [&](const JobProgress& report) {
            messages.push_back(report.message);
            if (report.message == "Processed 1 of 2 files")
                stop.request_stop();
        },
        stop.get_token()));
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Processed 2 of 2 files"), 0);
    EXPECT_TRUE(entries(m_destination).empty());
}

// The shortest edit script's length, by dynamic programming, for checking the fast algorithm.
std::int64_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    std::vector<std::vector<std::int64_t>> lcs(a.size() + 1, std::vector<std::int64_t>(b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            lcs[i][j] = a[i - 1] == b[j - 1] ? lcs[i - 1][j - 1] + 1 : std::max(lcs[i - 1][j], lcs[i][j - 1]);
    return static_cast<std::int64_t>(a.size() + b.size()) - 2 * lcs[a.size()][b.size()];
}

TEST(TextComparison, findsAShortestEditScriptThatTurnsOldIntoNew)
{
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> a(random() % 30), b(random() % 30);
        for (auto& line : a)
            line = std::string(1, static_cast<char>('a' + random() % 4));
        for (auto& line : b)
            line = std::string(1, static_cast<char>('a' + random() % 4));
        const auto comparison = DocumentTasks::compared("a", a, "b", b, {});
        ASSERT_EQ(comparison.changes, editDistance(a, b)) << joined(a) << "|" << joined(b);
        // Applying the script: drop the removed lines, then put the inserted ones at their places.
        std::vector<std::string> rebuilt = a;
        std::vector<std::pair<std::size_t, std::string>> inserted;
        for (const auto& line : DocumentTasks::lines(comparison.report)) {
            std::size_t number = 0;
            if (line.starts_with("- old line ")) {
                number = std::stoul(line.substr(11));
                rebuilt.erase(rebuilt.begin() + static_cast<std::ptrdiff_t>(number - 1));
            } else if (line.starts_with("+ new line ")) {
                number = std::stoul(line.substr(11));
                inserted.emplace_back(number - 1, line.substr(line.find(": ") + 2));
            }
        }
        for (const auto& [at, line] : inserted)
            rebuilt.insert(rebuilt.begin() + static_cast<std::ptrdiff_t>(at), line);
        ASSERT_EQ(rebuilt, b) << joined(a) << "|" << joined(b);
    }
}

struct ComparisonCase
{
    const char* name;
    std::string oldText;
    std::string newText;
    std::string report; // after the two header lines
    std::int64_t changes;
};

class TextComparisonRun : public DocumentTaskTest, public testing::WithParamInterface<ComparisonCase>
{
};

TEST_P(TextComparisonRun, writesThePlainTextComparison)
{
    const ComparisonCase& row = GetParam();
    const auto result
        = run(W::textDiff, {text("old.txt", row.oldText), text("new version.md", row.newText)}, DO{DO::Diff{}});
    EXPECT_EQ(result.outputs.front().filename(), "Text comparison.txt");
    EXPECT_EQ(only(result), "--- old.txt\n+++ new version.md\n" + row.report);
    EXPECT_EQ(result.summary,
        "Compared two UTF-8 files: " + std::to_string(row.changes)
            + " line insertions or removals. Originals preserved.");
}

INSTANTIATE_TEST_SUITE_P(DocumentTasks,
    TextComparisonRun,
    testing::Values(ComparisonCase{"identical", "a\nb\n", "a\nb\n", "No line changes.", 0},
        ComparisonCase{"composedAndDecomposedAreEqual", "caf\u00E9\n", "cafe\u0301\n", "No line changes.", 0},
        ComparisonCase{"lineEndsDoNotCount", "a\r\nb", "a\nb", "No line changes.", 0},
        ComparisonCase{"middleLineChanged", "a\nb\nc", "a\nB\nc", "- old line 2: b\n+ new line 2: B", 2},
        ComparisonCase{"removalsHighestFirst", "a\nx\nb\ny\nc", "a\nb\nc\nz",
            "- old line 4: y\n- old line 2: x\n+ new line 4: z", 3},
        ComparisonCase{"emptyAgainstText", "", "a", "- old line 1: \n+ new line 1: a", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocumentTaskTest, comparisonTakesAtMost5000LinesPerFile)
{
    const fs::path small = text("small.txt", "line 1");
    // A final line feed counts one more, empty, line.
    const fs::path at = text("at.txt", joined(numberedLines(5'000)));
    const fs::path over = text("over.txt", joined(numberedLines(5'000)) + "\n");
    EXPECT_EQ(run(W::textDiff, {small, at}, DO{DO::Diff{}}).summary,
        "Compared two UTF-8 files: 4999 line insertions or removals. Originals preserved.");
    EXPECT_QUILLET_ERROR(workloadTooLarge, run(W::textDiff, {over, small}, DO{DO::Diff{}}));
    EXPECT_QUILLET_ERROR(workloadTooLarge, run(W::textDiff, {small, over}, DO{DO::Diff{}}));
}

struct PDFText
{
    std::string text;
    std::int64_t pages = 0;
    // The first character's font and size.
    std::string font;
    double size = 0;
};

// Each page's text with its trailing line ends and spaces removed, pages separated by form feeds.
PDFText pdfText(const Bytes& bytes)
{
    std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
    PDFText result;
    if (!document) {
        ADD_FAILURE() << "not a PDF";
        return result;
    }
    result.pages = document->pages();
    for (int i = 0; i < result.pages; ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        const std::vector<char> utf8 = page->text().to_utf8();
        std::string text(utf8.begin(), utf8.end());
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\f'))
            text.pop_back();
        result.text += (i == 0 ? "" : "\f") + text;
        if (i == 0) {
            const auto boxes = page->text_list(poppler::page::text_list_include_font);
            if (!boxes.empty()) {
                result.font = boxes.front().get_font_name();
                result.size = boxes.front().get_font_size();
            }
        }
    }
    return result;
}

struct MarkdownCase
{
    const char* name;
    const char* line;
    const char* text; // as the PDF gives it back
    const char* font; // the start of the font's name
    double size;
};

class MarkdownLayout : public testing::TestWithParam<MarkdownCase>
{
};

TEST_P(MarkdownLayout, showsHeadingsBulletsAndInlineTextWithoutMarkup)
{
    const MarkdownCase& row = GetParam();
    const PDFText laidOut = pdfText(DocumentProcessor::render(row.line, true));
    EXPECT_EQ(laidOut.text, std::string(row.text));
    EXPECT_TRUE(laidOut.font.find(row.font) != std::string::npos) << laidOut.font;
    EXPECT_NEAR(laidOut.size, row.size, 0.01);
}

INSTANTIATE_TEST_SUITE_P(DocumentTasks,
    MarkdownLayout,
    testing::Values(MarkdownCase{"level3", "### Title", "Title", "NimbusSans-Bold", 20},
        MarkdownCase{"level1", "# Big", "Big", "NimbusSans-Bold", 24},
        MarkdownCase{"level6", "###### Small", "Small", "NimbusSans-Bold", 14},
        MarkdownCase{"noSpaceIsBody", "###Title", "###Title", "NimbusSans-Regular", 12},
        MarkdownCase{"sevenIsBody", "####### Seven", "####### Seven", "NimbusSans-Regular", 12},
        MarkdownCase{"hyphenBullet", "- item", "\u2022 item", "NimbusSans-Regular", 12},
        MarkdownCase{"asteriskBullet", "* item", "\u2022 item", "NimbusSans-Regular", 12},
        MarkdownCase{"headingWithBullet", "# - item", "\u2022 item", "NimbusSans-Bold", 24},
        MarkdownCase{"inlineMarkupGone", "Alpha *bold* **strong** `code` [link](https://example.com) _under_",
            "Alpha bold strong code link under", "NimbusSans-Regular", 12},
        MarkdownCase{"blockSyntaxStaysText", "> 1. x", "> 1. x", "NimbusSans-Regular", 12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextLayout, givesBackTextInManyScripts)
{
    const std::string text = "Ni\u00F1o espa\u00F1ol \u0395\u03BB\u03BB\u03AC\u03B4\u03B1 "
                             "\u0420\u043E\u0441\u0441\u0438\u044F \u65E5\u672C\u8A9E";
    const PDFText laidOut = pdfText(DocumentProcessor::render(text, false));
    EXPECT_EQ(laidOut.text, text);
    EXPECT_EQ(laidOut.pages, 1);
}

TEST(TextLayout, refusesBlankOrOversizedTextAndStopsAt200Pages)
{
    EXPECT_QUILLET_ERROR(invalidText, DocumentProcessor::render(" \n\t\n  ", false));
    EXPECT_QUILLET_ERROR(invalidText, DocumentProcessor::render(std::string(500'001, 'x'), false));
    // Lines per page, from a layout of two pages.
    const auto lines = numberedLines(100, "row");
    const PDFText two = pdfText(DocumentProcessor::render(joined(lines), false));
    ASSERT_EQ(two.pages, 2);
    const auto firstPage = DocumentTasks::lines(two.text.substr(0, two.text.find('\f')));
    const std::size_t perPage = firstPage.size();
    const auto full = numberedLines(perPage * 200, "r");
    const PDFText pages200 = pdfText(DocumentProcessor::render(joined(full), false));
    EXPECT_EQ(pages200.pages, 200);
    EXPECT_TRUE(pages200.text.find("r " + std::to_string(perPage * 200)) != std::string::npos);
    EXPECT_QUILLET_ERROR(workloadTooLarge, DocumentProcessor::render(joined(full) + "\nmore", false));
}

// The most any band of a pixel differs from another: 0 for black, white and greys.
double colourfulness(const ImageProcessor::Image& image)
{
    const vips::VImage& pixels = image.pixels();
    return std::max({(pixels[0] - pixels[1]).abs().max(), (pixels[1] - pixels[2]).abs().max(),
        (pixels[0] - pixels[2]).abs().max()});
}

// Emoji are drawn from the colour emoji font: pango finds a glyph for each, the page shows them in
// colour, and the text layer keeps the words around them.
TEST(TextLayout, drawsEmojiInColourWithTheWordsAroundThem)
{
    const std::string text
        = "Great \U0001F44D\U0001F3FD work \U0001FAE0 team \U0001F468\u200D\U0001F469\u200D\U0001F467";
    const TextDrawing::Surface surface = TextDrawing::checked(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8));
    const TextDrawing::Context context = TextDrawing::context(surface.get());
    const TextDrawing::Layout layout = TextDrawing::line(context.get(), text, 12);
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout.get()), 0);

    const Bytes pdf = DocumentProcessor::render(text, false);
    EXPECT_EQ(pdfText(pdf).text, "Great   work   team");
    const auto page = PDFProcessor::render(PDFProcessor::read(pdf), 0, 72, 2000);
    EXPECT_GT(colourfulness(page), 100);

    // A text of emoji only has nothing in the PDF's text, and is still laid out.
    const PDFText onlyEmoji = pdfText(DocumentProcessor::render("\U0001F389\U0001F389\n\U0001F44D", true));
    EXPECT_EQ(onlyEmoji.pages, 1);
    EXPECT_EQ(onlyEmoji.text, "");
}

// What pango is given stays bounded whatever the text: a character keeps its first 32 scalars, and a
// paragraph is laid out 4,096 bytes at a time, breaking its lines where one layout of it would.
TEST(TextLayout, boundsWhatEachLayoutIsGiven)
{
    std::string marks;
    for (int i = 0; i < 5000; ++i)
        marks += "\u0301";
    DocumentProcessor::LayoutLoad load;
    DocumentProcessor::render("a" + marks + " b", false, {}, &load);
    const std::string kept = "a" + marks.substr(0, 31 * std::string_view("\u0301").size()) + " b";
    EXPECT_EQ(load.laidOut, kept);

    // One run without a break opportunity, as a line of backticks is in Markdown.
    const std::string run(60'000, '`');
    load = {};
    const PDFText backticks = pdfText(DocumentProcessor::render(run, true, {}, &load));
    EXPECT_LE(load.longestPiece, DocumentProcessor::layoutPieceBytes);
    std::string shown = backticks.text;
    std::erase_if(shown, [](char c) { return c == '\n' || c == '\f'; });
    EXPECT_EQ(shown, run);

    // Words over several pieces: the lines are those of one layout of the whole paragraph.
    std::string words;
    for (int i = 0; words.size() < 3 * DocumentProcessor::layoutPieceBytes; ++i)
        words += (i == 0 ? "" : " ") + std::string(1 + i % 9, static_cast<char>('a' + i % 26));
    load = {};
    const PDFText paragraph = pdfText(DocumentProcessor::render(words, false, {}, &load));
    EXPECT_LE(load.longestPiece, DocumentProcessor::layoutPieceBytes);
    const TextDrawing::Surface surface
        = TextDrawing::checked(cairo_pdf_surface_create_for_stream(nullptr, nullptr, 595, 842));
    const TextDrawing::Context context = TextDrawing::context(surface.get());
    const TextDrawing::Layout whole = TextDrawing::unhintedLayout(context.get());
    const TextDrawing::Font font(pango_font_description_from_string("Helvetica 12px"));
    pango_layout_set_font_description(whole.get(), font.get());
    pango_layout_set_width(whole.get(), 511 * PANGO_SCALE);
    pango_layout_set_wrap(whole.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(whole.get(), words.data(), static_cast<int>(words.size()));
    std::vector<std::string> expected;
    for (GSList* line = pango_layout_get_lines_readonly(whole.get()); line != nullptr; line = line->next) {
        const auto* shownLine = static_cast<PangoLayoutLine*>(line->data);
        std::string text = words.substr(
            static_cast<std::size_t>(shownLine->start_index), static_cast<std::size_t>(shownLine->length));
        while (text.ends_with(' '))
            text.pop_back();
        expected.push_back(text);
    }
    ASSERT_GT(expected.size(), 100u);
    std::string pageLines = paragraph.text;
    std::ranges::replace(pageLines, '\f', '\n');
    EXPECT_EQ(DocumentTasks::lines(pageLines), expected);
}

TEST_F(DocumentTaskTest, markdownOnlyForTheMdExtensionInAnyCase)
{
    const auto result
        = run(W::renderTextPDF, {text("report.MD", "# Big"), text("plain.txt", "# Big")}, DO{DO::RenderPDF{}});
    ASSERT_EQ(result.outputs.size(), 2u);
    EXPECT_EQ(result.outputs[0].filename(), "001-report.pdf");
    EXPECT_EQ(pdfText(QuilletTest::readBytes(result.outputs[0])).text, "Big");
    EXPECT_EQ(result.outputs[1].filename(), "002-plain.pdf");
    EXPECT_EQ(pdfText(QuilletTest::readBytes(result.outputs[1])).text, "# Big");
    EXPECT_EQ(result.summary, "Created 2 verified copies. Originals preserved.");
    // The task's accepted types are "txt" and "md": a ".markdown" file never reaches the layout.
    EXPECT_QUILLET_ERROR(
        unsupportedInput, run(W::renderTextPDF, {text("report.markdown", "# Big")}, DO{DO::RenderPDF{}}));
}

TEST_F(DocumentTaskTest, outputNamesDropUnsafeCharactersAndStayShort)
{
    const std::string base = "a:b\\c\u200Bd" + std::string(100, 'x');
    const auto result = run(W::textCleanup, {text(base + ".txt", "x")}, DO{DO::Cleanup{}});
    EXPECT_EQ(result.outputs.front().filename(), "001-abcd" + std::string(66, 'x') + ".txt");
}

// QR codes: made, then read back from their own file.
class QRCodeTest : public DocumentTaskTest
{
protected:
    Bytes generated(const std::string& message)
    {
        const auto result = run(W::qrCodes, {}, DO{DO::QRGenerate{message}});
        EXPECT_EQ(result.summary, "Created and read back your QR code. No links were opened.");
        EXPECT_EQ(result.outputs.front().filename(), "QR code.png");
        return QuilletTest::readBytes(result.outputs.front());
    }
    JobResult read(const Bytes& png) { return run(W::qrCodes, {file("codes.png", png)}, DO{DO::QRRead{}}); }
};

TEST_F(QRCodeTest, roundTripsTextByteForByte)
{
    for (const std::string& message :
        std::vector<std::string>{"https://example.com/?a=1&b=2", "Ma\u00F1ana, \u00A1s\u00ED! \U0001F600\U0001F44D",
            "\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8", std::string(1000, 'q')}) {
        const Bytes png = generated(message);
        const auto image = ImageProcessor::decode(png, ImageProcessor::maximumSide);
        EXPECT_EQ(image.width(), image.height());
        // Versions have 21 + 4k modules of 6 pixels, framed by 24 white pixels.
        EXPECT_EQ((image.width() - 48 - 21 * 6) % 24, 0) << image.width();
        const auto result = read(png);
        EXPECT_EQ(only(result), message);
        EXPECT_EQ(result.summary, "Read 1 QR message. Links were saved as text and never opened.");
    }
}

TEST_F(QRCodeTest, readsEveryCodeOfAnImageOrRefusesOneWithout)
{
    const auto first = ImageProcessor::decode(generated("first"), ImageProcessor::maximumSide);
    const auto second = ImageProcessor::decode(generated("second"), ImageProcessor::maximumSide);
    auto canvas = ImageProcessor::canvas(first.width() + second.width() + 40, 400);
    canvas.fill({255, 255, 255, 255});
    canvas.draw(first, 0, 0);
    canvas.draw(second, first.width() + 40, 150);
    const auto result = read(ImageProcessor::encode(canvas.image(), ImageFormat::png, 1));
    const std::string messages = only(result);
    EXPECT_TRUE(messages == "first\n\nsecond" || messages == "second\n\nfirst") << messages;
    EXPECT_EQ(result.summary, "Read 2 QR messages. Links were saved as text and never opened.");

    auto blank = ImageProcessor::canvas(300, 300);
    blank.fill({255, 255, 255, 255});
    const std::size_t published = entries(m_destination).size();
    EXPECT_QUILLET_ERROR(noRecognizedText, read(ImageProcessor::encode(blank.image(), ImageFormat::png, 1)));
    EXPECT_EQ(entries(m_destination).size(), published);
}

Bytes scan(const std::vector<std::string>& lines)
{
    const auto document = PDFProcessor::read(QuilletTest::PDFTaskFixtures::scannedPage(lines));
    return ImageProcessor::encode(PDFProcessor::render(document, 0, 144, 2000), ImageFormat::png, 1);
}

TEST_F(DocumentTaskTest, recognisesTheLinesOfAnImage)
{
    const auto result
        = run(W::imageOCR, {file("Letter.png", scan({"Hello brave world", "Quillet reads text"}))}, DO{DO::ImageOCR{}});
    EXPECT_EQ(result.outputs.front().filename(), "001-Letter.txt");
    EXPECT_EQ(only(result), "Hello brave world\nQuillet reads text");
    EXPECT_QUILLET_ERROR(noRecognizedText, run(W::imageOCR, {file("Blank.png", scan({}))}, DO{DO::ImageOCR{}}));
}

// Pictures as people have them: dark text on a transparent background, and a screenshot's small text.
struct PictureCase
{
    const char* name;
    int pixelSize;
    bool transparent;
};

class PictureRecognition : public DocumentTaskTest, public testing::WithParamInterface<PictureCase>
{
};

TEST_P(PictureRecognition, readsTheText)
{
    const PictureCase& row = GetParam();
    const std::vector<std::string> lines{
        "Settings and preferences are stored in the config folder", "The quick brown fox jumps over the lazy dog"};
    const auto png = QuilletTest::ImageFixtures::textPNG(lines, row.pixelSize, row.transparent);
    EXPECT_EQ(only(run(W::imageOCR, {file("Picture.png", png)}, DO{DO::ImageOCR{}})), joined(lines));
}

INSTANTIATE_TEST_SUITE_P(Pictures,
    PictureRecognition,
    testing::Values(PictureCase{"TransparentBackground", 28, true},
        PictureCase{"SmallTextOnWhite", 8, false},
        PictureCase{"SmallTextOnTransparent", 8, true}),
    [](const testing::TestParamInfo<PictureCase>& info) { return info.param.name; });

// Each task end to end: a queued request run durably into one published folder.
struct EndToEnd
{
    const char* name;
    WorkflowID task;
    DocumentOptions options;
    std::vector<std::pair<std::string, Bytes (*)()>> inputs;
    std::set<std::string> published;
    const char* summary;
};

void PrintTo(const EndToEnd& row, std::ostream* out)
{
    *out << row.name;
}

class DocumentTaskRun : public QuilletTest::JobFixture, public testing::WithParamInterface<EndToEnd>
{
protected:
    fs::path m_workspace = m_folder.path() / "Workspaces";
};

TEST_P(DocumentTaskRun, publishesOneVerifiedFolder)
{
    const EndToEnd& row = GetParam();
    std::vector<fs::path> inputs;
    for (const auto& [name, bytes] : row.inputs)
        inputs.push_back(file(name, bytes()));
    const auto job = request(row.task, inputs, WorkflowOptions{row.options});
    const DurableExecutor executor(m_workspace,
        WorkflowExecutor(QuilletTest::fixedCapacity(std::int64_t{1} << 40), OutputTransaction::defaultWriteFunction()));
    const auto result = executor.run(job, nullptr, {});
    EXPECT_EQ(result.directory, m_destination / DurableExecutor::folderName(job));
    EXPECT_EQ(result.summary, row.summary);
    std::set<std::string> published;
    for (const auto& output : result.outputs)
        published.insert(output.lexically_relative(result.directory).string());
    EXPECT_EQ(published, row.published);
}

Bytes notes()
{
    return bytesOf("# Notes\n- one \r\n- two\t\n");
}
Bytes changed()
{
    return bytesOf("# Notes\n- one\n- three\n");
}
Bytes letter()
{
    return scan({"Dear reader"});
}
Bytes code()
{
    return DocumentTasks::qrCode("https://example.com");
}

INSTANTIATE_TEST_SUITE_P(DocumentTasks,
    DocumentTaskRun,
    testing::Values(EndToEnd{"imageOCR", W::imageOCR, DO{DO::ImageOCR{}}, {{"letter.png", letter}}, {"001-letter.txt"},
                        "Created 1 verified copy. Originals preserved."},
        EndToEnd{"diff", W::textDiff, DO{DO::Diff{}}, {{"a.txt", notes}, {"b.txt", changed}}, {"Text comparison.txt"},
            "Compared two UTF-8 files: 4 line insertions or removals. Originals preserved."},
        EndToEnd{"cleanupPerFile", W::textCleanup, DO{DO::Cleanup{}}, {{"a.txt", notes}, {"b.md", changed}},
            {"Item 001/001-a.txt", "Item 002/001-b.txt"},
            "2 files succeeded; 0 failed. Originals preserved. Review per-file results in Activity."},
        EndToEnd{"renderPDF", W::renderTextPDF, DO{DO::RenderPDF{}}, {{"notes.md", notes}}, {"001-notes.pdf"},
            "Created 1 verified copy. Originals preserved."},
        EndToEnd{"qrGenerate", W::qrCodes, DO{DO::QRGenerate{"Hola"}}, {}, {"QR code.png"},
            "Created and read back your QR code. No links were opened."},
        EndToEnd{"qrRead", W::qrCodes, DO{DO::QRRead{}}, {{"code.png", code}}, {"QR messages.txt"},
            "Read 1 QR message. Links were saved as text and never opened."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
