#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Quillet {

// The 48 tasks, in declared order (which differs from the catalog's row order).
enum class WorkflowID {
    mergePDF,
    resizeImages,
    splitPDF,
    extractPDFPages,
    removePDFPages,
    rotatePDFPages,
    reorderPDFPages,
    imagesToPDF,
    pdfToImages,
    compressPDF,
    cropPDF,
    numberPDF,
    watermarkPDF,
    extractPDFText,
    ocrPDF,
    protectPDF,
    fillPDFForms,
    convertImages,
    compressImages,
    cropImages,
    transformImages,
    inspectImages,
    stripImageMetadata,
    watermarkImages,
    contactSheet,
    checksum,
    transcodeVideo,
    resizeVideo,
    trimMedia,
    removeAudio,
    extractAudio,
    convertAudio,
    exportFrames,
    mergeAudio,
    adjustLoudness,
    renameFiles,
    organizeFiles,
    createZIP,
    extractZIP,
    findDuplicates,
    folderSizes,
    verifyChecksums,
    inspectFiles,
    imageOCR,
    textDiff,
    textCleanup,
    renderTextPDF,
    qrCodes,
};

inline constexpr std::size_t workflowCount = 48;

// The stored and transmitted form: a category word, a point and a snake-case task name.
std::string_view rawValue(WorkflowID id) noexcept;
// Exact, case-sensitive; any other string gives nothing.
std::optional<WorkflowID> workflowIDFromRaw(std::string_view raw) noexcept;
// Every case in declared order.
std::span<const WorkflowID, workflowCount> allWorkflowIDs() noexcept;

enum class WorkflowCategory { pdf, images, files, media, documents };

// "PDFs", "Images", "Files", "Media", "Text & extras": display name and serialised form at once.
std::string_view displayName(WorkflowCategory category) noexcept;
std::optional<WorkflowCategory> workflowCategoryFromDisplayName(std::string_view name) noexcept;
std::span<const WorkflowCategory, 5> allWorkflowCategories() noexcept;

// One catalog row. Immutable by convention: the catalog hands out const references only.
struct WorkflowDefinition
{
    WorkflowID id;
    std::int64_t version = 1;
    std::string title;
    std::string subtitle;
    WorkflowCategory category;
    std::string symbol;
    std::vector<std::string> keywords;
    // Lower-case, without the point; empty means any file.
    std::vector<std::string> acceptedExtensions;
    std::int64_t minimumInputs = 1;
    std::string outputDescription;
    std::string limitation;

    std::int64_t maximumInputs() const noexcept;
    // The single-document PDF tasks, which show page thumbnails.
    bool needsPDFPreview() const noexcept;

    bool operator==(const WorkflowDefinition&) const = default;
};

// All eleven fields under their own names; id as its raw value, category as its display name.
nlohmann::json toJSON(const WorkflowDefinition& definition);
// Throws DecodingError when a key is missing, a value has the wrong type or names no task or category.
WorkflowDefinition workflowDefinitionFromJSON(const nlohmann::json& json);

namespace WorkflowCatalog {

// The 48 rows in catalog order; built once, safe to read from any thread.
const std::vector<WorkflowDefinition>& all();
const WorkflowDefinition& definition(WorkflowID id);
// A file's extension as the accepted lists spell it: the text after the last point of its name, with
// ASCII letters lower-cased; empty for a name without one or that only begins with one.
std::string lowercaseExtension(const std::filesystem::path& file);

} // namespace WorkflowCatalog

namespace MediaFileTextCatalog {

// The media, file and text tasks: the rows at positions 27 to 48, whose keywords are their raw identifier,
// title and subtitle.
const std::vector<WorkflowDefinition>& definitions();

WorkflowDefinition item(WorkflowID id,
    std::string title,
    std::string subtitle,
    WorkflowCategory category,
    std::string symbol,
    std::vector<std::string> acceptedExtensions,
    std::string outputDescription,
    std::string limitation,
    std::int64_t minimum);

} // namespace MediaFileTextCatalog

} // namespace Quillet

template <> struct std::hash<Quillet::WorkflowDefinition>
{
    std::size_t operator()(const Quillet::WorkflowDefinition& definition) const noexcept;
};
