#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// PDFs for the page tasks, made at test time with qpdf and libvips.
namespace QuilletTest::PDFTaskFixtures {

using Bytes = std::vector<std::byte>;

struct TextPage
{
    std::string text; // drawn in Helvetica near the top; no text layer when empty
    int rotate = 0;
    double width = 612;
    double height = 792;
};

Bytes textPDF(const std::vector<TextPage>& pages);
// Pages whose text is "Page 1", "Page 2", ...
Bytes numberedPages(std::size_t count);
// Image-only pages, each filled by a noisy RGB JPEG photo of the given size (a scan or camera picture).
Bytes photoPDF(std::size_t pages, int photoWidth, int photoHeight);
// The same, every page showing one shared photo.
Bytes sharedPhotoPDF(std::size_t pages, int photoWidth, int photoHeight);

// How a scan's pixels are stored.
enum class StoredImage {
    sixteenBitRGB, // 16 bits per sample, deflated
    ascii85ThenFlate, // 8-bit RGB behind [/ASCII85Decode /FlateDecode]
    invertedGray, // 8-bit gray stored inverted, with /Decode [1 0] turning it back
};
// One letter page filled by a noisy 1600 × 1200 image of four flat quadrants (top left, top right,
// bottom left, bottom right) in `quadrantColours(kind)` as shown, stored as `kind`.
Bytes storedImagePDF(StoredImage kind);
std::array<std::array<int, 3>, 4> quadrantColours(StoredImage kind);
// Already written as compactly as the compress task writes: a rewrite is not smaller.
Bytes compactPDF();
// The numbered pages with every cross-reference offset wrong; `truncated` also cuts the last page objects.
Bytes brokenCrossReference(bool truncated);

// An image-only letter page, as a scanner at 144 dpi makes it: each line drawn in black Sans, 16
// points, on white, one below the other; no lines gives a blank scan.
Bytes scannedPage(const std::vector<std::string>& lines);
// The scanned page followed by `after`.
Bytes scanThen(const std::vector<std::string>& lines, const std::vector<TextPage>& after);

// Images of one gray level, for placement checks.
Bytes solidJPEG(int width, int height, int gray);
Bytes solidPNG(int width, int height, int gray);

// One page with a form whose fields have a default appearance in Helvetica:
//   "name" text; "agree" check box; "locked" read-only text; "secret" password text;
//   "code" text of at most 4 characters; "short" text of at most 3; "address" text with two widgets,
//   the second 200 points below the first.
Bytes fillableForm();
// A form whose one text field "Dup" has two widgets as its /Kids (the field itself is no widget): both
// on one letter page, 200 points apart, or the first on page 1 and the second on page 2.
Bytes sharedFieldForm(bool acrossPages);

} // namespace QuilletTest::PDFTaskFixtures
