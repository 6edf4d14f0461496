#include "Catalog/CountedSentences.h"
#include "Catalog/Localization.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

// Every counted summary and progress sentence with the counts 0, 1 and 2 in each place: the singular
// for a count of 1, the plural for the others, and a Spanish text for every form.
namespace {

using namespace Quillet;
namespace Sentences = CountedSentences;

using Sentence = std::function<std::string(std::int64_t, std::int64_t)>;

struct CountedCase
{
    const char* name;
    Sentence sentence;
    // Which of the two counts the sentence holds, and which of them are followed by a noun.
    std::array<bool, 2> counts;
    std::array<bool, 2> nouns;
    // Both counts 1 (a count the sentence does not hold stays 2).
    std::string english;
    std::string spanish;

    friend void PrintTo(const CountedCase& row, std::ostream* out) { *out << row.name; }
};

class CountedSentence : public testing::TestWithParam<CountedCase>
{
};

std::string replacing(std::string text, std::string_view from, std::string_view to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_P(CountedSentence, saysOneInTheSingularAndHasSpanishForEveryForm)
{
    const auto& row = GetParam();
    const std::int64_t other = 2;
    EXPECT_EQ(row.sentence(row.counts[0] ? 1 : other, row.counts[1] ? 1 : other), row.english);
    EXPECT_EQ(L10n::text(row.english, L10n::spanish), row.spanish);

    for (std::size_t place = 0; place < 2; ++place) {
        if (!row.counts[place])
            continue;
        for (std::int64_t fixed : {0, 1, 2}) {
            auto at = [&](std::int64_t count) {
                return place == 0 ? row.sentence(count, fixed) : row.sentence(fixed, count);
            };
            // 7 stands for any count: the sentence's plural form, where no other 7 appears.
            const std::string plural = at(7);
            for (std::int64_t count : {0, 1, 2}) {
                const std::string english = at(count);
                SCOPED_TRACE(english);
                const std::string asPlural = replacing(plural, "7", std::to_string(count));
                if (count == 1 && row.nouns[place])
                    EXPECT_NE(english, asPlural);
                else
                    EXPECT_EQ(english, asPlural);
                EXPECT_NE(L10n::text(english, L10n::spanish), english);
            }
        }
    }
}

std::string sizes(std::int64_t copies)
{
    return Sentences::verifiedImageCopies(copies, "5 KB", "3 KB");
}

const std::array<bool, 2> first = {true, false};
const std::array<bool, 2> both = {true, true};

// Progress sentences: the noun follows the total, the second count.
const std::array<bool, 2> total = {false, true};

INSTANTIATE_TEST_SUITE_P(Sentences,
    CountedSentence,
    testing::Values(CountedCase{"resizeProgress", Sentences::resizeProgress, both, total, "Resized 1 of 1 image",
                        "Redimensionada 1 de 1 imagen"},
        CountedCase{"resizedCopies", [](auto a, auto) { return Sentences::resizedCopies(a); }, first, first,
            "Created 1 resized PNG copy. Originals preserved.",
            "Se ha creado 1 copia PNG redimensionada. Los originales se conservan."},
        CountedCase{
            "combineProgress", Sentences::combineProgress, both, total, "Combined 1 of 1 PDF", "Combinado 1 de 1 PDF"},
        CountedCase{"combinedPDFs", Sentences::combinedPDFs, both, both,
            "Combined 1 PDF into 1 page. Originals preserved.",
            "Se ha combinado 1 PDF en 1 página. Los originales se conservan."},
        CountedCase{"checksumProgress", Sentences::checksumProgress, both, total, "Checked 1 of 1 file",
            "Comprobado 1 de 1 archivo"},
        CountedCase{"fingerprints", [](auto a, auto) { return Sentences::fingerprints(a); }, first, first,
            "Created SHA-256 fingerprints for 1 file. Originals preserved.",
            "Se ha creado la huella SHA-256 de 1 archivo. Los originales se conservan."},
        CountedCase{"completedSteps", [](auto a, auto) { return Sentences::completedSteps(a); }, first, first,
            "Completed 1 recipe step. Intermediate files were removed; originals preserved.",
            "Se ha completado 1 paso de la receta. Se han eliminado los archivos intermedios; los originales se "
            "conservan."},
        CountedCase{"perFileOutcome", Sentences::perFileOutcome, both, first,
            "1 file succeeded; 1 failed. Originals preserved. Review per-file results in Activity.",
            "Archivos correctos: 1; con errores: 1. Los originales se conservan. Revisa los resultados de cada "
            "archivo en Actividad."},
        CountedCase{"imageProgress", Sentences::imageProgress, both, total, "Processed 1 of 1 image",
            "Procesada 1 de 1 imagen"},
        CountedCase{"verifiedImageCopies", [](auto a, auto) { return sizes(a); }, first, first,
            "Created 1 verified copy. 5 KB input \u2192 3 KB output. Originals preserved.",
            "Se ha creado 1 copia verificada. 5 KB de entrada \u2192 3 KB de salida. Los originales se conservan."},
        CountedCase{"placedThumbnails", [](auto a, auto) { return Sentences::placedThumbnails(a); }, first, first,
            "Placed 1 thumbnail", "Colocada 1 miniatura"},
        CountedCase{"contactSheet", [](auto a, auto) { return Sentences::contactSheet(a); }, first, first,
            "Created a contact sheet for 1 image. Originals preserved.",
            "Se ha creado una hoja de contactos de 1 imagen. Los originales se conservan."},
        CountedCase{"savedPDFPages", [](auto a, auto) { return Sentences::savedPDFPages(a); }, first, first,
            "Saved 1 verified PDF page. Originals preserved.",
            "Se ha guardado 1 página PDF verificada. Los originales se conservan."},
        CountedCase{"savedPageGroups", [](auto a, auto) { return Sentences::savedPageGroups(a); }, first, first,
            "Saved 1 page group", "Guardado 1 grupo de páginas"},
        CountedCase{"splitPages", Sentences::splitPages, both, both, "Split 1 page into 1 PDF. Originals preserved.",
            "Se ha dividido 1 página en 1 PDF. Los originales se conservan."},
        CountedCase{"exportedPages", [](auto a, auto) { return Sentences::exportedPages(a, 150); }, first, first,
            "Exported 1 page as PNG at 150 dpi (10,000-pixel edge limit). Originals preserved.",
            "Se ha exportado 1 página como PNG a 150 ppp (límite de 10.000 píxeles por lado). Los originales se "
            "conservan."},
        CountedCase{"reducedBytes", Sentences::reducedBytes, both, both,
            "Reduced 1 byte to 1 byte. Images may have lower quality. Originals preserved.",
            "Se ha reducido 1 byte a 1 byte. Las imágenes pueden tener menos calidad. Los originales se conservan."},
        CountedCase{"unchangedCopy", [](auto a, auto) { return Sentences::unchangedCopy(a); }, first, first,
            "No smaller result was available. Saved an unchanged copy (1 byte).",
            "No se ha podido obtener un resultado más pequeño. Se ha guardado una copia sin cambios (1 byte)."},
        CountedCase{"extractedText", [](auto a, auto) { return Sentences::extractedText(a); }, first, first,
            "Extracted existing text from 1 page. Scanned pages may be empty; use OCR for those.",
            "Se ha extraído el texto existente de 1 página. Las páginas escaneadas pueden quedar vacías; usa OCR "
            "para ellas."},
        CountedCase{"protectedPages", [](auto a, auto) { return Sentences::protectedPages(a); }, first, first,
            "Protected 1 page with an opening password. Quillet does not retain the password.",
            "Se ha protegido 1 página con una contraseña de apertura. Quillet no guarda la contraseña."},
        CountedCase{"filledFields", [](auto a, auto) { return Sentences::filledFields(a); }, first, first,
            "Filled 1 text field. Review the saved form before sharing.",
            "Se ha rellenado 1 campo de texto. Revisa el formulario guardado antes de compartirlo."},
        CountedCase{"recognizedLines", Sentences::recognizedLines, both, both,
            "Recognized 1 text line; retained 1 page with existing text. Review OCR for mistakes.",
            "Se ha reconocido 1 línea de texto; se ha conservado 1 página que ya tenía texto. Revisa el OCR por si "
            "hay errores."},
        CountedCase{"imagesPDF", [](auto a, auto) { return Sentences::imagesPDF(a); }, first, first,
            "Created an A4 PDF with 1 image. Originals preserved.",
            "Se ha creado un PDF A4 con 1 imagen. Los originales se conservan."},
        CountedCase{
            "copyProgress", Sentences::copyProgress, both, total, "Copied 1 of 1 file", "Copiado 1 de 1 archivo"},
        CountedCase{"savedCopies", [](auto a, auto) { return Sentences::savedCopies(a); }, first, first,
            "Saved 1 copy with a name map. Originals remain in their original folders.",
            "Se ha guardado 1 copia con un mapa de nombres. Los originales siguen en sus carpetas."},
        CountedCase{"packedFiles", [](auto a, auto) { return Sentences::packedFiles(a); }, first, first,
            "Packed 1 file into a verified ZIP archive. Originals preserved.",
            "Se ha empaquetado 1 archivo en un archivo ZIP verificado. Los originales se conservan."},
        CountedCase{"extractedFiles", [](auto a, auto) { return Sentences::extractedFiles(a, true); }, first, first,
            "Extracted 1 file. Links and unsafe paths were rejected; files remain quarantined.",
            "Se ha extraído 1 archivo. Se han rechazado los enlaces y las rutas no seguras; los archivos siguen en "
            "cuarentena."},
        CountedCase{"extractedFilesUnmarked", [](auto a, auto) { return Sentences::extractedFiles(a, false); }, first,
            first, "Extracted 1 file. Links and unsafe paths were rejected.",
            "Se ha extraído 1 archivo. Se han rechazado los enlaces y las rutas no seguras."},
        CountedCase{"duplicateProgress", [](auto a, auto) { return Sentences::duplicateProgress(a); }, first, first,
            "Compared 1 file", "Comparado 1 archivo"},
        CountedCase{"duplicateGroups", [](auto a, auto) { return Sentences::duplicateGroups(a); }, first, first,
            "Found 1 group of identical files. Nothing was deleted. Numbers match the selected order.",
            "Se ha encontrado 1 grupo de archivos idénticos. No se ha borrado nada. Los números siguen el orden de "
            "selección."},
        CountedCase{"measuredFiles", [](auto a, auto) { return Sentences::measuredFiles(a, "12 KB"); }, first, first,
            "Measured 1 visible file: 12 KB. No files changed.",
            "Se ha medido 1 archivo visible: 12 KB. No se ha modificado ningún archivo."},
        CountedCase{"checkedManifest", Sentences::checkedManifest, both, {false, false},
            "1 matched; 1 missing, changed or extra. Open the report for details.",
            "Coinciden: 1; faltan, han cambiado o sobran: 1. Abre el informe para ver los detalles."},
        CountedCase{"inspectedFiles", [](auto a, auto) { return Sentences::inspectedFiles(a); }, first, first,
            "Inspected 1 file. Signature checks flag common misleading extensions; unknown formats are not certified "
            "safe.",
            "Se ha inspeccionado 1 archivo. La comprobación de firmas señala las extensiones engañosas habituales; "
            "los formatos desconocidos no se certifican como seguros."},
        CountedCase{"processedRecordings", [](auto a, auto) { return Sentences::processedRecordings(a); }, first, first,
            "Processed 1 recording and checked the exported media. Originals preserved.",
            "Se ha procesado 1 grabación y se ha comprobado el contenido exportado. Los originales se conservan."},
        CountedCase{"documentProgress", Sentences::documentProgress, both, total, "Processed 1 of 1 file",
            "Procesado 1 de 1 archivo"},
        CountedCase{"verifiedCopies", [](auto a, auto) { return Sentences::verifiedCopies(a); }, first, first,
            "Created 1 verified copy. Originals preserved.",
            "Se ha creado 1 copia verificada. Los originales se conservan."},
        CountedCase{"comparedLines", [](auto a, auto) { return Sentences::comparedLines(a); }, first, first,
            "Compared two UTF-8 files: 1 line insertion or removal. Originals preserved.",
            "Se han comparado dos archivos UTF-8: 1 inserción o eliminación de línea. Los originales se conservan."},
        CountedCase{"readQRMessages", [](auto a, auto) { return Sentences::readQRMessages(a); }, first, first,
            "Read 1 QR message. Links were saved as text and never opened.",
            "Se ha leído 1 mensaje QR. Los enlaces se han guardado como texto y nunca se han abierto."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
