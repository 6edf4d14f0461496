/*
 * Supplies the equality operators for options that hold text, and the starting options of each
 * task. Text is compared by Unicode canonical equivalence, so options that differ only in how an
 * accented letter is encoded count as equal. defaultOptions builds the nested variants by
 * identifier and does not validate them; callers run WorkflowOptions::validate for that once the
 * user's values are in place.
 */
#include "Catalog/WorkflowOptions.h"

#include "Core/UnicodeText.h"

#include "Core/QuilletError.h"

namespace Quillet {

namespace {

using UnicodeText::canonicallyEquivalent;

// Keys and values by canonical equivalence; two spellings of one key count as one key, as they
// would in a dictionary keyed by canonically compared strings.
std::map<std::string, std::string> composed(const std::map<std::string, std::string>& fields)
{
    std::map<std::string, std::string> result;
    for (const auto& [name, value] : fields) {
        // A string for which no composed form is returned is used as it is. When two names compose
        // to the same key, the later one in byte order overwrites the earlier: "e" with a
        // combining accent starts with 0x65 and the single code point with 0xC3, so the value of
        // the latter stays.
        result[UnicodeText::canonicalComposition(name).value_or(name)]
            = UnicodeText::canonicalComposition(value).value_or(value);
    }
    return result;
}

} // namespace

// In each initializer the outer name is the member and the name in parentheses is the parameter.
// The strings are taken by value and moved on, so a caller can give up its own without a copy.
RenameOptions::RenameOptions(std::string prefix,
    std::string suffix,
    std::string find,
    std::string replacement,
    bool sequence,
    bool includeDate,
    NameCase letterCase)
    : prefix(std::move(prefix))
    , suffix(std::move(suffix))
    , find(std::move(find))
    , replacement(std::move(replacement))
    , sequence(sequence)
    , includeDate(includeDate)
    , letterCase(letterCase)
{ }

// Equal options can differ in bytes, so do not hash or compare their raw strings where this
// equality is expected. The byte limit in validation can also tell them apart: thirty composed "é"
// take 60 bytes, and the same text decomposed takes 90.
bool operator==(const RenameOptions& a, const RenameOptions& b)
{
    return canonicallyEquivalent(a.prefix, b.prefix) && canonicallyEquivalent(a.suffix, b.suffix)
        && canonicallyEquivalent(a.find, b.find) && canonicallyEquivalent(a.replacement, b.replacement)
        && a.sequence == b.sequence && a.includeDate == b.includeDate && a.letterCase == b.letterCase;
}

bool operator==(const PDFOptions::Watermark& a, const PDFOptions::Watermark& b)
{
    return canonicallyEquivalent(a.text, b.text);
}

// For a password that passed validation this is plain byte equality, since printable ASCII has no
// second spelling.
bool operator==(const PDFOptions::Protect& a, const PDFOptions::Protect& b)
{
    return canonicallyEquivalent(a.password, b.password);
}

// Identical maps are settled by the first comparison without composing anything. The sizes are
// compared on the maps as given, so different counts end the test early; only then are both
// composed.
bool operator==(const PDFOptions::Fill& a, const PDFOptions::Fill& b)
{
    if (a.fields == b.fields)
        return true;
    return a.fields.size() == b.fields.size() && composed(a.fields) == composed(b.fields);
}

bool operator==(const ImageOptions::Watermark& a, const ImageOptions::Watermark& b)
{
    return canonicallyEquivalent(a.text, b.text);
}

bool operator==(const DocumentOptions::QRGenerate& a, const DocumentOptions::QRGenerate& b)
{
    return canonicallyEquivalent(a.text, b.text);
}

// The switch has no default label, so compilers that check enum switches can warn when a new
// identifier has no case here.
WorkflowOptions defaultOptions(WorkflowID id)
{
    using W = WorkflowOptions;
    switch (id) {
    case WorkflowID::mergePDF:
        return {W::MergePDF{}};
    case WorkflowID::resizeImages:
        // IntentValidator uses the same 1600 when no edge is given; change both together.
        return {W::ResizeImages{1600}};
    case WorkflowID::checksum:
        return {W::Checksum{}};
    case WorkflowID::splitPDF:
        // The braces follow the nesting: WorkflowOptions holds a PDFOptions, which in turn holds
        // the Split. The three direct types above need no middle layer.
        return {PDFOptions{PDFOptions::Split{1}}};
    case WorkflowID::extractPDFPages:
        return {PDFOptions{PDFOptions::Extract{}}};
    case WorkflowID::removePDFPages:
        return {PDFOptions{PDFOptions::Remove{}}};
    case WorkflowID::rotatePDFPages:
        // The page list starts empty, and validPages refuses an empty list, so these options do
        // not pass validation until pages are chosen. The 90 degrees are valid already.
        return {PDFOptions{PDFOptions::Rotate{{}, 90}}};
    case WorkflowID::reorderPDFPages:
        return {PDFOptions{PDFOptions::Reorder{}}};
    case WorkflowID::imagesToPDF:
        return {PDFOptions{PDFOptions::FromImages{}}};
    case WorkflowID::pdfToImages:
        // Must be one of the resolutions that PDFOptions::validate accepts: 72, 144 or 216.
        return {PDFOptions{PDFOptions::ToImages{144}}};
    case WorkflowID::compressPDF:
        return {PDFOptions{PDFOptions::Compress{}}};
    case WorkflowID::cropPDF:
        return {PDFOptions{PDFOptions::Crop{10}}};
    case WorkflowID::numberPDF:
        return {PDFOptions{PDFOptions::Number{1}}};
    case WorkflowID::watermarkPDF:
        return {PDFOptions{PDFOptions::Watermark{"DRAFT"}}};
    case WorkflowID::extractPDFText:
        return {PDFOptions{PDFOptions::ExtractText{}}};
    case WorkflowID::ocrPDF:
        return {PDFOptions{PDFOptions::OCR{}}};
    case WorkflowID::protectPDF:
        return {PDFOptions{PDFOptions::Protect{""}}};
    case WorkflowID::fillPDFForms:
        return {PDFOptions{PDFOptions::Fill{}}};
    case WorkflowID::convertImages:
        return {ImageOptions{ImageOptions::Convert{ImageFormat::png, 0.8}}};
    case WorkflowID::compressImages:
        return {ImageOptions{ImageOptions::Compress{0.8}}};
    case WorkflowID::cropImages:
        return {ImageOptions{ImageOptions::Crop{10}}};
    case WorkflowID::transformImages:
        return {ImageOptions{ImageOptions::Transform{ImageTransform::clockwise}}};
    case WorkflowID::inspectImages:
        return {ImageOptions{ImageOptions::Inspect{}}};
    case WorkflowID::stripImageMetadata:
        return {ImageOptions{ImageOptions::RemoveMetadata{}}};
    case WorkflowID::watermarkImages:
        return {ImageOptions{ImageOptions::Watermark{"DRAFT"}}};
    case WorkflowID::contactSheet:
        return {ImageOptions{ImageOptions::ContactSheet{}}};
    case WorkflowID::transcodeVideo:
        return {MediaOptions{MediaOptions::Transcode{VideoQuality::balanced}}};
    case WorkflowID::resizeVideo:
        // Must be one of the accepted heights: 480, 720 or 1080.
        return {MediaOptions{MediaOptions::Resize{720}}};
    case WorkflowID::trimMedia:
        // The end must lie above the start for validation, so the two cannot both begin at 0.
        return {MediaOptions{MediaOptions::Trim{0, 2.0}}};
    case WorkflowID::removeAudio:
        return {MediaOptions{MediaOptions::RemoveAudio{}}};
    case WorkflowID::extractAudio:
        return {MediaOptions{MediaOptions::ExtractAudio{}}};
    case WorkflowID::convertAudio:
        return {MediaOptions{MediaOptions::ConvertAudio{AudioFormat::m4a}}};
    case WorkflowID::exportFrames:
        return {MediaOptions{MediaOptions::Frames{3}}};
    case WorkflowID::mergeAudio:
        return {MediaOptions{MediaOptions::MergeAudio{}}};
    case WorkflowID::adjustLoudness:
        return {MediaOptions{MediaOptions::Loudness{-6.0}}};
    case WorkflowID::renameFiles:
        // Of the two flags, sequence starts on and includeDate off; letter case is left alone.
        return {FileOptions{FileOptions::Rename{RenameOptions("", "", "", "", true, false, NameCase::unchanged)}}};
    case WorkflowID::organizeFiles:
        return {FileOptions{FileOptions::Organize{OrganizationRule::fileType}}};
    case WorkflowID::createZIP:
        return {FileOptions{FileOptions::CreateZIP{}}};
    case WorkflowID::extractZIP:
        return {FileOptions{FileOptions::ExtractZIP{}}};
    case WorkflowID::findDuplicates:
        return {FileOptions{FileOptions::Duplicates{}}};
    case WorkflowID::folderSizes:
        return {FileOptions{FileOptions::FolderSizes{}}};
    case WorkflowID::verifyChecksums:
        return {FileOptions{FileOptions::VerifyChecksums{}}};
    case WorkflowID::inspectFiles:
        return {FileOptions{FileOptions::Inspect{}}};
    case WorkflowID::imageOCR:
        return {DocumentOptions{DocumentOptions::ImageOCR{}}};
    case WorkflowID::textDiff:
        return {DocumentOptions{DocumentOptions::Diff{}}};
    case WorkflowID::textCleanup:
        return {DocumentOptions{DocumentOptions::Cleanup{}}};
    case WorkflowID::renderTextPDF:
        return {DocumentOptions{DocumentOptions::RenderPDF{}}};
    case WorkflowID::qrCodes:
        // This task has two alternatives, and the default is the generating one; reading has to be
        // chosen explicitly.
        return {DocumentOptions{DocumentOptions::QRGenerate{"Hello from Quillet"}}};
    }
    // Reached only when the enum holds a value that no case names, for example an integer cast to
    // WorkflowID.
    throw QuilletError(QuilletError::Code::unknownWorkflow, "not a task identifier");
}

} // namespace Quillet
