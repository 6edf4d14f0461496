#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Every summary and progress sentence of the tasks that holds a count, in one place so that each
// follows the one plural rule (`counted`): the singular for a count of 1, the plural otherwise. The
// Spanish table holds each sentence's plural key and one key for every form that says 1.
namespace Quillet::CountedSentences {

// Built-in tasks.
std::string resizeProgress(std::int64_t done, std::int64_t total);
std::string resizedCopies(std::int64_t copies);
std::string combineProgress(std::int64_t done, std::int64_t total);
std::string combinedPDFs(std::int64_t pdfs, std::int64_t pages);
std::string checksumProgress(std::int64_t done, std::int64_t total);
std::string fingerprints(std::int64_t files);

// Recipes and per-file runs of the durable executor.
std::string completedSteps(std::int64_t steps);
std::string perFileOutcome(std::int64_t succeeded, std::int64_t failed);

// Images; `inputSize` and `outputSize` are byte counts already formatted.
std::string imageProgress(std::int64_t done, std::int64_t total);
std::string verifiedImageCopies(std::int64_t copies, std::string_view inputSize, std::string_view outputSize);
std::string placedThumbnails(std::int64_t thumbnails);
std::string contactSheet(std::int64_t images);

// PDF.
std::string savedPDFPages(std::int64_t pages);
std::string savedPageGroups(std::int64_t groups);
std::string splitPages(std::int64_t pages, std::int64_t pdfs);
std::string exportedPages(std::int64_t pages, std::int64_t dpi);
std::string reducedBytes(std::int64_t before, std::int64_t after);
std::string unchangedCopy(std::int64_t bytes);
std::string extractedText(std::int64_t pages);
std::string protectedPages(std::int64_t pages);
std::string filledFields(std::int64_t fields);
std::string recognizedLines(std::int64_t lines, std::int64_t retainedPages);
std::string imagesPDF(std::int64_t images);

// Files; `totalSize` is a byte count already formatted.
std::string copyProgress(std::int64_t done, std::int64_t total);
std::string savedCopies(std::int64_t copies);
std::string packedFiles(std::int64_t files);
std::string extractedFiles(std::int64_t files, bool quarantined);
std::string duplicateProgress(std::int64_t compared);
std::string duplicateGroups(std::int64_t groups);
std::string measuredFiles(std::int64_t files, std::string_view totalSize);
std::string checkedManifest(std::int64_t matched, std::int64_t mismatched);
std::string inspectedFiles(std::int64_t files);

// Media.
std::string processedRecordings(std::int64_t recordings);

// Documents.
std::string documentProgress(std::int64_t done, std::int64_t total);
std::string verifiedCopies(std::int64_t copies);
std::string comparedLines(std::int64_t changes);
std::string readQRMessages(std::int64_t messages);

} // namespace Quillet::CountedSentences
