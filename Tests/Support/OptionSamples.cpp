/*
 * Supplies a fixed table of ready-made task options for tests to loop over. Each row pairs a
 * sample name and a task with an options value, and the whole table is built on the first call and
 * shared by later ones. The first three rows hold a struct of WorkflowOptions directly, while the
 * others wrap the task's struct in the options type of its group.
 */
#include "Support/OptionSamples.h"

namespace Quillet::Testing {

// A row lists name, task and options in the order OptionSample declares them, so reordering its
// members breaks the table. The braces nest from the outside in: {P{P::Split{3}}} is a
// WorkflowOptions made from a PDFOptions that holds Split with 3. The two qrCodes rows share a
// task, so a sample is told apart by its name, which must stay unique; PrintTo prints nothing
// else.
const std::vector<OptionSample>& validOptionSamples()
{
    using W = WorkflowID;
    using P = PDFOptions;
    using I = ImageOptions;
    using M = MediaOptions;
    using F = FileOptions;
    using D = DocumentOptions;
    // A local static is initialized once, even when several threads make the first call together.
    // Some values are deliberately uneven in form: the extracted pages 2, 1, 7 are out of order,
    // and the PDF watermark has a slash and a non-ASCII letter, so a comparison can tell when
    // pages were sorted or text was altered.
    static const std::vector<OptionSample> samples = {
        {"mergePDF", W::mergePDF, {WorkflowOptions::MergePDF{}}},
        {"resizeImages", W::resizeImages, {WorkflowOptions::ResizeImages{1600}}},
        {"checksum", W::checksum, {WorkflowOptions::Checksum{}}},
        {"splitPDF", W::splitPDF, {P{P::Split{3}}}},
        {"extractPDFPages", W::extractPDFPages, {P{P::Extract{{2, 1, 7}}}}},
        {"removePDFPages", W::removePDFPages, {P{P::Remove{{4}}}}},
        {"rotatePDFPages", W::rotatePDFPages, {P{P::Rotate{{1, 3}, 90}}}},
        {"reorderPDFPages", W::reorderPDFPages, {P{P::Reorder{{3, 1, 2}}}}},
        {"imagesToPDF", W::imagesToPDF, {P{P::FromImages{}}}},
        {"pdfToImages", W::pdfToImages, {P{P::ToImages{216}}}},
        {"compressPDF", W::compressPDF, {P{P::Compress{}}}},
        {"cropPDF", W::cropPDF, {P{P::Crop{12}}}},
        {"numberPDF", W::numberPDF, {P{P::Number{5}}}},
        {"watermarkPDF", W::watermarkPDF, {P{P::Watermark{"Confidencial / ñ"}}}},
        {"extractPDFText", W::extractPDFText, {P{P::ExtractText{}}}},
        {"ocrPDF", W::ocrPDF, {P{P::OCR{}}}},
        {"protectPDF", W::protectPDF, {P{P::Protect{"correct horse"}}}},
        {"fillPDFForms", W::fillPDFForms, {P{P::Fill{{{"Name", "Ana"}, {"City", "Málaga"}, {"Notes", ""}}}}}},
        {"convertImages", W::convertImages, {I{I::Convert{ImageFormat::heic, 0.75}}}},
        {"compressImages", W::compressImages, {I{I::Compress{0.5}}}},
        {"cropImages", W::cropImages, {I{I::Crop{40}}}},
        {"transformImages", W::transformImages, {I{I::Transform{ImageTransform::mirrorVertical}}}},
        {"inspectImages", W::inspectImages, {I{I::Inspect{}}}},
        {"stripImageMetadata", W::stripImageMetadata, {I{I::RemoveMetadata{}}}},
        {"watermarkImages", W::watermarkImages, {I{I::Watermark{"DRAFT"}}}},
        {"contactSheet", W::contactSheet, {I{I::ContactSheet{}}}},
        {"transcodeVideo", W::transcodeVideo, {M{M::Transcode{VideoQuality::highest}}}},
        {"resizeVideo", W::resizeVideo, {M{M::Resize{1080}}}},
        {"trimMedia", W::trimMedia, {M{M::Trim{2.5, 10}}}},
        {"removeAudio", W::removeAudio, {M{M::RemoveAudio{}}}},
        {"extractAudio", W::extractAudio, {M{M::ExtractAudio{}}}},
        {"convertAudio", W::convertAudio, {M{M::ConvertAudio{AudioFormat::wav}}}},
        {"exportFrames", W::exportFrames, {M{M::Frames{30}}}},
        {"mergeAudio", W::mergeAudio, {M{M::MergeAudio{}}}},
        {"adjustLoudness", W::adjustLoudness, {M{M::Loudness{-3.5}}}},
        {"renameFiles", W::renameFiles,
            {F{F::Rename{RenameOptions("", "", "", "", false, true, NameCase::uppercase)}}}},
        {"organizeFiles", W::organizeFiles, {F{F::Organize{OrganizationRule::modifiedMonth}}}},
        {"createZIP", W::createZIP, {F{F::CreateZIP{}}}},
        {"extractZIP", W::extractZIP, {F{F::ExtractZIP{}}}},
        {"findDuplicates", W::findDuplicates, {F{F::Duplicates{}}}},
        {"folderSizes", W::folderSizes, {F{F::FolderSizes{}}}},
        {"verifyChecksums", W::verifyChecksums, {F{F::VerifyChecksums{}}}},
        {"inspectFiles", W::inspectFiles, {F{F::Inspect{}}}},
        {"imageOCR", W::imageOCR, {D{D::ImageOCR{}}}},
        {"textDiff", W::textDiff, {D{D::Diff{}}}},
        {"textCleanup", W::textCleanup, {D{D::Cleanup{}}}},
        {"renderTextPDF", W::renderTextPDF, {D{D::RenderPDF{}}}},
        {"qrCodesGenerate", W::qrCodes, {D{D::QRGenerate{"https://example.org/a?b=1"}}}},
        {"qrCodesRead", W::qrCodes, {D{D::QRRead{}}}},
    };
    // The table lives until the program ends, so callers may keep the reference or pointers to
    // rows; const keeps one test from changing the samples of another.
    return samples;
}

} // namespace Quillet::Testing
