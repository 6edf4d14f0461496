#include "Support/PDFFixtures.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

namespace QuilletTest::PDFFixtures {

namespace {

// PDF has no infinity; a number too long for a double is how one reaches a reader.
std::string number(double value)
{
    if (std::isinf(value))
        return std::string(value < 0 ? "-1" : "1") + std::string(400, '0') + ".0";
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
    writer.setStaticID(true);
    if (encryption == Encryption::ownerPasswordOnly)
        writer.setR6EncryptionParameters("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    else if (encryption == Encryption::userPassword)
        writer.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    const auto* first = reinterpret_cast<const std::byte*>(buffer->getBuffer());
    return Bytes(first, first + buffer->getSize());
}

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
    const std::string content = page.marker ? "0 0 0 rg 0 0 100 100 re f\n" : "";
    dictionary.replaceKey("/Contents", QPDFObjectHandle::newStream(&document, content));
    QPDFObjectHandle indirect = document.makeIndirectObject(dictionary);
    QPDFPageDocumentHelper(document).addPage(QPDFPageObjectHelper(indirect), false);
    return document.getAllPages().back();
}

// A classic PDF with objects numbered from 1 in order, the first being the catalog.
Bytes rawPDF(const std::vector<std::string>& objects)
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
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + std::to_string(xref) + "\n%%EOF\n";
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

    auto widget = [&](const std::string& extra) {
        QPDFObjectHandle annotation = document.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Widget /Rect " + rectangle(50, y, 250, y + 20) + " " + extra + " >>"));
        annotation.replaceKey("/P", page);
        annotations.appendItem(annotation);
        y -= 30;
        return annotation;
    };
    auto field = [&](const std::string& definition) { fields.appendItem(widget(definition)); };

    field("/FT /Tx /T (name) /V (Ada)");
    field("/FT /Btn /T (agree) /V /Off");
    field("/FT /Tx /T (locked) /Ff 1 /V (fixed)");
    field("/FT /Tx /T (secret) /Ff 8192");
    field("/FT /Ch /T (colour) /Opt [(red) (blue)] /V (red)");
    field("/FT /Tx /T (b)");
    field("/FT /Tx /T (a)");
    field("/FT /Tx /T (B)");
    field("/FT /Tx /T ()");
    field("/FT /Btn /Ff 32768 /T (choice) /V /Off"); // radio button
    field("/FT /Sig /T (signature)");

    // A read-only parent makes its kids read-only.
    QPDFObjectHandle frozen = document.makeIndirectObject(QPDFObjectHandle::parse("<< /FT /Tx /T (frozen) /Ff 1 >>"));
    QPDFObjectHandle frozenKid = widget("/T (kid)");
    frozenKid.replaceKey("/Parent", frozen);
    frozen.replaceKey("/Kids", QPDFObjectHandle::newArray({frozenKid}));
    fields.appendItem(frozen);

    QPDFObjectHandle address
        = document.makeIndirectObject(QPDFObjectHandle::parse("<< /FT /Tx /T (address) /V (Main St) >>"));
    QPDFObjectHandle addressKids = QPDFObjectHandle::newArray();
    for (int i = 0; i < 2; ++i) {
        QPDFObjectHandle kid = widget("");
        kid.replaceKey("/Parent", address);
        addressKids.appendItem(kid);
    }
    address.replaceKey("/Kids", addressKids);
    fields.appendItem(address);

    QPDFObjectHandle person = document.makeIndirectObject(QPDFObjectHandle::parse("<< /FT /Tx /T (person) >>"));
    QPDFObjectHandle first = widget("/T (first)");
    first.replaceKey("/Parent", person);
    person.replaceKey("/Kids", QPDFObjectHandle::newArray({first}));
    fields.appendItem(person);

    page.replaceKey("/Annots", annotations);
    QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
    form.replaceKey("/Fields", fields);
    form.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
    document.getRoot().replaceKey("/AcroForm", document.makeIndirectObject(form));
    return written(document, Encryption::none);
}

Bytes deepPageTree(std::size_t levels)
{
    // Object 1 is the catalog, 2 ... levels + 1 the chain of /Pages nodes, then the page.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    for (std::size_t level = 0; level < levels; ++level) {
        const std::string parent = level == 0 ? "" : " /Parent " + std::to_string(level + 1) + " 0 R";
        objects.push_back("<< /Type /Pages /Count 1 /Kids [" + std::to_string(level + 3) + " 0 R]" + parent + " >>");
    }
    objects.push_back(
        "<< /Type /Page /Parent " + std::to_string(levels + 1) + " 0 R /MediaBox [0 0 612 792] /Resources << >> >>");
    return rawPDF(objects);
}

Bytes repeatedPageReference(std::size_t count, bool indirectKids)
{
    const std::string kids = "[" + repeated("3 0 R ", count) + "]";
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count " + std::to_string(count) + " /Kids " + (indirectKids ? "4 0 R" : kids) + " >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>"};
    if (indirectKids)
        objects.push_back(kids);
    return rawPDF(objects);
}

} // namespace QuilletTest::PDFFixtures
