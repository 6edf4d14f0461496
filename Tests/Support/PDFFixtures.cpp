#include "Support/PDFFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <zlib.h>

namespace QuilletTest::PDFFixtures {

namespace {

// PDF has no infinity; a number too long for a double is how one reaches a reader.
std::string number(double value)
{
    // The largest double is about 1.8e308, so a 1 followed by 400 zeros overflows when parsed, and
    // the sign is kept.
    if (std::isinf(value))
        return std::string(value < 0 ? "-1" : "1") + std::string(400, '0') + ".0";
    // Writes at most four decimals and no exponent, a notation PDF numbers do not have.
    return QUtil::double_to_string(value, 4);
}

std::string rectangle(double left, double bottom, double right, double top)
{
    return "[" + number(left) + " " + number(bottom) + " " + number(right) + " " + number(top) + "]";
}

Bytes written(QPDF& document, Encryption encryption)
{
    QPDFWriter writer(document);
    writer.setOutputMemory();
    // Without a static ID the file identifier would differ on each run.
    writer.setStaticID(true);
    // Both branches grant all permissions and encrypt the metadata; they differ only in the user
    // password.
    if (encryption == Encryption::ownerPasswordOnly)
        writer.setR6EncryptionParameters("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    else if (encryption == Encryption::userPassword)
        writer.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
    // The buffer exists only after write(), and it goes away with this pointer, so the bytes are
    // copied out.
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    const auto* first = reinterpret_cast<const std::byte*>(buffer->getBuffer());
    return Bytes(first, first + buffer->getSize());
}

// Appends the page and returns the handle found in the document's page list, so that formPDF can
// go on to change the page in place.
QPDFObjectHandle addPage(QPDF& document, const Page& page)
{
    QPDFObjectHandle dictionary = QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox " + rectangle(0, 0, page.width, page.height) + " /Resources << >> >>");
    if (page.rotate != 0)
        dictionary.replaceKey("/Rotate", QPDFObjectHandle::newInteger(page.rotate));
    if (page.cropBox) {
        const auto& box = *page.cropBox;
        dictionary.replaceKey("/CropBox", QPDFObjectHandle::parse(rectangle(box[0], box[1], box[2], box[3])));
    }
    // The marker is a black 100 x 100 square at the origin, the lower left corner before rotation,
    // so it shows which way a page was turned or cropped.
    const std::string content = page.marker ? "0 0 0 rg 0 0 100 100 re f\n" : "";
    dictionary.replaceKey("/Contents", QPDFObjectHandle::newStream(&document, content));
    QPDFObjectHandle indirect = document.makeIndirectObject(dictionary);
    QPDFPageDocumentHelper(document).addPage(QPDFPageObjectHelper(indirect), false);
    return document.getAllPages().back();
}

// A PDF with a cross-reference stream: `compressed` (objects 1, 2, then 4 on) in one object stream,
// `page` as object 3 on its own. The catalog is object 1.
Bytes objectStreamPDF(const std::vector<std::string>& compressed, const std::string& page)
{
    // Number 3 is left free for the page: three compressed objects become 1, 2 and 4.
    std::vector<int> numbers;
    for (std::size_t index = 0; index < compressed.size(); ++index)
        numbers.push_back(index < 2 ? static_cast<int>(index) + 1 : static_cast<int>(index) + 2);
    std::string header;
    std::string body;
    for (std::size_t index = 0; index < compressed.size(); ++index) {
        // The header holds pairs of object number and offset, counted from the start of body. A
        // first object of 33 bytes plus its newline puts the second at 34, so the header reads "1
        // 0 2 34 " and /First is 9.
        header += std::to_string(numbers[index]) + " " + std::to_string(body.size()) + " ";
        body += compressed[index] + "\n";
    }
    // The container follows the last object: with two compressed objects the page is 3, the object
    // stream 4 and the cross-reference stream 5.
    const int streamNumber = static_cast<int>(compressed.size()) + 2;
    const int xrefNumber = streamNumber + 1;

    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets(static_cast<std::size_t>(xrefNumber) + 1, 0);
    offsets[3] = out.size();
    out += "3 0 obj\n" + page + "\nendobj\n";
    offsets[static_cast<std::size_t>(streamNumber)] = out.size();
    const std::string data = header + body;
    out += std::to_string(streamNumber) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(compressed.size())
        + " /First " + std::to_string(header.size()) + " /Length " + std::to_string(data.size()) + " >>\nstream\n"
        + data + "\nendstream\nendobj\n";

    // Rows of type (1 byte), offset or object stream (4 bytes), generation or index (2 bytes).
    std::string rows;
    // The field widths must agree with /W [1 4 2] below, and numbers are stored high byte first.
    // Each row takes 7 bytes, so six objects need 42.
    auto row = [&rows](int type, std::size_t field, int last) {
        rows += static_cast<char>(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            rows += static_cast<char>((field >> shift) & 0xFF);
        rows += static_cast<char>((last >> 8) & 0xFF);
        rows += static_cast<char>(last & 0xFF);
    };
    const std::size_t xrefOffset = out.size();
    offsets[static_cast<std::size_t>(xrefNumber)] = xrefOffset;
    // Without an /Index entry the rows stand for objects 0 to /Size - 1, so each number needs its
    // row, in order. The cross-reference stream lists itself too, which is why its offset is
    // stored before this loop.
    for (int number = 0; number <= xrefNumber; ++number) {
        const auto position = std::find(numbers.begin(), numbers.end(), number);
        // Object 0 heads the free list. A compressed object is found by its container and its
        // index there, not its number: object 4 has index 2.
        if (number == 0)
            row(0, 0, 65535);
        else if (position != numbers.end())
            row(2, static_cast<std::size_t>(streamNumber), static_cast<int>(position - numbers.begin()));
        else
            row(1, offsets[static_cast<std::size_t>(number)], 0);
    }
    out += std::to_string(xrefNumber) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xrefNumber + 1)
        + " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows
        + "\nendstream\nendobj\nstartxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
    const auto* first = reinterpret_cast<const std::byte*>(out.data());
    return Bytes(first, first + out.size());
}

std::string repeated(std::string_view piece, std::size_t count)
{
    std::string result;
    result.reserve(piece.size() * count);
    for (std::size_t index = 0; index < count; ++index)
        result += piece;
    return result;
}

// Raw deflate data of `count` zero bytes ending in a full flush, so that pieces can be joined.
std::string deflatedZeros(std::size_t count)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string input(count, '\0');
    std::string output(deflateBound(&stream, count) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(count);
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    deflate(&stream, Z_FULL_FLUSH);
    output.resize(output.size() - stream.avail_out);
    deflateEnd(&stream);
    return output;
}

// zlib data of `count` zero bytes without compressing them all: after a full flush a piece of
// deflate data stands alone, so one compressed mebibyte is repeated.
std::string zlibZeros(std::uint64_t count)
{
    constexpr std::size_t piece = 1 << 20;
    const std::string whole = deflatedZeros(piece);
    std::string out = "\x78\x01";
    out.reserve(static_cast<std::size_t>(count / piece) * whole.size() + 4096);
    for (std::uint64_t done = 0; done + piece <= count; done += piece)
        out += whole;
    if (count % piece != 0)
        out += deflatedZeros(static_cast<std::size_t>(count % piece));
    out += std::string("\x03\x00", 2); // an empty final block
    // Adler-32 of zeros: the first sum stays 1, the second grows by 1 a byte.
    const std::uint32_t adler = static_cast<std::uint32_t>((count % 65521) << 16) | 1u;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((adler >> shift) & 0xFF);
    return out;
}

std::string streamObject(const std::string& dictionary, const std::string& data)
{
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

} // namespace

Bytes pdf(const std::vector<Page>& pages, Encryption encryption)
{
    QPDF document;
    document.emptyPDF();
    for (const Page& page : pages)
        addPage(document, page);
    return written(document, encryption);
}

Bytes letterPages(std::size_t count)
{
    // Each page is a default Page, so its size and other settings come from the member defaults.
    return pdf(std::vector<Page>(count));
}

Bytes formPDF()
{
    QPDF document;
    document.emptyPDF();
    QPDFObjectHandle page = addPage(document, Page{});
    QPDFObjectHandle annotations = QPDFObjectHandle::newArray();
    QPDFObjectHandle fields = QPDFObjectHandle::newArray();
    double y = 700;

    // Adds a widget to the page's annotations and moves y down for the next one. It does not list
    // it in the form's fields, since kids must be reached through their parent. The fifteenth and
    // last widget sits at 280.
    auto widget = [&](const std::string& extra) {
        QPDFObjectHandle annotation = document.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Widget /Rect " + rectangle(50, y, 250, y + 20) + " " + extra + " >>"));
        annotation.replaceKey("/P", page);
        annotations.appendItem(annotation);
        y -= 30;
        return annotation;
    };
    // Field and widget share one dictionary here, which PDF allows when a field has a single
    // widget.
    auto field = [&](const std::string& definition) { fields.appendItem(widget(definition)); };

    field("/FT /Tx /T (name) /V (Ada)");
    field("/FT /Btn /T (agree) /V /Off");
    field("/FT /Tx /T (locked) /Ff 1 /V (fixed)");
    // Flag 8192 is bit 14 of /Ff, which marks a password field.
    field("/FT /Tx /T (secret) /Ff 8192");
    field("/FT /Ch /T (colour) /Opt [(red) (blue)] /V (red)");
    // These names are out of order, and two differ only in letter case, so sorting or case folding
    // by a reader shows.
    field("/FT /Tx /T (b)");
    field("/FT /Tx /T (a)");
    field("/FT /Tx /T (B)");
    field("/FT /Tx /T ()");
    field("/FT /Btn /Ff 32768 /T (choice) /V /Off"); // radio button
    field("/FT /Sig /T (signature)");

    // A read-only parent makes its kids read-only.
    QPDFObjectHandle frozen = document.makeIndirectObject(QPDFObjectHandle::parse("<< /FT /Tx /T (frozen) /Ff 1 >>"));
    // The kid has a name of its own, so its full name is frozen.kid; its type and read-only flag
    // come from the parent.
    QPDFObjectHandle frozenKid = widget("/T (kid)");
    frozenKid.replaceKey("/Parent", frozen);
    frozen.replaceKey("/Kids", QPDFObjectHandle::newArray({frozenKid}));
    fields.appendItem(frozen);

    QPDFObjectHandle address
        = document.makeIndirectObject(QPDFObjectHandle::parse("<< /FT /Tx /T (address) /V (Main St) >>"));
    QPDFObjectHandle addressKids = QPDFObjectHandle::newArray();
    // These kids have no /T, so they are two widgets of the single field address and show the same
    // value.
    for (int i = 0; i < 2; ++i) {
        QPDFObjectHandle kid = widget("");
        kid.replaceKey("/Parent", address);
        addressKids.appendItem(kid);
    }
    address.replaceKey("/Kids", addressKids);
    fields.appendItem(address);

    // The parent only groups; the field to fill is person.first, which takes its type from here.
    QPDFObjectHandle person = document.makeIndirectObject(QPDFObjectHandle::parse("<< /FT /Tx /T (person) >>"));
    QPDFObjectHandle first = widget("/T (first)");
    first.replaceKey("/Parent", person);
    person.replaceKey("/Kids", QPDFObjectHandle::newArray({first}));
    fields.appendItem(person);

    page.replaceKey("/Annots", annotations);
    QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
    form.replaceKey("/Fields", fields);
    // No widget has an appearance stream, so viewers are asked to make them.
    form.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
    document.getRoot().replaceKey("/AcroForm", document.makeIndirectObject(form));
    return written(document, Encryption::none);
}

// The object at index 0 becomes number 1 and must be the catalog, because the trailer names 1 0 R
// as the root. References inside the texts have to use these index + 1 numbers.
Bytes classicPDF(const std::vector<std::string>& objects)
{
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        offsets.push_back(out.size());
        out += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[32];
        // Entries must be exactly 20 bytes, the space before the newline included, since readers
        // find them by multiplication. The first object follows the 9-byte header line, giving
        // 0000000009.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + std::to_string(xref) + "\n%%EOF\n";
    const auto* first = reinterpret_cast<const std::byte*>(out.data());
    return Bytes(first, first + out.size());
}

Bytes deepPageTree(std::size_t levels)
{
    // Object 1 is the catalog, 2 ... levels + 1 the chain of /Pages nodes, then the page.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    // With two levels, object 2 points to 3, object 3 to 4, and object 4 is the page with parent
    // 3. The root node has no /Parent. At least one level is needed, or object 2 would be the page
    // itself.
    for (std::size_t level = 0; level < levels; ++level) {
        const std::string parent = level == 0 ? "" : " /Parent " + std::to_string(level + 1) + " 0 R";
        objects.push_back("<< /Type /Pages /Count 1 /Kids [" + std::to_string(level + 3) + " 0 R]" + parent + " >>");
    }
    objects.push_back(
        "<< /Type /Page /Parent " + std::to_string(levels + 1) + " 0 R /MediaBox [0 0 612 792] /Resources << >> >>");
    return classicPDF(objects);
}

Bytes repeatedPageReference(std::size_t count, Kids kids)
{
    // The same page object is listed count times, so three gives "[3 0 R 3 0 R 3 0 R ]" and the
    // file grows by only six bytes a page.
    const std::string array = "[" + repeated("3 0 R ", count) + "]";
    const bool separate = kids == Kids::arrayObject || kids == Kids::arrayInObjectStream;
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    const std::string node
        = "<< /Type /Pages /Count " + std::to_string(count) + " /Kids " + (separate ? "4 0 R" : array) + " >>";
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>";
    if (kids == Kids::inNode || kids == Kids::arrayObject) {
        std::vector<std::string> objects{catalog, node, page};
        if (separate)
            objects.push_back(array);
        return classicPDF(objects);
    }
    // The third compressed object gets number 4 and the page stays 3, so the references written
    // above hold in this layout as well as in the classic one.
    return objectStreamPDF(
        separate ? std::vector<std::string>{catalog, node, array} : std::vector{catalog, node}, page);
}

Bytes imagePages(std::size_t pages, std::size_t width, std::size_t height)
{
    // 1 catalog, 2 page tree, 3 image, then each page and its content.
    std::string kids;
    for (std::size_t page = 0; page < pages; ++page)
        kids += std::to_string(4 + 2 * page) + " 0 R ";
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>",
        streamObject("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height "
                + std::to_string(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
            zlibZeros(static_cast<std::uint64_t>(width) * height * 3))};
    for (std::size_t page = 0; page < pages; ++page) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 3 0 R "
                          ">> >> /Contents "
            + std::to_string(5 + 2 * page) + " 0 R >>");
        objects.push_back(streamObject("", "q 612 0 0 792 0 0 cm /Im0 Do Q\n"));
    }
    return classicPDF(objects);
}

Bytes nestedForms(std::size_t levels, std::size_t draws, Nesting route)
{
    // 1 catalog, 2 page tree, 3 page, 4 its content, 5 the carrier (annotation, pattern or glyph
    // procedure), 6 the Type 3 font, then the forms from F0.
    const auto form = [](std::size_t level) { return std::to_string(7 + level) + " 0 R"; };
    const std::string reachF0 = "/Resources << /XObject << /F0 " + form(0) + " >> >>";
    std::string pageExtra;
    std::string content;
    std::string carrier = "null";
    std::string font = "null";
    switch (route) {
    case Nesting::content:
        pageExtra = reachF0;
        content = "/F0 Do\n";
        break;
    case Nesting::annotation:
        pageExtra = "/Resources << >> /Annots [5 0 R]";
        carrier = "<< /Type /Annot /Subtype /Square /Rect [0 0 612 792] /AP << /N " + form(0) + " >> >>";
        break;
    case Nesting::pattern:
        pageExtra = "/Resources << /Pattern << /P0 5 0 R >> >>";
        content = "/Pattern cs /P0 scn 0 0 612 792 re f\n";
        carrier = streamObject(
            "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 612 792] /XStep 612 /YStep 792 " + reachF0,
            "/F0 Do\n");
        break;
    case Nesting::glyph:
        pageExtra = "/Resources << /Font << /T0 6 0 R >> >>";
        content = "BT /T0 12 Tf 100 100 Td (a) Tj ET\n";
        carrier = streamObject("", "1000 0 d0 /F0 Do\n");
        font = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
               "/CharProcs << /a 5 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 "
               "/LastChar 97 /Widths [1000] "
            + reachF0 + " >>";
        break;
    }
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + pageExtra + " >>",
        streamObject("", content), carrier, font};
    for (std::size_t level = 0; level < levels; ++level) {
        const bool isLast = level + 1 == levels;
        const std::string next = "/F" + std::to_string(level + 1);
        const std::string resources
            = isLast ? "/Resources << >>" : "/Resources << /XObject << " + next + " " + form(level + 1) + " >> >>";
        objects.push_back(streamObject("/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + resources,
            isLast ? "0 0 10 10 re f\n" : repeated(next + " Do ", draws)));
    }
    return classicPDF(objects);
}

} // namespace QuilletTest::PDFFixtures
