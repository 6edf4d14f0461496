#include "Catalog/Catalog.h"
#include "Core/DecodingError.h"
#include "Discovery/CatalogSearch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <thread>
#include <unordered_set>

using namespace Quillet;

namespace {

// What the tests expect of one task. The two indexes have different bases, so they cannot be
// swapped: checksum has position 3, which is all()[2], and declared 25, which is
// allWorkflowIDs()[25].
struct Row
{
    WorkflowID id;
    const char* raw;
    // Counted from 1.
    int position;
    // Counted from 0, and equal to the numeric value of the enumerator.
    int declared;
    // Zero is a legal minimum: the qrCodes row runs from 0 to 1, so that task can start without an
    // input file.
    std::int64_t minimum;
    std::int64_t maximum;
};

// Position in the catalog, index in the declared order, minimum and maximum inputs of every task.
const Row rows[] = {
    {WorkflowID::mergePDF, "pdf.merge", 1, 0, 2, 300},
    {WorkflowID::resizeImages, "images.resize", 2, 1, 1, 300},
    {WorkflowID::checksum, "files.checksum", 3, 25, 1, 300},
    {WorkflowID::splitPDF, "pdf.split", 4, 2, 1, 1},
    {WorkflowID::extractPDFPages, "pdf.extract_pages", 5, 3, 1, 1},
    {WorkflowID::removePDFPages, "pdf.remove_pages", 6, 4, 1, 1},
    {WorkflowID::rotatePDFPages, "pdf.rotate_pages", 7, 5, 1, 1},
    {WorkflowID::reorderPDFPages, "pdf.reorder_pages", 8, 6, 1, 1},
    {WorkflowID::imagesToPDF, "pdf.from_images", 9, 7, 1, 300},
    {WorkflowID::pdfToImages, "pdf.to_images", 10, 8, 1, 1},
    {WorkflowID::compressPDF, "pdf.compress", 11, 9, 1, 1},
    {WorkflowID::cropPDF, "pdf.crop", 12, 10, 1, 1},
    {WorkflowID::numberPDF, "pdf.page_numbers", 13, 11, 1, 1},
    {WorkflowID::watermarkPDF, "pdf.watermark", 14, 12, 1, 1},
    {WorkflowID::extractPDFText, "pdf.extract_text", 15, 13, 1, 1},
    {WorkflowID::ocrPDF, "pdf.ocr", 16, 14, 1, 1},
    {WorkflowID::protectPDF, "pdf.protect", 17, 15, 1, 1},
    {WorkflowID::fillPDFForms, "pdf.fill_forms", 18, 16, 1, 1},
    {WorkflowID::convertImages, "images.convert", 19, 17, 1, 300},
    {WorkflowID::compressImages, "images.compress", 20, 18, 1, 300},
    {WorkflowID::cropImages, "images.crop", 21, 19, 1, 300},
    {WorkflowID::transformImages, "images.rotate_flip", 22, 20, 1, 300},
    {WorkflowID::inspectImages, "images.inspect", 23, 21, 1, 300},
    {WorkflowID::stripImageMetadata, "images.remove_metadata", 24, 22, 1, 300},
    {WorkflowID::watermarkImages, "images.watermark", 25, 23, 1, 300},
    {WorkflowID::contactSheet, "images.contact_sheet", 26, 24, 1, 300},
    {WorkflowID::transcodeVideo, "media.transcode", 27, 26, 1, 20},
    {WorkflowID::resizeVideo, "media.resize", 28, 27, 1, 20},
    {WorkflowID::trimMedia, "media.trim", 29, 28, 1, 20},
    {WorkflowID::removeAudio, "media.remove_audio", 30, 29, 1, 20},
    {WorkflowID::extractAudio, "media.extract_audio", 31, 30, 1, 20},
    {WorkflowID::convertAudio, "media.convert_audio", 32, 31, 1, 20},
    {WorkflowID::exportFrames, "media.export_frames", 33, 32, 1, 20},
    {WorkflowID::mergeAudio, "media.merge_audio", 34, 33, 2, 20},
    {WorkflowID::adjustLoudness, "media.loudness", 35, 34, 1, 20},
    {WorkflowID::renameFiles, "files.rename", 36, 35, 1, 300},
    {WorkflowID::organizeFiles, "files.organize", 37, 36, 1, 300},
    {WorkflowID::createZIP, "files.zip_create", 38, 37, 1, 300},
    {WorkflowID::extractZIP, "files.zip_extract", 39, 38, 1, 1},
    {WorkflowID::findDuplicates, "files.duplicates", 40, 39, 2, 300},
    {WorkflowID::folderSizes, "files.folder_sizes", 41, 40, 1, 1},
    {WorkflowID::verifyChecksums, "files.verify_checksums", 42, 41, 2, 300},
    {WorkflowID::inspectFiles, "files.inspect", 43, 42, 1, 300},
    {WorkflowID::imageOCR, "documents.image_ocr", 44, 43, 1, 300},
    {WorkflowID::textDiff, "documents.text_diff", 45, 44, 2, 2},
    {WorkflowID::textCleanup, "documents.text_cleanup", 46, 45, 1, 300},
    {WorkflowID::renderTextPDF, "documents.render_pdf", 47, 46, 1, 300},
    {WorkflowID::qrCodes, "documents.qr_codes", 48, 47, 0, 1},
};

TEST(WorkflowID, everyRawValueParsesToItsCaseAndBack)
{
    for (const auto& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(rawValue(row.id), row.raw);
        EXPECT_EQ(workflowIDFromRaw(row.raw), row.id);
        // The enumerator's number doubles as its index in allWorkflowIDs(). Inserting or moving a
        // case shifts every later number, and the table then has to follow.
        EXPECT_EQ(static_cast<int>(row.id), row.declared);
        EXPECT_EQ(allWorkflowIDs()[static_cast<std::size_t>(row.declared)], row.id);
    }
}

TEST(WorkflowID, otherSpellingsParseToNothing)
{
    // Parsing is an exact comparison: it neither folds case nor trims spaces or line breaks, and a
    // category prefix alone is not an identifier.
    for (const char* raw : {"PDF.merge", "pdf.merge ", " pdf.merge", "", "pdf", "pdf.Merge", "images.resize\n"})
        EXPECT_EQ(workflowIDFromRaw(raw), std::nullopt) << raw;
}

TEST(WorkflowID, declaredOrderDiffersFromCatalogOrder)
{
    auto ids = allWorkflowIDs();
    EXPECT_EQ(ids[0], WorkflowID::mergePDF);
    EXPECT_EQ(ids[1], WorkflowID::resizeImages);
    EXPECT_EQ(ids[2], WorkflowID::splitPDF);
    // checksum shows the difference best: it is third in the catalog but has index 25 here, while
    // splitPDF holds index 2 and stands fourth in the catalog.
    EXPECT_EQ(ids[25], WorkflowID::checksum);
}

TEST(WorkflowCategory, displayNamesRoundTripExactly)
{
    // The order of this array counts too, since each entry is compared with the category at the
    // same index.
    const std::pair<WorkflowCategory, const char*> names[] = {
        {WorkflowCategory::pdf, "PDFs"},
        {WorkflowCategory::images, "Images"},
        {WorkflowCategory::files, "Files"},
        {WorkflowCategory::media, "Media"},
        {WorkflowCategory::documents, "Text & extras"},
    };
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(allWorkflowCategories()[i], names[i].first);
        EXPECT_EQ(displayName(names[i].first), names[i].second);
        EXPECT_EQ(workflowCategoryFromDisplayName(names[i].second), names[i].first);
    }
    // Lookup by display name is case-sensitive and does not accept the enumerator's own name:
    // documents is found only as "Text & extras".
    EXPECT_EQ(workflowCategoryFromDisplayName("pdfs"), std::nullopt);
    EXPECT_EQ(workflowCategoryFromDisplayName("documents"), std::nullopt);
}

TEST(WorkflowCatalog, holdsEveryTaskOnceInTableOrder)
{
    const auto& all = WorkflowCatalog::all();
    // A fatal check, because the loop below indexes the catalog by position and would read past
    // the end of a shorter one.
    ASSERT_EQ(all.size(), std::size(rows));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.raw);
        const auto& definition = all[static_cast<std::size_t>(row.position - 1)];
        EXPECT_EQ(definition.id, row.id);
        EXPECT_EQ(definition.version, 1);
        EXPECT_EQ(definition.minimumInputs, row.minimum);
        EXPECT_EQ(definition.maximumInputs(), row.maximum);
        // Compares addresses, not contents: definition() must hand out a reference into the table
        // itself. A lookup that returned a reference to some equal copy would fail here.
        EXPECT_EQ(&WorkflowCatalog::definition(row.id), &definition);
        EXPECT_FALSE(definition.title.empty());
        EXPECT_FALSE(definition.subtitle.empty());
        EXPECT_FALSE(definition.outputDescription.empty());
        EXPECT_FALSE(definition.limitation.empty());
    }
    // A repeated call gives the same vector, so pointers into it stay valid from one call to the
    // next.
    EXPECT_EQ(&WorkflowCatalog::all(), &all);
    EXPECT_EQ(all.back().id, WorkflowID::qrCodes);
}

TEST(WorkflowCatalog, needsPDFPreviewForTheFourteenSingleDocumentPDFTasks)
{
    int previews = 0;
    for (const auto& definition : WorkflowCatalog::all()) {
        // The rule is stated again independently of the catalog: the PDF category without the two
        // tasks that accept up to 300 inputs. The table has 16 tasks with a "pdf." identifier, and
        // 16 - 2 = 14.
        bool single = definition.category == WorkflowCategory::pdf && definition.id != WorkflowID::mergePDF
            && definition.id != WorkflowID::imagesToPDF;
        EXPECT_EQ(definition.needsPDFPreview(), single) << rawValue(definition.id);
        // The bool adds 0 or 1. The total guards against a category change that would alter both
        // sides of the comparison above in the same way.
        previews += single;
    }
    EXPECT_EQ(previews, 14);
    EXPECT_FALSE(WorkflowCatalog::definition(WorkflowID::contactSheet).needsPDFPreview());
}

TEST(WorkflowCatalog, keepsTextsExactlyWithTheirNonASCIICharacters)
{
    const auto& rename = WorkflowCatalog::definition(WorkflowID::renameFiles);
    // The text must hold the typographic apostrophe; a plain ASCII one would not be found.
    EXPECT_NE(rename.limitation.find("file\u2019s modification date"), std::string::npos);
    EXPECT_NE(
        WorkflowCatalog::definition(WorkflowID::extractZIP).limitation.find("100\u00d7 expansion"), std::string::npos);
    const auto& keywords = WorkflowCatalog::definition(WorkflowID::resizeImages).keywords;
    // back() pins the place as well as the spelling: the Spanish search word closes the keyword
    // list.
    EXPECT_EQ(keywords.back(), "tama\u00f1o");
    EXPECT_EQ(WorkflowCatalog::definition(WorkflowID::protectPDF).keywords.back(), "contrase\u00f1a");
    EXPECT_EQ(WorkflowCatalog::definition(WorkflowID::mergePDF).subtitle,
        "Bring separate documents together, in just the right order.");
}

TEST(WorkflowCatalog, namesNoDesktopPlatformInItsTexts)
{
    for (const auto& definition : WorkflowCatalog::all()) {
        for (const auto* text : {&definition.subtitle, &definition.outputDescription, &definition.limitation}) {
            // find is case-sensitive, hence the two spellings of "native" below. It also matches
            // inside longer words, so a text containing "Machine" would fail here.
            EXPECT_EQ(text->find("Mac"), std::string::npos) << *text;
            EXPECT_EQ(text->find("ImageIO"), std::string::npos) << *text;
            EXPECT_EQ(text->find("native"), std::string::npos) << *text;
            EXPECT_EQ(text->find("Native"), std::string::npos) << *text;
        }
    }
}

TEST(WorkflowCatalog, acceptedExtensionsFollowTheSharedLists)
{
    auto accepts = [](WorkflowID id, const char* extension) {
        const auto& extensions = WorkflowCatalog::definition(id).acceptedExtensions;
        return std::ranges::find(extensions, extension) != extensions.end();
    };
    // Comparing whole vectors fixes the order of the extensions, not just which ones are present.
    const std::vector<std::string> trim = {"mov", "mp4", "m4v", "m4a", "mp3", "wav", "aif", "aiff", "caf"};
    EXPECT_EQ(WorkflowCatalog::definition(WorkflowID::trimMedia).acceptedExtensions, trim);
    EXPECT_TRUE(accepts(WorkflowID::extractAudio, "mov"));
    // An audio extension that trimMedia accepts is refused here: extracting audio starts from a
    // video.
    EXPECT_FALSE(accepts(WorkflowID::extractAudio, "m4a"));
    EXPECT_TRUE(WorkflowCatalog::definition(WorkflowID::checksum).acceptedExtensions.empty());
    const std::vector<std::string> images = {"png", "jpg", "jpeg", "heic", "tif", "tiff"};
    EXPECT_EQ(WorkflowCatalog::definition(WorkflowID::qrCodes).acceptedExtensions, images);
    const std::vector<std::string> text = {"txt", "md", "csv", "log"};
    EXPECT_EQ(WorkflowCatalog::definition(WorkflowID::textDiff).acceptedExtensions, text);
}

TEST(MediaFileTextCatalog, keywordsAreRawIdentifierTitleAndSubtitle)
{
    const auto& mediaFileText = MediaFileTextCatalog::definitions();
    ASSERT_EQ(mediaFileText.size(), 22u);
    EXPECT_EQ(mediaFileText.front().id, WorkflowID::transcodeVideo);
    for (const auto& definition : mediaFileText) {
        std::vector<std::string> expected
            = {std::string(rawValue(definition.id)), definition.title, definition.subtitle};
        EXPECT_EQ(definition.keywords, expected);
    }
    EXPECT_EQ(mediaFileText.front().keywords,
        (std::vector<std::string>{"media.transcode", "Compress or transcode video", "Make a fresh MP4 for sharing."}));
}

TEST(WorkflowDefinition, equalityAndHashCoverEveryField)
{
    const auto& original = WorkflowCatalog::definition(WorkflowID::mergePDF);
    std::hash<WorkflowDefinition> hash;
    // A copy, because the reference above points into the shared catalog, which other tests read.
    auto changed = original;
    EXPECT_EQ(changed, original);
    EXPECT_EQ(hash(changed), hash(original));
    changed.keywords.push_back("extra");
    EXPECT_NE(changed, original);
    // Unequal values may share a hash in general. This expectation goes further and requires that
    // the keywords take part in it.
    EXPECT_NE(hash(changed), hash(original));

    // Definitions that compare equal would collapse into one element, so 48 also means that no two
    // entries are the same.
    std::unordered_set<WorkflowDefinition> set(WorkflowCatalog::all().begin(), WorkflowCatalog::all().end());
    EXPECT_EQ(set.size(), 48u);
}

TEST(WorkflowDefinition, jsonRoundTripsEveryRow)
{
    for (const auto& definition : WorkflowCatalog::all())
        EXPECT_EQ(workflowDefinitionFromJSON(toJSON(definition)), definition) << rawValue(definition.id);

    auto json = toJSON(WorkflowCatalog::definition(WorkflowID::checksum));
    EXPECT_EQ(json["id"], "files.checksum");
    EXPECT_EQ(json["category"], "Files");
    // The type matters because decoding rejects a fractional number for this field, as a case in
    // the next test shows.
    EXPECT_TRUE(json["minimumInputs"].is_number_integer());
    // An unknown key is ignored, and the decoded value still equals the catalog entry.
    json["unknown"] = 1;
    EXPECT_EQ(workflowDefinitionFromJSON(json), WorkflowCatalog::definition(WorkflowID::checksum));
}

TEST(WorkflowDefinition, decodingFailsOnMissingOrMistypedFields)
{
    const auto base = toJSON(WorkflowCatalog::definition(WorkflowID::splitPDF));
    struct Case
    {
        const char* name;
        // A plain function pointer is enough, since lambdas that capture nothing convert to one.
        void (*change)(nlohmann::json&);
    };
    // Each case damages one field of a valid object. "pdf" fails as a category because the JSON
    // holds the display name, "PDFs", and a list of keywords fails as a whole when one element is
    // a number.
    const Case cases[] = {
        {"missing limitation", [](nlohmann::json& j) { j.erase("limitation"); }},
        {"missing id", [](nlohmann::json& j) { j.erase("id"); }},
        {"unknown id", [](nlohmann::json& j) { j["id"] = "pdf.unknown"; }},
        {"category as case name", [](nlohmann::json& j) { j["category"] = "pdf"; }},
        {"version as string", [](nlohmann::json& j) { j["version"] = "1"; }},
        {"minimum as fraction", [](nlohmann::json& j) { j["minimumInputs"] = 1.5; }},
        {"keywords with a number",
            [](nlohmann::json& j) {
                j["keywords"] = nlohmann::json::array({"a", 1});
            }},
        {"extensions as string", [](nlohmann::json& j) { j["acceptedExtensions"] = "pdf"; }},
        {"title null", [](nlohmann::json& j) { j["title"] = nullptr; }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that damage from one case cannot cause the failure
        // expected of the next.
        auto json = base;
        c.change(json);
        EXPECT_THROW(workflowDefinitionFromJSON(json), DecodingError) << c.name;
    }
    // Even a wrong top-level type must surface as DecodingError and not as an exception of the
    // JSON library.
    EXPECT_THROW(workflowDefinitionFromJSON(nlohmann::json::array()), DecodingError);
}

TEST(WorkflowCatalog, searchKeepsTheRankedOrderWithoutScores)
{
    for (const char* query : {"", "compress", "comprimir fotos", "redact", "pdf to photos"}) {
        auto ranked = CatalogSearch::ranked(query);
        auto found = CatalogSearch::definitions(query);
        ASSERT_EQ(found.size(), ranked.size()) << query;
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_EQ(found[i], *ranked[i].definition) << query;
    }
    auto media = CatalogSearch::definitions("", WorkflowCategory::media);
    ASSERT_EQ(media.size(), 9u);
    EXPECT_EQ(media.front().id, WorkflowID::transcodeVideo);
}

TEST(WorkflowCatalog, firstUseFromManyThreadsSeesOneTable)
{
    // The vector has its full size before any thread starts, and each thread writes only its own
    // element, so no lock is needed. The joins below make the writes visible to this thread.
    std::vector<const std::vector<WorkflowDefinition>*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &WorkflowCatalog::all(); });
    for (auto& thread : threads)
        thread.join();
    // The set keeps distinct addresses only, so a size of 1 means that all eight threads got the
    // same table.
    EXPECT_EQ(std::set(seen.begin(), seen.end()).size(), 1u);
}

} // namespace
