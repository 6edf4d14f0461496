#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// PDFs made at test time with qpdf.
namespace QuilletTest::PDFFixtures {

using Bytes = std::vector<std::byte>;

struct Page
{
    Page(double width = 612,
        double height = 792,
        int rotate = 0,
        std::optional<std::array<double, 4>> cropBox = std::nullopt,
        bool marker = false)
        : width(width), height(height), rotate(rotate), cropBox(cropBox), marker(marker)
    { }

    double width;
    double height;
    int rotate;
    std::optional<std::array<double, 4>> cropBox;
    // A black 100-point square in the lower-left corner of the media box.
    bool marker;
};

enum class Encryption {
    none,
    ownerPasswordOnly, // opens without a password
    userPassword,
};

Bytes pdf(const std::vector<Page>& pages, Encryption encryption = Encryption::none);
Bytes letterPages(std::size_t count);

// One page with the form fields below, merged field-widgets unless said otherwise:
//   "name" text "Ada"; "agree" check box; "locked" read-only text; "secret" password text;
//   "colour" choice; "address" text with two widgets whose first shows "Main St";
//   "person.first" text inheriting its type from its parent "person"; "b", "a", "B" texts;
//   a text widget with an empty name; "choice" radio button; "signature" signature field;
//   "frozen.kid" text inheriting read-only from its parent.
Bytes formPDF();

// Written byte by byte, because qpdf's own writer walks the page tree recursively:
// a document of `objects` numbered from 1 in order, the first being the catalog, with a classic
// cross-reference table;
Bytes classicPDF(const std::vector<std::string>& objects);
// a valid one-page document whose page sits `levels` /Pages nodes below the catalog,
Bytes deepPageTree(std::size_t levels);
// and one whose only /Pages node lists the same page `count` times in its /Kids array, kept as below.
enum class Kids {
    inNode, // inline in the /Pages node
    arrayObject, // an array object of its own
    inObjectStream, // inline in the node, which sits in an object stream with the catalog
    arrayInObjectStream, // an array object in the object stream that also holds the node
};
Bytes repeatedPageReference(std::size_t count, Kids kids = Kids::inNode);

// `pages` letter pages that all draw one shared black RGB image of `width` × `height` pixels, its
// data complete (zlib, about a thousand to one, so that 20,000 × 20,000 pixels take 1.2 MB).
Bytes imagePages(std::size_t pages, std::size_t width, std::size_t height);

// One letter page whose forms F0 ... F(levels - 1) each draw the next `draws` times and the last a
// small square: draws^levels squares in a few kilobytes. The page reaches F0 as said below.
enum class Nesting {
    content, // its content draws F0
    annotation, // F0 is an annotation's appearance
    pattern, // its content fills with a tiling pattern that draws F0
    glyph, // its content shows one glyph of a Type 3 font whose procedure draws F0
};
Bytes nestedForms(std::size_t levels, std::size_t draws, Nesting route = Nesting::content);

} // namespace QuilletTest::PDFFixtures
