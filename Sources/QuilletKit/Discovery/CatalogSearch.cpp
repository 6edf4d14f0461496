#include "Discovery/CatalogSearchIndex.h"

#include "Core/UnicodeText.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace Quillet::CatalogSearch {

namespace {

// Compared with words that are already normalised, so entries are lower case and unaccented, and
// "don't" is listed as "don" and "t". Dropping "keep" and "overwrite" here does not hide them from
// the phrase tests in ranking, which read the text before this step.
constexpr std::string_view stopText
    = "a an the my me i to of for please can you in on and with without do not don t want need make these this some "
      "all into from as is it so that keep original originals unchanged overwrite no un una el la los las de mis mi "
      "por favor para quiero necesito hacer sin con que en unos unas y del al como se sus los originales conservar "
      "mantener intactos archivos files";

// Every word of a row maps to the row's first word; a later row wins over an earlier one.
constexpr std::array<std::string_view, 42> synonymRows = {
    "image images photo photos picture pictures photograph photographs fotografía fotografias imagen imagenes foto "
    "fotos fotografias",
    "pdf pdfs documento documentos",
    "video videos pelicula peliculas movie movies recording recordings grabacion grabaciones",
    "audio sonido sound musica music",
    "merge combine join concatenate unir juntar combinar fusionar together",
    "resize redimensionar dimensions dimension resolution resolucion pixels pixeles",
    "compress compression comprimimir comprimir compresion storage smaller peso reducir reduce",
    "extract extraction copy copiar save guardar extraer sacar export exportar",
    "remove strip delete borrar quitar eliminar",
    "rotate rotation rotar girar giro sideways",
    "reorder arrange ordenar reorganizar order orden",
    "page pages pagina paginas",
    "text words texto textos letras",
    "watermark marca agua",
    "password contrasena proteger protect encrypt cifrar",
    "fill rellenar completar form forms formulario formularios",
    "convert conversion convertir format formato",
    "crop cropping edges edge borders bordes middle crop recortar recorte margenes margins",
    "metadata metadatos exif gps",
    "inspect information informacion detalles details",
    "rename renombrar nombres names name nombre",
    "organize organizar ordenar carpetas folders",
    "duplicates duplicados iguales identical",
    "checksum checksums sha256 hash huella huellas fingerprint fingerprints",
    "verify verificar comprobar check comparar",
    "size sizes tamano tamanos espacio space disk disco",
    "ocr searchable buscar busqueda escaneado escaneados escaneadas scan scanned",
    "diff difference differences cambios diferencias compare comparar",
    "cleanup tidy limpiar limpieza normalizar",
    "qr codigo codigos",
    "trim segment beginning end seconds segundo segundos cortar cut clip part parte fragment fragmento",
    "loudness volumen volume gain ganancia louder quieter",
    "zip archive comprimido",
    "frames frame moments momento momentos fotograma fotogramas",
    "contact contactos sheet hoja",
    "number numbers numbering numerar numeros numeracion",
    "split dividir separar",
    "flip mirror reflejar espejo",
    "silent silence mute silenciar mudo silencio",
    "read leer lectura",
    "generate crear generar create",
    "render markdown md",
};

// Extra words that make a task findable beyond its title and keywords. They pass through the same
// normalising and synonym mapping as the title, so a synonym already listed in a row above adds no
// new term.
constexpr std::array<std::pair<WorkflowID, std::string_view>, 48> aliasTable = {{
    {WorkflowID::mergePDF, "join pdf combine documents unir pdf juntar documentos"},
    {WorkflowID::resizeImages, "resize image dimensions pixels photo email redimensionar fotos"},
    {WorkflowID::checksum, "create checksum fingerprint sha256 generar huellas"},
    {WorkflowID::splitPDF, "split pdf separate documents dividir pdf"},
    {WorkflowID::extractPDFPages, "extract selected pdf pages extraer paginas"},
    {WorkflowID::removePDFPages, "remove delete pdf pages quitar paginas"},
    {WorkflowID::rotatePDFPages, "rotate sideways pdf pages girar paginas"},
    {WorkflowID::reorderPDFPages, "reorder pdf page order reorganizar paginas"},
    {WorkflowID::imagesToPDF, "image photo into pdf imagenes fotos a pdf"},
    {WorkflowID::pdfToImages, "pdf pages into image png jpeg pdf a imagenes"},
    {WorkflowID::compressPDF, "compress pdf reduce storage email optimizar pdf comprimir"},
    {WorkflowID::cropPDF, "crop pdf margins recortar margenes pdf"},
    {WorkflowID::numberPDF, "number pdf pages numerar paginas"},
    {WorkflowID::watermarkPDF, "watermark pdf stamp draft marca agua pdf"},
    {WorkflowID::extractPDFText, "extract selectable text pdf copiar texto pdf"},
    {WorkflowID::ocrPDF, "ocr scanned searchable pdf escaneado buscar texto"},
    {WorkflowID::protectPDF, "encrypt password pdf proteger contrasena"},
    {WorkflowID::fillPDFForms, "fill editable pdf form rellenar formulario"},
    {WorkflowID::convertImages, "convert image format png jpeg heic tiff convertir fotos formato"},
    {WorkflowID::compressImages, "compress photo jpeg storage smaller email comprimir fotos peso"},
    {WorkflowID::cropImages, "crop image edges recortar fotos"},
    {WorkflowID::transformImages, "rotate flip mirror image girar reflejar fotos"},
    {WorkflowID::inspectImages, "inspect image metadata exif camera location leer metadatos fotos"},
    {WorkflowID::stripImageMetadata, "remove image metadata exif gps location privacy quitar metadatos fotos"},
    {WorkflowID::watermarkImages, "watermark image visible text marca agua fotos"},
    {WorkflowID::contactSheet, "contact sheet photo thumbnails printable hoja contactos miniaturas"},
    {WorkflowID::transcodeVideo, "compress video transcode mp4 sharing comprimir video"},
    {WorkflowID::resizeVideo, "resize video resolution redimensionar video resolucion"},
    {WorkflowID::trimMedia, "trim cut video audio start end seconds recortar grabacion tiempo"},
    {WorkflowID::removeAudio, "remove audio video silent mute silenciar video quitar sonido"},
    {WorkflowID::extractAudio, "extract audio video soundtrack extraer sonido video"},
    {WorkflowID::convertAudio, "convert audio wav m4a mp3 convertir musica formato"},
    {WorkflowID::exportFrames, "extract video frames image png fotogramas video imagenes"},
    {WorkflowID::mergeAudio, "merge join audio recordings unir audios grabaciones"},
    {WorkflowID::adjustLoudness, "audio loudness volume gain louder quieter aumentar bajar volumen audio"},
    {WorkflowID::renameFiles, "batch rename prefix suffix sequence filenames renombrar nombres prefijo secuencia"},
    {WorkflowID::organizeFiles, "organize folders type month downloads invoice organizar carpetas descargas facturas"},
    {WorkflowID::createZIP, "create pack zip archive crear zip empaquetar"},
    {WorkflowID::extractZIP, "extract unpack unzip archive zip extraer descomprimir zip"},
    {WorkflowID::findDuplicates, "find duplicates identical same content encontrar duplicados iguales"},
    {WorkflowID::folderSizes, "folder size disk space largest analyze analizar tamano carpetas espacio disco"},
    {WorkflowID::verifyChecksums, "verify checksum manifest integrity changed comprobar huellas manifiesto integridad"},
    {WorkflowID::inspectFiles,
        "inspect file type signature information magic extension bytes informacion firma tipo extension"},
    {WorkflowID::imageOCR, "ocr image photo extract text screenshot leer texto imagen captura"},
    {WorkflowID::textDiff, "compare text versions line differences diff comparar textos diferencias"},
    {WorkflowID::textCleanup, "cleanup text trailing whitespace newline normalize limpiar texto espacios saltos linea"},
    {WorkflowID::renderTextPDF, "text markdown render pdf texto markdown a pdf"},
    {WorkflowID::qrCodes, "qr generate read code scan crear leer codigo qr"},
}};

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass the
// comparison. An empty text counts as ASCII.
bool isASCII(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isASCIIAlphanumeric(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Runs of spaces and spaces at either end give no empty pieces. The pieces are views into `text`,
// which must outlive them.
std::vector<std::string_view> splitAtSpaces(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

void appendPiece(std::string& out, std::string_view piece)
{
    if (piece.empty())
        return;
    if (!out.empty())
        out += ' ';
    out += piece;
}

// The common case, and exact for it: ASCII has no diacritics and folds by plain lower-casing.
std::string normalizeASCII(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // A separator is only remembered, and written when the next word begins, so runs collapse and
    // none is left at the start or the end: "  Don't Resize!" becomes "don t resize".
    bool pendingSpace = false;
    for (char c : text) {
        if (isASCIIAlphanumeric(c)) {
            if (pendingSpace && !out.empty())
                out += ' ';
            pendingSpace = false;
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        } else {
            pendingSpace = true;
        }
    }
    return out;
}

// Marks count as part of a word. Folding removes the non-spacing ones, but spacing marks survive
// it, and without this they would split the words of scripts that use them.
bool isAlphanumeric(UChar32 c)
{
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string normalizeUnicode(std::string_view text)
{
    // Folding comes before splitting, so an accented word and its plain spelling give the same
    // result. Invalid bytes turn into replacement characters, which are symbols and therefore act
    // as separators.
    const std::string folded = UnicodeText::foldingCaseAndDiacritics(text);
    const icu::UnicodeString composed
        = icu::UnicodeString::fromUTF8(icu::StringPiece(folded.data(), static_cast<int32_t>(folded.size())));

    std::string out;
    icu::UnicodeString piece;
    auto flush = [&] {
        if (piece.isEmpty())
            return;
        std::string utf8;
        piece.toUTF8String(utf8);
        appendPiece(out, utf8);
        piece.remove();
    };
    for (int32_t i = 0; i < composed.length();) {
        UChar32 c = composed.char32At(i);
        if (isAlphanumeric(c))
            piece.append(c);
        else
            flush();
        // Characters outside the basic plane take two UTF-16 units; stepping by one would read the
        // second half as a character of its own.
        i += U16_LENGTH(c);
    }
    // The last word has no separator after it, so it is still waiting in `piece`.
    flush();
    return out;
}

// A single lookup, with no chaining through further rows. The result views either the index or
// `word` itself, so it must not outlive them.
std::string_view canonical(const detail::Index& index, std::string_view word)
{
    auto it = index.synonyms.find(word);
    return it == index.synonyms.end() ? word : std::string_view(it->second);
}

WordSet sortedUnique(std::vector<std::string> words)
{
    std::ranges::sort(words);
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

// The order of the steps matters: stop words and synonyms must be complete before the first
// definition is read, since reducing its text to terms uses both.
std::unique_ptr<detail::Index> buildIndex()
{
    auto index = std::make_unique<detail::Index>();
    for (auto word : splitAtSpaces(stopText))
        index->stop.emplace(word);
    for (auto row : synonymRows) {
        auto words = splitAtSpaces(row);
        // Overwriting is what lets the later row win: "ordenar" is first mapped to "reorder", then
        // to "organize". The first word of a row maps to itself.
        for (auto word : words)
            index->synonyms.insert_or_assign(std::string(word), std::string(words.front()));
    }

    for (const auto& definition : WorkflowCatalog::all()) {
        std::string text = definition.title + " " + std::string(detail::alias(definition.id)) + " ";
        for (std::size_t i = 0; i < definition.keywords.size(); ++i)
            text += (i ? " " : "") + definition.keywords[i];
        auto terms = detail::wordsOfNormalized(*index, normalize(text));
        // The entry keeps a pointer to the definition, and search results hand that pointer out,
        // so the catalog must keep its definitions in place.
        detail::Entry entry{&definition, detail::wordsOfNormalized(*index, normalize(definition.title)),
            {terms.begin(), terms.end()}, normalize(definition.title)};
        for (const auto& term : terms) {
            index->vocabulary.insert(term);
            // `terms` holds no repeats, so this counts entries, not occurrences: an entry that
            // says "pdf" three times adds 1.
            ++index->documentFrequency[term];
        }
        index->entries.push_back(std::move(entry));
    }

    for (const auto& word : sortedUnique({index->vocabulary.begin(), index->vocabulary.end()}))
        index->sortedVocabulary.push_back({word, {}});
    // The views point into the stored strings, so they are taken once the vector no longer moves.
    for (auto& word : index->sortedVocabulary)
        word.characters = detail::characters(word.text);
    return index;
}

} // namespace

namespace detail {

// Built on the first call; the language makes that thread-safe and lets other callers wait.
// Nothing reached from buildIndex may call this, as re-entering the initialisation of a static is
// undefined.
const Index& index()
{
    static const std::unique_ptr<Index> built = buildIndex();
    return *built;
}

// The first row with the id wins, and an id without a row gives an empty text, so the task is then
// indexed by title and keywords alone.
std::string_view alias(WorkflowID id)
{
    for (const auto& [task, text] : aliasTable) {
        if (task == id)
            return text;
    }
    return {};
}

// Splits into user-perceived characters, as views into `text`. When ICU fails the result is empty,
// which queryTermsOfNormalized treats like a short word and keeps unchanged.
std::vector<std::string_view> characters(std::string_view text)
{
    std::vector<std::string_view> result;
    // One byte is one character here. The exception in ASCII is CR followed by LF, which form a
    // single cluster, but normalised words contain neither.
    if (isASCII(text)) {
        for (std::size_t i = 0; i < text.size(); ++i)
            result.push_back(text.substr(i, 1));
        return result;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return result;
    // Over a UTF-8 text the break positions are byte offsets, so they can be used directly to cut
    // `text`, with no conversion from UTF-16.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status))
        return result;
    breaks->setText(utext, status);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
        result.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    utext_close(utext);
    return result;
}

// Expects normalised text. "the photos and images" loses its two stop words, and both remaining
// words map to "image", so the result is that one term.
WordSet wordsOfNormalized(const Index& index, std::string_view normalized)
{
    std::vector<std::string> result;
    for (auto piece : splitAtSpaces(normalized)) {
        // Tested on the word as written, before synonyms, so a stop word never reaches the synonym
        // table.
        if (index.stop.contains(piece))
            continue;
        result.emplace_back(canonical(index, piece));
    }
    return sortedUnique(std::move(result));
}

WordSet queryTerms(std::string_view query)
{
    return queryTermsOfNormalized(index(), normalize(query));
}

// Tries each word in turn as a vocabulary word, a prefix, then a typo. A word that fits none is
// kept as it is: it matches no entry, but it lowers the coverage share in scoring and makes
// coversRequest say no.
WordSet queryTermsOfNormalized(const Index& index, std::string_view normalized)
{
    std::vector<std::string> terms;
    for (auto& word : wordsOfNormalized(index, normalized)) {
        if (index.vocabulary.contains(word)) {
            terms.push_back(std::move(word));
            continue;
        }
        // These views point into `word`, so `word` is moved away only where their contents are no
        // longer read.
        auto wordCharacters = characters(word);
        // One or two characters are too little evidence for a prefix or a typo.
        if (wordCharacters.size() <= 2) {
            terms.push_back(std::move(word));
            continue;
        }

        std::vector<const std::string*> prefixed;
        for (const auto& candidate : index.sortedVocabulary) {
            // A prefix must end on a character boundary of the longer word.
            if (candidate.text.starts_with(word)) {
                // Adds up whole characters until the word's length is reached or passed. A
                // six-byte word against characters of 3 and 6 bytes gives 3, then 9, and is
                // refused because it would end inside the second one.
                std::size_t length = 0;
                for (auto character : candidate.characters) {
                    if (length >= word.size())
                        break;
                    length += character.size();
                }
                if (length == word.size())
                    prefixed.push_back(&candidate.text);
            }
        }
        // Up to four completions are all added as terms. With more than that the prefix says too
        // little, and the word goes on to the typo test.
        if (!prefixed.empty() && prefixed.size() <= 4) {
            for (const auto* match : prefixed)
                terms.push_back(*match);
            continue;
        }

        const std::string* typoMatch = nullptr;
        int typoMatches = 0;
        for (const auto& candidate : index.sortedVocabulary) {
            if (oneEditApart(wordCharacters, candidate.characters)) {
                typoMatch = &candidate.text;
                ++typoMatches;
            }
        }
        // A correction needs at least five characters and a single candidate; with two candidates
        // nothing tells which was meant. "metadatta" is one edit from "metadata" and becomes it if
        // no other vocabulary word is as close.
        if (wordCharacters.size() >= 5 && typoMatches == 1)
            terms.push_back(*typoMatch);
        else
            terms.push_back(std::move(word));
    }
    // Different words can expand to the same term, so repeats are removed again; otherwise scoring
    // would count that term twice.
    return sortedUnique(std::move(terms));
}

bool oneEditApart(std::string_view a, std::string_view b)
{
    return oneEditApart(characters(a), characters(b));
}

// True for one insertion, deletion or substitution, or one swap of neighbours, counted in whole
// characters. Equal words give false.
bool oneEditApart(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b)
{
    // Ordering the two by length keeps the unsigned subtraction below from wrapping.
    const auto& shorter = a.size() <= b.size() ? a : b;
    const auto& longer = a.size() <= b.size() ? b : a;
    if (longer.size() - shorter.size() > 1)
        return false;
    if (longer.size() != shorter.size()) {
        std::size_t i = 0;
        while (i < shorter.size() && shorter[i] == longer[i])
            ++i;
        // After the common start, the longer word skips one character and the rest must agree:
        // "metadata" and "metadatta" part at index 7, and both then end in "a". If the shorter
        // word is used up, both ranges are empty and the answer is true.
        return std::equal(shorter.begin() + static_cast<std::ptrdiff_t>(i), shorter.end(),
            longer.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    std::size_t first = a.size();
    int differences = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            if (++differences > 2)
                return false;
            // A second difference counts only right after the first, as that is the one way it can
            // be a swap. "rotaet" and "rotate" differ at 4 and 5 with the letters crossed, so they
            // pass the final test.
            if (differences == 1)
                first = i;
            else if (i != first + 1)
                return false;
        }
    }
    if (differences == 1)
        return true;
    return differences == 2 && a[first] == b[first + 1] && a[first + 1] == b[first];
}

// Marks count as letters, digits do not: "800" has none, "10mb" does.
bool containsLetter(std::string_view word)
{
    if (isASCII(word))
        return std::ranges::any_of(word, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
    icu::UnicodeString text
        = icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK))
            return true;
        i += U16_LENGTH(c);
    }
    return false;
}

} // namespace detail

// A single non-ASCII byte sends the whole text through ICU; both ways give words joined by single
// spaces.
std::string normalize(std::string_view text)
{
    return isASCII(text) ? normalizeASCII(text) : normalizeUnicode(text);
}

// Stops at synonyms, with no prefix or typo matching, unlike queryTerms.
WordSet words(std::string_view text)
{
    return detail::wordsOfNormalized(detail::index(), normalize(text));
}

// Tells whether the best match accounts for the whole request, not just part of it. A blocked
// request ranks nothing and gives false; an empty one has no terms to miss, so it gives true if
// the catalog has entries.
bool coversRequest(std::string_view query)
{
    auto ranking = ranked(query);
    if (ranking.empty())
        return false;
    const auto& index = detail::index();
    // Compares addresses. Ranking takes its definitions from these same entries, so the search
    // finds one and `top` can be dereferenced.
    auto top = std::ranges::find(index.entries, ranking.front().definition, &detail::Entry::definition);
    for (const auto& term : detail::queryTermsOfNormalized(index, normalize(query))) {
        // Amounts are values for the task rather than words to match. In "resize photos to 800 px"
        // only "resize" and "image" have to be among the top entry's terms.
        if (!detail::containsLetter(term) || term == "px")
            continue;
        if (!top->terms.contains(term))
            return false;
    }
    return true;
}

} // namespace Quillet::CatalogSearch
