#include "Support/PDFTaskFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>

#include <cairo.h>
#include <pango/pangocairo.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <vips/vips8>
#include <zlib.h>

#include "Processors/VipsRuntime.h"

namespace QuilletTest::PDFTaskFixtures {

namespace {

// `keepFilters`: streams are written with the filters they were given, not decoded and deflated again.
Bytes written(QPDF& document, bool compact = false, bool keepFilters = false)
{
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.setStaticID(true);
    if (keepFilters) {
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
    }
    if (compact) {
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setCompressStreams(true);
        writer.setRecompressFlate(true);
    }
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    const auto* first = reinterpret_cast<const std::byte*>(buffer->getBuffer());
    return Bytes(first, first + buffer->getSize());
}

// Appends a page whose font is known to content streams as /F1. The returned handle is fetched
// from the document's page list, so keys that callers add, such as /Rotate or /Annots, land on the
// page that gets written.
QPDFObjectHandle addPage(QPDF& document, double width, double height, const std::string& content)
{
    QPDFObjectHandle page = document.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height)
            + "] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
              "/Encoding /WinAnsiEncoding >> >> >> >>"));
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&document, content));
    QPDFPageDocumentHelper(document).addPage(QPDFPageObjectHelper(page), false);
    return document.getAllPages().back();
}

void addTextPages(QPDF& document, const std::vector<TextPage>& pages)
{
    for (const TextPage& page : pages) {
        // The baseline lies 100 points below the top edge: 692 on a page 792 high. The text goes
        // unescaped into a PDF literal string, so it must not contain backslashes or unbalanced
        // parentheses.
        const std::string content = page.text.empty()
            ? std::string()
            : "BT /F1 24 Tf 72 " + std::to_string(page.height - 100) + " Td (" + page.text + ") Tj ET\n";
        QPDFObjectHandle added = addPage(document, page.width, page.height, content);
        // A missing /Rotate already means 0, so upright pages do without the key.
        if (page.rotate != 0)
            added.replaceKey("/Rotate", QPDFObjectHandle::newInteger(page.rotate));
    }
}

// Takes size and format from a black three-band image and gives every pixel the same value in all
// bands. The bands are 8-bit, so the level belongs in 0 to 255.
vips::VImage gray(int width, int height, int level)
{
    Quillet::startVips();
    return vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3))
        .new_from_image(std::vector<double>{double(level), double(level), double(level)})
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Takes over the caller's reference: the bytes are copied first, then the blob is released and
// must not be used again.
Bytes fromBlob(VipsBlob* blob)
{
    std::size_t size = 0;
    const auto* data = static_cast<const std::byte*>(vips_blob_get(blob, &size));
    Bytes bytes(data, data + size);
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

Bytes noisyJPEG(int width, int height)
{
    Quillet::startVips();
    // Each call makes its own one-band noise image, so the three channels differ and give coloured
    // noise, which compresses badly and keeps the JPEG large.
    const auto channel
        = [&] { return vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 40)); };
    vips::VImage noise = vips::VImage::bandjoin({channel(), channel(), channel()})
                             .cast(VIPS_FORMAT_UCHAR)
                             .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return fromBlob(noise.jpegsave_buffer(vips::VImage::option()->set("Q", 95)));
}

std::string asText(const Bytes& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

} // namespace

Bytes textPDF(const std::vector<TextPage>& pages)
{
    QPDF document;
    document.emptyPDF();
    addTextPages(document, pages);
    return written(document);
}

Bytes numberedPages(std::size_t count)
{
    std::vector<TextPage> pages;
    for (std::size_t i = 1; i <= count; ++i)
        pages.push_back(TextPage{"Page " + std::to_string(i)});
    return textPDF(pages);
}

namespace {

// An image XObject of `data` encoded with `filter`, described by `description` (its size, colour space).
QPDFObjectHandle
imageStream(QPDF& document, const std::string& data, const std::string& description, const std::string& filter)
{
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&document);
    image.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image " + description + " >>"));
    image.replaceStreamData(data, QPDFObjectHandle::parse(filter), QPDFObjectHandle::newNull());
    return image;
}

// A letter page filled by `image`.
void addImagePage(QPDF& document, QPDFObjectHandle image)
{
    QPDFObjectHandle page = addPage(document, 612, 792, "q 612 0 0 792 0 0 cm /Im0 Do Q\n");
    page.getKey("/Resources").replaceKey("/XObject", QPDFObjectHandle::parse("<< >>"));
    page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", image);
}

QPDFObjectHandle photoStream(QPDF& document, const std::string& photo, int width, int height)
{
    return imageStream(document, photo,
        "/Width " + std::to_string(width) + " /Height " + std::to_string(height)
            + " /ColorSpace /DeviceRGB /BitsPerComponent 8",
        "/DCTDecode");
}

} // namespace

Bytes photoPDF(std::size_t pages, int photoWidth, int photoHeight)
{
    QPDF document;
    document.emptyPDF();
    const std::string photo = asText(noisyJPEG(photoWidth, photoHeight));
    for (std::size_t i = 0; i < pages; ++i)
        addImagePage(document, photoStream(document, photo, photoWidth, photoHeight));
    return written(document);
}

Bytes sharedPhotoPDF(std::size_t pages, int photoWidth, int photoHeight)
{
    QPDF document;
    document.emptyPDF();
    const QPDFObjectHandle photo
        = photoStream(document, asText(noisyJPEG(photoWidth, photoHeight)), photoWidth, photoHeight);
    for (std::size_t i = 0; i < pages; ++i)
        addImagePage(document, photo);
    return written(document);
}

namespace {

std::string ascii85(const std::string& data)
{
    std::string text;
    for (std::size_t at = 0; at < data.size(); at += 4) {
        const std::size_t count = std::min<std::size_t>(4, data.size() - at);
        std::uint32_t word = 0;
        for (std::size_t i = 0; i < 4; ++i)
            word = word << 8 | (i < count ? static_cast<unsigned char>(data[at + i]) : 0u);
        if (count == 4 && word == 0) {
            text += 'z';
            continue;
        }
        char digits[5];
        for (int i = 4; i >= 0; --i) {
            digits[i] = static_cast<char>('!' + word % 85);
            word /= 85;
        }
        text.append(digits, count + 1);
    }
    return text + "~>";
}

std::string deflated(const std::string& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
        static_cast<uLong>(data.size()), 6);
    out.resize(size);
    return out;
}

} // namespace

std::array<std::array<int, 3>, 4> quadrantColours(StoredImage kind)
{
    if (kind == StoredImage::invertedGray)
        return {{{40, 40, 40}, {200, 200, 200}, {120, 120, 120}, {230, 230, 230}}};
    return {{{200, 40, 40}, {40, 160, 60}, {50, 70, 200}, {220, 210, 80}}};
}

Bytes storedImagePDF(StoredImage kind)
{
    constexpr int width = 1600;
    constexpr int height = 1200;
    const bool isGray = kind == StoredImage::invertedGray;
    const int bands = isGray ? 1 : 3;
    const auto colours = quadrantColours(kind);
    // Noise a stored deflate cannot squeeze, over four flat quadrants whose colours the checks compare.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 18);
    std::string samples;
    samples.reserve(static_cast<std::size_t>(width) * height * bands * 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto& colour = colours[static_cast<std::size_t>((y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1))];
            for (int band = 0; band < bands; ++band) {
                const int level = std::clamp(static_cast<int>(std::lround(colour[band] + noise(random))), 0, 255);
                switch (kind) {
                case StoredImage::sixteenBitRGB:
                    samples += static_cast<char>(level);
                    samples += static_cast<char>(random() & 0xFF);
                    break;
                case StoredImage::ascii85ThenFlate:
                    samples += static_cast<char>(level);
                    break;
                case StoredImage::invertedGray:
                    samples += static_cast<char>(255 - level);
                    break;
                }
            }
        }
    }
    const std::string size = "/Width " + std::to_string(width) + " /Height " + std::to_string(height);
    QPDF document;
    document.emptyPDF();
    QPDFObjectHandle image;
    switch (kind) {
    case StoredImage::sixteenBitRGB:
        image = imageStream(
            document, deflated(samples), size + " /ColorSpace /DeviceRGB /BitsPerComponent 16", "/FlateDecode");
        break;
    case StoredImage::ascii85ThenFlate:
        image = imageStream(document, ascii85(deflated(samples)), size + " /ColorSpace /DeviceRGB /BitsPerComponent 8",
            "[/ASCII85Decode /FlateDecode]");
        break;
    case StoredImage::invertedGray:
        image = imageStream(document, deflated(samples),
            size + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]", "/FlateDecode");
        break;
    }
    addImagePage(document, image);
    return written(document, false, true);
}

Bytes solidJPEG(int width, int height, int level)
{
    return fromBlob(gray(width, height, level).jpegsave_buffer());
}

Bytes solidPNG(int width, int height, int level)
{
    return fromBlob(gray(width, height, level).pngsave_buffer());
}

namespace {

// The scan's pixels as packed RGB, 1224 × 1584.
std::string scanPixels(const std::vector<std::string>& lines)
{
    // A letter page of 612 by 792 points at two pixels per point, or 144 dpi. addScan repeats both
    // numbers in the image dictionary, so they must change together.
    constexpr int width = 1224;
    constexpr int height = 1584;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* context = cairo_create(surface);
    // A new image surface is black, so without this fill the black text could not be seen.
    cairo_set_source_rgb(context, 1, 1, 1);
    cairo_paint(context);
    cairo_set_source_rgb(context, 0, 0, 0);
    PangoLayout* layout = pango_cairo_create_layout(context);
    // The px unit makes the size absolute: 32 pixels at 144 dpi are 16 points.
    PangoFontDescription* font = pango_font_description_from_string("Sans 32px");
    pango_layout_set_font_description(layout, font);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Lines start one inch from the left and top and follow every 64 pixels: 144, 208, 272.
        // Long lines are not wrapped, and a 24th would start at 1616, below the bottom edge at
        // 1584.
        cairo_move_to(context, 144, 144 + 64 * static_cast<double>(i));
        pango_layout_set_text(layout, lines[i].c_str(), -1);
        pango_cairo_show_layout(context, layout);
    }
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(context);
    // Pending drawing must reach the memory before the pixels are read directly.
    cairo_surface_flush(surface);
    std::string rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows may be padded, so the stride, not four times the width, leads from one row to the next.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* pixel = data + y * stride + x * 4; // B, G, R, unused in little-endian order
            rgb += static_cast<char>(pixel[2]);
            rgb += static_cast<char>(pixel[1]);
            rgb += static_cast<char>(pixel[0]);
        }
    }
    cairo_surface_destroy(surface);
    return rgb;
}

void addScan(QPDF& document, const std::vector<std::string>& lines)
{
    QPDFObjectHandle page = addPage(document, 612, 792, "q 612 0 0 792 0 0 cm /Scan Do Q\n");
    // The samples go in without a /Filter, so their length must be exactly 1224 × 1584 × 3 =
    // 5,816,448 bytes to fit the dictionary below.
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&document, scanPixels(lines));
    image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(1224));
    image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(1584));
    image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    page.getKey("/Resources").replaceKey("/XObject", QPDFObjectHandle::parse("<< >>"));
    page.getKey("/Resources").getKey("/XObject").replaceKey("/Scan", image);
}

} // namespace

Bytes scannedPage(const std::vector<std::string>& lines)
{
    QPDF document;
    document.emptyPDF();
    addScan(document, lines);
    return written(document, true);
}

Bytes scanThen(const std::vector<std::string>& lines, const std::vector<TextPage>& after)
{
    QPDF document;
    document.emptyPDF();
    addScan(document, lines);
    addTextPages(document, after);
    return written(document, true);
}

Bytes compactPDF()
{
    QPDF document;
    document.emptyPDF();
    addTextPages(document, {TextPage{"Compact"}});
    const Bytes once = written(document, true);
    QPDF again;
    // qpdf reads from this memory without copying it, so the first output must outlive the second
    // document; declaring it earlier ensures that.
    again.processMemoryFile("compact.pdf", reinterpret_cast<const char*>(once.data()), once.size());
    return written(again, true);
}

Bytes brokenCrossReference(bool truncated)
{
    // Works on the classic table that numberedPages produces. Each match is the space after a
    // ten-digit offset, so "0000000015 00000 n" becomes "0000000001 00000 n"; the length stays the
    // same and nothing else in the file moves.
    std::string text = asText(numberedPages(3));
    // Every "nnnnnnnnnn 00000 n" entry points at offset 1, where no object starts.
    for (std::size_t at = text.find(" 00000 n"); at != std::string::npos; at = text.find(" 00000 n", at + 1))
        text.replace(at - 10, 10, "0000000001");
    // The table and trailer come after the objects, so the cut removes them too.
    if (truncated)
        text.resize(text.size() / 2);
    const auto* first = reinterpret_cast<const std::byte*>(text.data());
    return Bytes(first, first + text.size());
}

namespace {

void addForm(QPDF& document, QPDFObjectHandle fields)
{
    QPDFObjectHandle form = QPDFObjectHandle::parse(
        "<< /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
        "/Encoding /WinAnsiEncoding >> >> >> >>");
    form.replaceKey("/Fields", fields);
    document.getRoot().replaceKey("/AcroForm", document.makeIndirectObject(form));
}

} // namespace

Bytes fillableForm()
{
    QPDF document;
    document.emptyPDF();
    QPDFObjectHandle page = addPage(document, 612, 792, "");
    QPDFObjectHandle annotations = QPDFObjectHandle::newArray();
    QPDFObjectHandle fields = QPDFObjectHandle::newArray();
    double y = 700;
    auto widget = [&](const std::string& extra) {
        QPDFObjectHandle annotation
            = document.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Widget /F 4 /Rect [50 "
                + std::to_string(y) + " 300 " + std::to_string(y + 24) + "] " + extra + " >>"));
        annotation.replaceKey("/P", page);
        annotations.appendItem(annotation);
        y -= 40;
        return annotation;
    };
    fields.appendItem(widget("/FT /Tx /T (name)"));
    fields.appendItem(widget("/FT /Btn /T (agree) /V /Off"));
    fields.appendItem(widget("/FT /Tx /T (locked) /Ff 1"));
    fields.appendItem(widget("/FT /Tx /T (secret) /Ff 8192"));
    fields.appendItem(widget("/FT /Tx /T (code) /MaxLen 4"));
    fields.appendItem(widget("/FT /Tx /T (short) /MaxLen 3"));
    QPDFObjectHandle address = document.makeIndirectObject(QPDFObjectHandle::parse("<< /FT /Tx /T (address) >>"));
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (int i = 0; i < 2; ++i) {
        QPDFObjectHandle kid = widget("");
        kid.replaceKey("/Parent", address);
        kids.appendItem(kid);
        y -= 160;
    }
    address.replaceKey("/Kids", kids);
    fields.appendItem(address);
    page.replaceKey("/Annots", annotations);
    addForm(document, fields);
    return written(document);
}

Bytes sharedFieldForm(bool acrossPages)
{
    QPDF document;
    document.emptyPDF();
    std::vector<QPDFObjectHandle> pages{addPage(document, 612, 792, "")};
    if (acrossPages)
        pages.push_back(addPage(document, 612, 792, ""));
    QPDFObjectHandle field = document.makeIndirectObject(QPDFObjectHandle::parse("<< /FT /Tx /T (Dup) >>"));
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (int i = 0; i < 2; ++i) {
        QPDFObjectHandle page = pages[acrossPages ? static_cast<std::size_t>(i) : 0];
        const int bottom = 600 - 200 * i;
        QPDFObjectHandle widget
            = document.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Widget /F 4 /Rect [50 "
                + std::to_string(bottom) + " 300 " + std::to_string(bottom + 24) + "] >>"));
        widget.replaceKey("/P", page);
        widget.replaceKey("/Parent", field);
        kids.appendItem(widget);
        if (!page.hasKey("/Annots"))
            page.replaceKey("/Annots", QPDFObjectHandle::newArray());
        page.getKey("/Annots").appendItem(widget);
    }
    field.replaceKey("/Kids", kids);
    addForm(document, QPDFObjectHandle::newArray({field}));
    return written(document);
}

} // namespace QuilletTest::PDFTaskFixtures
