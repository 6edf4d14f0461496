#include "Catalog/CountedSentences.h"

#include "Core/CountedNoun.h"

namespace Quillet::CountedSentences {

namespace {

// "<verb> <done> of <total> <nouns>": the noun follows the total.
std::string
progressOf(std::string_view verb, std::int64_t done, std::int64_t total, std::string_view one, std::string_view other)
{
    return std::string(verb) + " " + std::to_string(done) + " of " + counted(total, one, other);
}

} // namespace

std::string resizeProgress(std::int64_t done, std::int64_t total)
{
    return progressOf("Resized", done, total, "image", "images");
}

std::string resizedCopies(std::int64_t copies)
{
    return "Created " + counted(copies, "resized PNG copy", "resized PNG copies") + ". Originals preserved.";
}

std::string combineProgress(std::int64_t done, std::int64_t total)
{
    return progressOf("Combined", done, total, "PDF", "PDFs");
}

std::string combinedPDFs(std::int64_t pdfs, std::int64_t pages)
{
    return "Combined " + counted(pdfs, "PDF", "PDFs") + " into " + counted(pages, "page", "pages")
        + ". Originals preserved.";
}

std::string checksumProgress(std::int64_t done, std::int64_t total)
{
    return progressOf("Checked", done, total, "file", "files");
}

std::string fingerprints(std::int64_t files)
{
    return "Created SHA-256 fingerprints for " + counted(files, "file", "files") + ". Originals preserved.";
}

std::string completedSteps(std::int64_t steps)
{
    return "Completed " + counted(steps, "recipe step", "recipe steps")
        + ". Intermediate files were removed; originals preserved.";
}

std::string perFileOutcome(std::int64_t succeeded, std::int64_t failed)
{
    return counted(succeeded, "file", "files") + " succeeded; " + std::to_string(failed)
        + " failed. Originals preserved. Review per-file results in Activity.";
}

std::string imageProgress(std::int64_t done, std::int64_t total)
{
    return progressOf("Processed", done, total, "image", "images");
}

std::string verifiedImageCopies(std::int64_t copies, std::string_view inputSize, std::string_view outputSize)
{
    return "Created " + counted(copies, "verified copy", "verified copies") + ". " + std::string(inputSize)
        + " input \u2192 " + std::string(outputSize) + " output. Originals preserved.";
}

std::string placedThumbnails(std::int64_t thumbnails)
{
    return "Placed " + counted(thumbnails, "thumbnail", "thumbnails");
}

std::string contactSheet(std::int64_t images)
{
    return "Created a contact sheet for " + counted(images, "image", "images") + ". Originals preserved.";
}

std::string savedPDFPages(std::int64_t pages)
{
    return "Saved " + counted(pages, "verified PDF page", "verified PDF pages") + ". Originals preserved.";
}

std::string savedPageGroups(std::int64_t groups)
{
    return "Saved " + counted(groups, "page group", "page groups");
}

std::string splitPages(std::int64_t pages, std::int64_t pdfs)
{
    return "Split " + counted(pages, "page", "pages") + " into " + counted(pdfs, "PDF", "PDFs")
        + ". Originals preserved.";
}

std::string exportedPages(std::int64_t pages, std::int64_t dpi)
{
    return "Exported " + counted(pages, "page", "pages") + " as PNG at " + std::to_string(dpi)
        + " dpi (10,000-pixel edge limit). Originals preserved.";
}

std::string reducedBytes(std::int64_t before, std::int64_t after)
{
    return "Reduced " + counted(before, "byte", "bytes") + " to " + counted(after, "byte", "bytes")
        + ". Images may have lower quality. Originals preserved.";
}

std::string unchangedCopy(std::int64_t bytes)
{
    return "No smaller result was available. Saved an unchanged copy (" + counted(bytes, "byte", "bytes") + ").";
}

std::string extractedText(std::int64_t pages)
{
    return "Extracted existing text from " + counted(pages, "page", "pages")
        + ". Scanned pages may be empty; use OCR for those.";
}

std::string protectedPages(std::int64_t pages)
{
    return "Protected " + counted(pages, "page", "pages")
        + " with an opening password. Quillet does not retain the password.";
}

std::string filledFields(std::int64_t fields)
{
    return "Filled " + counted(fields, "text field", "text fields") + ". Review the saved form before sharing.";
}

std::string recognizedLines(std::int64_t lines, std::int64_t retainedPages)
{
    return "Recognized " + counted(lines, "text line", "text lines") + "; retained "
        + counted(retainedPages, "page", "pages") + " with existing text. Review OCR for mistakes.";
}

std::string imagesPDF(std::int64_t images)
{
    return "Created an A4 PDF with " + counted(images, "image", "images") + ". Originals preserved.";
}

std::string copyProgress(std::int64_t done, std::int64_t total)
{
    return progressOf("Copied", done, total, "file", "files");
}

std::string savedCopies(std::int64_t copies)
{
    return "Saved " + counted(copies, "copy", "copies")
        + " with a name map. Originals remain in their original folders.";
}

std::string packedFiles(std::int64_t files)
{
    return "Packed " + counted(files, "file", "files") + " into a verified ZIP archive. Originals preserved.";
}

std::string extractedFiles(std::int64_t files, bool quarantined)
{
    return "Extracted " + counted(files, "file", "files") + ". Links and unsafe paths were rejected"
        + (quarantined ? "; files remain quarantined." : ".");
}

std::string duplicateProgress(std::int64_t compared)
{
    return "Compared " + counted(compared, "file", "files");
}

std::string duplicateGroups(std::int64_t groups)
{
    return "Found " + counted(groups, "group", "groups")
        + " of identical files. Nothing was deleted. Numbers match the selected order.";
}

std::string measuredFiles(std::int64_t files, std::string_view totalSize)
{
    return "Measured " + counted(files, "visible file", "visible files") + ": " + std::string(totalSize)
        + ". No files changed.";
}

std::string checkedManifest(std::int64_t matched, std::int64_t mismatched)
{
    return std::to_string(matched) + " matched; " + std::to_string(mismatched)
        + " missing, changed or extra. Open the report for details.";
}

std::string inspectedFiles(std::int64_t files)
{
    return "Inspected " + counted(files, "file", "files")
        + ". Signature checks flag common misleading extensions; unknown formats are not certified safe.";
}

std::string processedRecordings(std::int64_t recordings)
{
    return "Processed " + counted(recordings, "recording", "recordings")
        + " and checked the exported media. Originals preserved.";
}

std::string documentProgress(std::int64_t done, std::int64_t total)
{
    return progressOf("Processed", done, total, "file", "files");
}

std::string verifiedCopies(std::int64_t copies)
{
    return "Created " + counted(copies, "verified copy", "verified copies") + ". Originals preserved.";
}

std::string comparedLines(std::int64_t changes)
{
    return "Compared two UTF-8 files: " + counted(changes, "line insertion or removal", "line insertions or removals")
        + ". Originals preserved.";
}

std::string readQRMessages(std::int64_t messages)
{
    return "Read " + counted(messages, "QR message", "QR messages") + ". Links were saved as text and never opened.";
}

} // namespace Quillet::CountedSentences
