#include "Catalog/Catalog.h"

#include "Core/JSONReader.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Quillet {

namespace {

// Indexed by the numeric value of WorkflowID, so this order must follow the enum: value 0 is
// written as "pdf.merge", value 1 as "images.resize". An entry too many does not compile, but one
// too few leaves an empty string at the end without an error. The strings are also the "id" in
// JSON, so changing one makes definitions saved under the old string unreadable.
constexpr std::array<std::string_view, workflowCount> rawValues = {
    "pdf.merge",
    "images.resize",
    "pdf.split",
    "pdf.extract_pages",
    "pdf.remove_pages",
    "pdf.rotate_pages",
    "pdf.reorder_pages",
    "pdf.from_images",
    "pdf.to_images",
    "pdf.compress",
    "pdf.crop",
    "pdf.page_numbers",
    "pdf.watermark",
    "pdf.extract_text",
    "pdf.ocr",
    "pdf.protect",
    "pdf.fill_forms",
    "images.convert",
    "images.compress",
    "images.crop",
    "images.rotate_flip",
    "images.inspect",
    "images.remove_metadata",
    "images.watermark",
    "images.contact_sheet",
    "files.checksum",
    "media.transcode",
    "media.resize",
    "media.trim",
    "media.remove_audio",
    "media.extract_audio",
    "media.convert_audio",
    "media.export_frames",
    "media.merge_audio",
    "media.loudness",
    "files.rename",
    "files.organize",
    "files.zip_create",
    "files.zip_extract",
    "files.duplicates",
    "files.folder_sizes",
    "files.verify_checksums",
    "files.inspect",
    "documents.image_ocr",
    "documents.text_diff",
    "documents.text_cleanup",
    "documents.render_pdf",
    "documents.qr_codes",
};

// Filled at compile time by casting 0, 1, 2 and so on to WorkflowID, which requires enum values
// that run from 0 without gaps. This order differs from the catalog's: the checksum task is the
// third catalog row, while its text stands at index 25 of rawValues.
constexpr std::array<WorkflowID, workflowCount> declaredOrder = [] {
    std::array<WorkflowID, workflowCount> ids{};
    for (std::size_t i = 0; i < workflowCount; ++i)
        ids[i] = static_cast<WorkflowID>(i);
    return ids;
}();

// Paired by position with categoryNames below. displayName also indexes the names by the enum
// value, so position and enum value must agree; a new category needs an entry in both arrays at
// the same place.
constexpr std::array<WorkflowCategory, 5> categories = {WorkflowCategory::pdf, WorkflowCategory::images,
    WorkflowCategory::files, WorkflowCategory::media, WorkflowCategory::documents};

// These names serve as display text and as the "category" value in JSON. Rewording one therefore
// also changes the format that workflowCategoryFromDisplayName accepts.
constexpr std::array<std::string_view, 5> categoryNames = {"PDFs", "Images", "Files", "Media", "Text & extras"};

// Extensions are listed in lower case and without the dot, the same form lowercaseExtension
// returns. An entry such as ".PNG" would not equal any of its results.
std::vector<std::string> imageExtensions()
{
    return {"png", "jpg", "jpeg", "heic", "tif", "tiff"};
}
std::vector<std::string> videoExtensions()
{
    return {"mov", "mp4", "m4v"};
}
std::vector<std::string> audioExtensions()
{
    return {"m4a", "mp3", "wav", "aif", "aiff", "caf"};
}
// The empty list marks rows that name no particular file type, such as the checksum and rename
// tasks.
std::vector<std::string> noExtensions()
{
    return {};
}

// Gives the three video extensions first and then the six audio ones, from "mov" to "caf".
std::vector<std::string> videoThenAudioExtensions()
{
    auto extensions = videoExtensions();
    // Kept in a variable because begin and end must come from the same vector; two separate calls
    // to audioExtensions would return two different ones.
    auto audio = audioExtensions();
    extensions.insert(extensions.end(), audio.begin(), audio.end());
    return extensions;
}

// Makes a row with hand-written search keywords, whereas ExtendedCatalog::item derives them from
// the texts. The version is set to 1 for all rows made here.
WorkflowDefinition curated(WorkflowID id,
    std::string title,
    std::string subtitle,
    WorkflowCategory category,
    std::string symbol,
    std::vector<std::string> keywords,
    std::vector<std::string> acceptedExtensions,
    std::int64_t minimum,
    std::string outputDescription,
    std::string limitation)
{
    // The values are matched to the members by position. Title and subtitle, or the two closing
    // texts, have the same type, so swapping them would compile without complaint.
    return WorkflowDefinition{id, 1, std::move(title), std::move(subtitle), category, std::move(symbol),
        std::move(keywords), std::move(acceptedExtensions), minimum, std::move(outputDescription),
        std::move(limitation)};
}

std::vector<WorkflowDefinition> buildCatalog()
{
    std::vector<WorkflowDefinition> rows = {
        curated(WorkflowID::mergePDF, "Combine PDFs", "Bring separate documents together, in just the right order.",
            WorkflowCategory::pdf, "doc.on.doc",
            {"merge", "join", "combine", "pdf", "documents", "unir", "combinar", "juntar", "documentos"}, {"pdf"}, 2,
            "One combined PDF in a new folder",
            "Choose ordinary, unlocked PDFs. Forms, signatures, attachments and document-level links may not carry "
            "over. Originals stay intact."),
        curated(WorkflowID::resizeImages, "Resize images",
            "Make a whole collection smaller, without changing the originals.", WorkflowCategory::images,
            "photo.on.rectangle.angled",
            {"resize", "images", "photos", "pictures", "smaller", "dimensions", "shrink", "redimensionar", "imagenes",
                "fotos", "reducir", "tamaño"},
            imageExtensions(), 1, "Resized PNG copies in a new folder",
            "Single-frame images only. PNG preserves transparency; file size may increase. Location and camera "
            "metadata are omitted. Color profiles are retained when supported."),
        curated(WorkflowID::checksum, "Create file checksums", "Give your files a fingerprint you can check or share.",
            WorkflowCategory::files, "checkmark.shield",
            {"checksum", "hash", "sha256", "fingerprint", "integrity", "files", "huella", "integridad", "archivos",
                "verificar"},
            noExtensions(), 1, "A SHA-256 JSON manifest in a new folder",
            "Records file names, sizes and SHA-256 fingerprints. Checksums help detect changes; they do not establish "
            "who created a file."),
        curated(WorkflowID::splitPDF, "Split a PDF", "Make separate documents from groups of pages.",
            WorkflowCategory::pdf, "scissors", {"split", "dividir", "separar"}, {"pdf"}, 1, "One PDF per page group",
            "Pages are copied; document-level links, signatures and attachments may not carry over."),
        curated(WorkflowID::extractPDFPages, "Extract PDF pages", "Keep just the pages you need.",
            WorkflowCategory::pdf, "doc.badge.arrow.up", {"extract", "pages", "extraer", "paginas"}, {"pdf"}, 1,
            "A PDF containing the selected pages", "Choose page numbers in the preview. Originals stay intact."),
        curated(WorkflowID::removePDFPages, "Remove PDF pages", "Leave out unwanted pages in a fresh copy.",
            WorkflowCategory::pdf, "minus.rectangle", {"delete", "remove", "pages", "eliminar", "paginas"}, {"pdf"}, 1,
            "A PDF without the selected pages", "This removes whole pages. It is not secure redaction of content."),
        curated(WorkflowID::rotatePDFPages, "Rotate PDF pages", "Turn sideways pages the right way up.",
            WorkflowCategory::pdf, "rotate.right", {"rotate", "pages", "girar", "paginas"}, {"pdf"}, 1,
            "A PDF with selected pages rotated", "Rotation changes page display orientation in a copy."),
        curated(WorkflowID::reorderPDFPages, "Reorder PDF pages", "Arrange a document one page at a time.",
            WorkflowCategory::pdf, "rectangle.3.group", {"reorder", "ordenar", "paginas"}, {"pdf"}, 1,
            "A PDF in your chosen page order", "Each original page must appear exactly once."),
        curated(WorkflowID::imagesToPDF, "Images to PDF", "Gather photographs or scans into one document.",
            WorkflowCategory::pdf, "photo.on.rectangle", {"images", "photos", "pdf", "imagenes", "fotos"},
            imageExtensions(), 1, "One PDF with an image on each page",
            "Single-frame images. Transparency is composited onto white. Camera metadata is omitted."),
        curated(WorkflowID::pdfToImages, "PDF pages to images", "Export a document as individual pictures.",
            WorkflowCategory::pdf, "photo.stack", {"pdf", "images", "png", "export", "paginas", "imagenes"}, {"pdf"}, 1,
            "One PNG per page", "Renders visible page content at the chosen resolution. Text will become pixels."),
        curated(WorkflowID::compressPDF, "Optimize a PDF", "Try a smaller copy for sharing.", WorkflowCategory::pdf,
            "arrow.down.doc", {"compress", "optimize", "reducir", "comprimir"}, {"pdf"}, 1,
            "An optimized PDF, or an unchanged copy if smaller is not possible",
            "Screen optimization may reduce image quality. Text remains text. Smaller size is not guaranteed."),
        curated(WorkflowID::cropPDF, "Crop PDF pages", "Trim visible margins on your pages.", WorkflowCategory::pdf,
            "crop", {"crop", "margins", "recortar", "margenes"}, {"pdf"}, 1, "A PDF with a smaller visible page area",
            "Cropping only hides content outside the page box. It does not securely remove it."),
        curated(WorkflowID::numberPDF, "Number PDF pages", "Add a small page number to every page.",
            WorkflowCategory::pdf, "number", {"number", "pages", "numerar", "paginas"}, {"pdf"}, 1,
            "A PDF with visible page numbers",
            "Numbers are placed in the bottom margin; check that they do not overlap content."),
        curated(WorkflowID::watermarkPDF, "Watermark a PDF", "Add a visible label to every page.",
            WorkflowCategory::pdf, "text.badge.plus", {"watermark", "marca", "agua"}, {"pdf"}, 1,
            "A PDF with your visible text label", "A visual label is not a digital signature or copy protection."),
        curated(WorkflowID::extractPDFText, "Extract PDF text", "Save selectable document text as a text file.",
            WorkflowCategory::pdf, "text.alignleft", {"extract", "text", "texto", "extraer"}, {"pdf"}, 1,
            "A UTF-8 text file with page separators",
            "Reads existing text only. Reading order depends on the PDF; scanned pages need OCR."),
        curated(WorkflowID::ocrPDF, "Make a PDF searchable", "Recognize English and Spanish text in scanned pages.",
            WorkflowCategory::pdf, "text.viewfinder", {"ocr", "scan", "searchable", "escaneado", "buscar"}, {"pdf"}, 1,
            "A PDF with a searchable text layer",
            "Recognition is local and may make mistakes. Pages with existing text are kept; scanned pages are rendered "
            "at 144 dpi."),
        curated(WorkflowID::protectPDF, "Protect a PDF", "Require a password to open a new copy.",
            WorkflowCategory::pdf, "lock.doc", {"password", "encrypt", "proteger", "contraseña"}, {"pdf"}, 1,
            "A password-protected PDF",
            "Keep the password somewhere safe. Quillet does not save it and cannot recover it."),
        curated(WorkflowID::fillPDFForms, "Fill PDF form fields", "Complete existing text fields in a form.",
            WorkflowCategory::pdf, "square.and.pencil", {"fill", "forms", "rellenar", "formulario"}, {"pdf"}, 1,
            "A PDF with completed text fields",
            "Existing editable text fields only. XFA, signatures, password fields, buttons and choices are not "
            "supported."),
        curated(WorkflowID::convertImages, "Convert images", "Make PNG, JPEG, TIFF or HEIC copies.",
            WorkflowCategory::images, "arrow.triangle.2.circlepath", {"convert", "format", "convertir", "formato"},
            imageExtensions(), 1, "Converted image copies",
            "Camera and location metadata are omitted. JPEG and HEIC flatten transparency onto white; codec support "
            "varies."),
        curated(WorkflowID::compressImages, "Compress images", "Make JPEG copies with a quality you choose.",
            WorkflowCategory::images, "arrow.down.right.and.arrow.up.left",
            {"compress", "jpeg", "quality", "comprimir", "calidad"}, imageExtensions(), 1,
            "JPEG copies with before-and-after sizes",
            "Lossy JPEG output flattens transparency onto white and omits camera/location metadata. Size may "
            "increase."),
        curated(WorkflowID::cropImages, "Crop images", "Trim the same proportion from a batch of pictures.",
            WorkflowCategory::images, "crop", {"crop", "recortar", "imagenes"}, imageExtensions(), 1,
            "Cropped PNG copies", "Crop percentages apply after EXIF orientation. Metadata is omitted."),
        curated(WorkflowID::transformImages, "Rotate or flip images", "Turn or mirror a whole set of pictures.",
            WorkflowCategory::images, "rotate.right", {"rotate", "flip", "mirror", "girar", "reflejar"},
            imageExtensions(), 1, "Rotated or mirrored PNG copies",
            "EXIF orientation is applied first. PNG keeps alpha; camera and location metadata are omitted."),
        curated(WorkflowID::inspectImages, "Inspect image metadata", "See dimensions, color and embedded details.",
            WorkflowCategory::images, "info.square", {"inspect", "metadata", "dimensions", "metadatos", "informacion"},
            imageExtensions(), 1, "A JSON report for each image",
            "Reports may contain private location and camera information embedded in the selected images."),
        curated(WorkflowID::stripImageMetadata, "Remove image metadata",
            "Create copies without camera and location details.", WorkflowCategory::images, "eye.slash",
            {"remove", "metadata", "gps", "privacy", "eliminar", "metadatos"}, imageExtensions(), 1,
            "PNG copies without camera or location metadata",
            "Images are re-encoded upright; color information needed to display the image is retained. Visible content "
            "is unchanged."),
        curated(WorkflowID::watermarkImages, "Watermark images", "Put a visible text label on your pictures.",
            WorkflowCategory::images, "text.badge.plus", {"watermark", "text", "marca", "agua"}, imageExtensions(), 1,
            "PNG copies with a visible text label",
            "A visible label does not prevent copying. Camera and location metadata are omitted."),
        curated(WorkflowID::contactSheet, "Make a contact sheet", "Browse a collection on printable pages.",
            WorkflowCategory::images, "square.grid.3x3", {"contact", "sheet", "thumbnails", "hoja", "contactos"},
            imageExtensions(), 1, "A PDF with labeled image thumbnails",
            "Twelve thumbnails per A4 page. File names appear below the pictures; camera metadata is omitted."),
    };
    const auto& mediaFileText = MediaFileTextCatalog::definitions();
    rows.insert(rows.end(), mediaFileText.begin(), mediaFileText.end());

    // A table that misses or repeats a task is a defect of the table, caught on first use.
    std::array<int, workflowCount> seen{};
    for (const auto& row : rows)
        ++seen[static_cast<std::size_t>(row.id)];
    if (rows.size() != workflowCount || std::ranges::any_of(seen, [](int count) { return count != 1; }))
        throw std::logic_error("the task catalog must hold every task exactly once");
    return rows;
}

} // namespace

// There is no range check, so the ID must be one of the declared values; a number cast from
// outside the enum would read past the array. The returned view points at a string literal and
// stays valid for the whole run.
std::string_view rawValue(WorkflowID id) noexcept
{
    return rawValues[static_cast<std::size_t>(id)];
}

// The reverse of rawValue. It compares exactly, including case: "pdf.merge" is found, while
// "PDF.merge" gives nothing. Unknown text is an ordinary empty result, and the caller decides
// whether that is an error.
std::optional<WorkflowID> workflowIDFromRaw(std::string_view raw) noexcept
{
    for (std::size_t i = 0; i < workflowCount; ++i) {
        if (rawValues[i] == raw)
            return static_cast<WorkflowID>(i);
    }
    return std::nullopt;
}

// Lists the IDs in enum order without building the catalog. Use WorkflowCatalog::all for the order
// of the catalog rows.
std::span<const WorkflowID, workflowCount> allWorkflowIDs() noexcept
{
    return declaredOrder;
}

// Uses the enum value as the index without a range check, like rawValue.
std::string_view displayName(WorkflowCategory category) noexcept
{
    return categoryNames[static_cast<std::size_t>(category)];
}

// Expects the display name, not the enumerator's name: "PDFs" gives the pdf category, "pdf" gives
// nothing.
std::optional<WorkflowCategory> workflowCategoryFromDisplayName(std::string_view name) noexcept
{
    for (std::size_t i = 0; i < categories.size(); ++i) {
        if (categoryNames[i] == name)
            return categories[i];
    }
    return std::nullopt;
}

// The order is that of the array above: PDFs, images, files, media, documents.
std::span<const WorkflowCategory, 5> allWorkflowCategories() noexcept
{
    return categories;
}

// Worked out from the ID and category on each call instead of being stored, so it is not part of
// the JSON. Examples: splitting a PDF takes 1 file, images to PDF 300, trimming media 20,
// comparing texts 2 and checksums 300.
std::int64_t WorkflowDefinition::maximumInputs() const noexcept
{
    // Every PDF task returns here, so the switch below deals with the other categories alone. A
    // new PDF task gets a limit of 1 unless it is added to this condition.
    if (category == WorkflowCategory::pdf)
        return id == WorkflowID::mergePDF || id == WorkflowID::imagesToPDF ? 300 : 1;
    // Exceptions to the category limits. Without its case, extracting a ZIP archive would fall
    // through to the general 300.
    switch (id) {
    case WorkflowID::extractZIP:
    case WorkflowID::folderSizes:
        return 1;
    // The row's minimum is also 2, so a comparison takes exactly two files.
    case WorkflowID::textDiff:
        return 2;
    // The row's minimum is 0, so this task runs with no file or with one.
    case WorkflowID::qrCodes:
        return 1;
    default:
        break;
    }
    // The same numbers appear as prose in some limitation texts, for example "up to 20 files" for
    // merging audio and "up to 300 files" for ZIP archives. Change the texts together with these
    // values.
    return category == WorkflowCategory::media ? 20 : 300;
}

// True for the PDF tasks that work on a single document, which leaves out combining PDFs and
// images to PDF. Because it depends on maximumInputs, raising the limit of another PDF task above
// 1 also turns off its preview.
bool WorkflowDefinition::needsPDFPreview() const noexcept
{
    return category == WorkflowCategory::pdf && maximumInputs() == 1;
}

// Writes the ID and the category as text instead of enum numbers, so the JSON does not depend on
// the enum order. workflowDefinitionFromJSON reads the same eleven keys; a new member has to be
// added to both functions and to the hash at the end.
nlohmann::json toJSON(const WorkflowDefinition& definition)
{
    return nlohmann::json{
        {"id", rawValue(definition.id)},
        {"version", definition.version},
        {"title", definition.title},
        {"subtitle", definition.subtitle},
        {"category", displayName(definition.category)},
        {"symbol", definition.symbol},
        {"keywords", definition.keywords},
        {"acceptedExtensions", definition.acceptedExtensions},
        {"minimumInputs", definition.minimumInputs},
        {"outputDescription", definition.outputDescription},
        {"limitation", definition.limitation},
    };
}

// Rebuilds a definition from the values in the JSON and does not compare it with the catalog. Its
// title, version or keywords may therefore differ from the current row with the same ID.
WorkflowDefinition workflowDefinitionFromJSON(const nlohmann::json& json)
{
    const JSONReader reader(json);
    // Checked first, because everything below looks up keys.
    reader.requireObject();
    // Reads an array of strings and keeps its order and any duplicates; an empty array gives an
    // empty vector.
    auto strings = [&](const char* key) {
        std::vector<std::string> result;
        for (const auto& element : reader[key].elements())
            result.push_back(element.string());
        return result;
    };
    // The initializers follow the order of the members, and braces evaluate them from left to
    // right, so with several bad values the first in this order is met first. The two rawValue
    // calls take the lookup function and a type name, and turn the text back into an enum value.
    return WorkflowDefinition{reader["id"].rawValue(workflowIDFromRaw, "WorkflowID"), reader["version"].integer(),
        reader["title"].string(), reader["subtitle"].string(),
        reader["category"].rawValue(workflowCategoryFromDisplayName, "WorkflowCategory"), reader["symbol"].string(),
        strings("keywords"), strings("acceptedExtensions"), reader["minimumInputs"].integer(),
        reader["outputDescription"].string(), reader["limitation"].string()};
}

namespace WorkflowCatalog {

// The static variable is initialized on the first call, and C++ makes other threads wait until
// that is done. If buildCatalog throws, the variable stays uninitialized and the next call tries
// again. The vector is constant afterwards, so references and pointers to its rows stay valid.
const std::vector<WorkflowDefinition>& all()
{
    static const std::vector<WorkflowDefinition> rows = buildCatalog();
    return rows;
}

// Searches by ID because the row order is not the enum order. The result of find is used without
// comparing it to the end, which is sound because buildCatalog has checked that each ID has a row.
const WorkflowDefinition& definition(WorkflowID id)
{
    const auto& rows = all();
    return *std::ranges::find(rows, id, &WorkflowDefinition::id);
}

// Returns the last extension without its dot: "Photo.JPG" gives "jpg" and "archive.tar.gz" gives
// "gz". Names without an extension, names like ".profile" and names ending in a dot give an empty
// string.
std::string lowercaseExtension(const std::filesystem::path& file)
{
    // The extension still includes its dot here, which the next step removes.
    std::string extension = file.filename().extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    // Changes the letters A to Z and leaves other bytes alone, so the result does not depend on
    // the locale and UTF-8 characters stay whole. For "J" this is 74 - 65 + 97 = 106, which is
    // "j".
    std::ranges::transform(extension, extension.begin(),
        [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return extension;
}

} // namespace WorkflowCatalog

namespace MediaFileTextCatalog {

// Makes an extended row and builds its keywords from its own texts, so callers pass none. The
// video resize row, for example, gets "media.resize", "Resize video" and its whole subtitle as
// three keywords.
WorkflowDefinition item(WorkflowID id,
    std::string title,
    std::string subtitle,
    WorkflowCategory category,
    std::string symbol,
    std::vector<std::string> acceptedExtensions,
    std::string outputDescription,
    std::string limitation,
    std::int64_t minimum)
{
    // Copies the title and subtitle, and must come before the next statement, which moves them
    // away and leaves them with unspecified contents.
    std::vector<std::string> keywords = {std::string(rawValue(id)), title, subtitle};
    return WorkflowDefinition{id, 1, std::move(title), std::move(subtitle), category, std::move(symbol),
        std::move(keywords), std::move(acceptedExtensions), minimum, std::move(outputDescription),
        std::move(limitation)};
}

// Built on the first call and constant afterwards, like the full catalog, which copies these rows
// behind the curated ones.
const std::vector<WorkflowDefinition>& definitions()
{
    // The last argument is the smallest number of inputs. It is 2 where files are merged or
    // compared with each other or with a manifest, 0 for QR codes, which can be generated without
    // a file, and 1 otherwise. Sizes and counts named in the limitation texts are prose for the
    // user; no code here reads them.
    static const std::vector<WorkflowDefinition> rows = {
        item(WorkflowID::transcodeVideo, "Compress or transcode video", "Make a fresh MP4 for sharing.",
            WorkflowCategory::media, "film", videoExtensions(), "H.264 MP4 copies",
            "Re-encoding changes quality; smaller size is not guaranteed. Built-in codecs only; up to 20 files, 512 MB "
            "total.",
            1),
        item(WorkflowID::resizeVideo, "Resize video", "Fit recordings to a smaller resolution.",
            WorkflowCategory::media, "arrow.down.right.and.arrow.up.left", videoExtensions(),
            "MP4 copies at up to the chosen resolution",
            "Preserves proportions and audio. Export presets may also reduce the frame rate or bitrate.", 1),
        item(WorkflowID::trimMedia, "Trim video or audio", "Keep the part between two times.", WorkflowCategory::media,
            "scissors", videoThenAudioExtensions(), "Trimmed MP4 video or M4A audio",
            "Times are seconds from the beginning. Re-encoding can shift boundaries by a frame or audio packet.", 1),
        item(WorkflowID::removeAudio, "Remove audio from video", "Make a silent copy of your recording.",
            WorkflowCategory::media, "speaker.slash", videoExtensions(), "Silent MP4 copies",
            "All audio tracks are removed; video is re-encoded. Originals stay intact.", 1),
        item(WorkflowID::extractAudio, "Extract audio", "Save the soundtrack from a video.", WorkflowCategory::media,
            "waveform", videoExtensions(), "M4A audio files",
            "Combines the audible tracks using AAC export. Files must contain audio.", 1),
        item(WorkflowID::convertAudio, "Convert audio", "Choose compact M4A or uncompressed WAV.",
            WorkflowCategory::media, "music.note", audioExtensions(), "M4A or 16-bit PCM WAV copies",
            "WAV retains the source sample rate and channels; M4A uses AAC encoding. DRM-protected media is "
            "unsupported.",
            1),
        item(WorkflowID::exportFrames, "Export video frames", "Save evenly spaced moments as pictures.",
            WorkflowCategory::media, "photo.stack", videoExtensions(), "PNG frames",
            "Samples from the start through 90% of the duration. Applies display orientation; frames are limited to "
            "1,920 pixels.",
            1),
        item(WorkflowID::mergeAudio, "Merge compatible audio", "Join recordings in the order you choose.",
            WorkflowCategory::media, "waveform.path", audioExtensions(), "One M4A recording",
            "Inputs must share a sample rate and channel count. Re-encodes to AAC; up to 20 files.", 2),
        item(WorkflowID::adjustLoudness, "Adjust audio loudness", "Turn recordings up or down by a measured amount.",
            WorkflowCategory::media, "speaker.wave.2", audioExtensions(), "16-bit PCM WAV copies",
            "Applies fixed gain, not loudness normalization. Samples above the supported range are limited to prevent "
            "overflow; listen for clipping.",
            1),
        item(WorkflowID::renameFiles, "Batch rename files", "Review new names, then save renamed copies.",
            WorkflowCategory::files, "pencil.line", noExtensions(), "Renamed copies and a name map",
            "Copies only. Originals stay in place. Dates use each file’s modification date. Case and Unicode "
            "collisions receive numbered suffixes.",
            1),
        item(WorkflowID::organizeFiles, "Organize files into folders", "Review copies grouped by type or month.",
            WorkflowCategory::files, "folder.badge.gearshape", noExtensions(), "Organized copies and a name map",
            "Copies only, with a reviewable plan. Month uses modification date. Choose files or a folder; links are "
            "rejected, hidden items skipped, up to 300 files.",
            1),
        item(WorkflowID::createZIP, "Create ZIP archive", "Pack selected files into one shareable archive.",
            WorkflowCategory::files, "doc.zipper", noExtensions(), "A ZIP archive",
            "Regular files only; up to 300 files and 120 MB total. ZIP stores bytes without compression. Duplicate "
            "names are disambiguated; originals remain untouched.",
            1),
        item(WorkflowID::extractZIP, "Extract ZIP archive", "Unpack files into a new, protected folder.",
            WorkflowCategory::files, "archivebox", {"zip"}, "Extracted files",
            "Rejects links, encryption, unsafe names and collisions. Limits: 300 entries, depth 8, 128 MB per file, "
            "512 MB expanded, 100× expansion. Extracted files stay quarantined.",
            1),
        item(WorkflowID::findDuplicates, "Find exact duplicates", "Compare fingerprints without deleting anything.",
            WorkflowCategory::files, "doc.on.doc", noExtensions(), "A duplicate report",
            "Only selected files are compared. Reports identify equal bytes with SHA-256 and never remove files.", 2),
        item(WorkflowID::folderSizes, "Analyze folder sizes", "See which files use space in a chosen folder.",
            WorkflowCategory::files, "chart.bar", noExtensions(), "A size report with relative paths",
            "Scans only the selected folder. Skips hidden entries; rejects symbolic links. Up to 10,000 files and 12 "
            "levels. Reports logical bytes, not disk allocation.",
            1),
        item(WorkflowID::verifyChecksums, "Verify checksums", "Compare files against a Quillet fingerprint manifest.",
            WorkflowCategory::files, "checkmark.shield", noExtensions(), "A verification report",
            "Select exactly one Quillet checksum manifest plus every file it names. Matching is by unique file name; "
            "missing, changed and extra files are reported.",
            2),
        item(WorkflowID::inspectFiles, "Inspect file information", "See sizes, types and common signature mismatches.",
            WorkflowCategory::files, "info.circle", noExtensions(), "A file information report",
            "Reports selected names, bytes and modification dates. Signature detection covers PDF, PNG, JPEG, ZIP and "
            "common WAV/MP4; other types use their extension.",
            1),
        item(WorkflowID::imageOCR, "Extract text from images", "Read English and Spanish text locally.",
            WorkflowCategory::documents, "text.viewfinder", imageExtensions(), "UTF-8 text files",
            "Recognition can make mistakes. Review the text before relying on it; no image content is uploaded.", 1),
        item(WorkflowID::textDiff, "Compare text files", "See line changes between two versions.",
            WorkflowCategory::documents, "text.line.first.and.arrowtriangle.forward", {"txt", "md", "csv", "log"},
            "A plain-text comparison",
            "UTF-8 only, up to 5,000 lines per file. The first file is the old version; the second is the new version.",
            2),
        item(WorkflowID::textCleanup, "Clean up text", "Normalize line endings and trailing spaces.",
            WorkflowCategory::documents, "text.alignleft", {"txt", "md", "csv", "log"}, "Cleaned UTF-8 copies",
            "Converts CRLF/CR to LF, removes trailing spaces and tabs, and adds a final newline. Content and internal "
            "whitespace are preserved.",
            1),
        item(WorkflowID::renderTextPDF, "Text or Markdown to PDF", "Make readable, paginated documents.",
            WorkflowCategory::documents, "doc.richtext", {"txt", "md"}, "PDF documents",
            "UTF-8 text with basic Markdown headings, emphasis and lists. Remote links and images are never fetched; "
            "tables, HTML and complex layouts are shown as text.",
            1),
        item(WorkflowID::qrCodes, "Generate or read QR codes", "Turn a short message into a code, or read one.",
            WorkflowCategory::documents, "qrcode", imageExtensions(), "A QR image or decoded text",
            "Decoded links are shown as text and never opened automatically. Generating needs no input file; up to "
            "1,000 UTF-8 bytes.",
            0),
    };
    return rows;
}

} // namespace MediaFileTextCatalog

} // namespace Quillet

// Feeds the eleven members, the same ones toJSON writes, into one running value, so equal members
// give equal hashes within a run. The standard does not promise the same std::hash results in
// another run, so do not store the value.
std::size_t std::hash<Quillet::WorkflowDefinition>::operator()(
    const Quillet::WorkflowDefinition& definition) const noexcept
{
    std::size_t seed = 0;
    // Mixes one value into the seed. The shifted old seed takes part in each step, so the order of
    // the calls matters and swapping title and subtitle normally gives another hash. The added
    // constant makes even a value of 0 change an empty seed. The arithmetic is unsigned, so
    // overflow simply wraps around.
    auto combine = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    auto combineStrings = [&](const std::vector<std::string>& strings) {
        // The length goes in first to mark where a list ends. Keywords {a, b} with no extensions
        // feed in 2, a, b, 0, while keywords {a} with extensions {b} feed in 1, a, 1, b. Without
        // the lengths both would feed in a, b and collide.
        combine(strings.size());
        for (const auto& string : strings)
            combine(std::hash<std::string>{}(string));
    };
    combine(static_cast<std::size_t>(definition.id));
    combine(std::hash<std::int64_t>{}(definition.version));
    combine(std::hash<std::string>{}(definition.title));
    combine(std::hash<std::string>{}(definition.subtitle));
    combine(static_cast<std::size_t>(definition.category));
    combine(std::hash<std::string>{}(definition.symbol));
    // An empty list still contributes its length of 0, so it takes part in the hash as well.
    combineStrings(definition.keywords);
    combineStrings(definition.acceptedExtensions);
    combine(std::hash<std::int64_t>{}(definition.minimumInputs));
    combine(std::hash<std::string>{}(definition.outputDescription));
    combine(std::hash<std::string>{}(definition.limitation));
    return seed;
}
