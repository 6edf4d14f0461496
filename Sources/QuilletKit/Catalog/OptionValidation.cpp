#include <cmath>
#include <set>

#include "Catalog/OptionBounds.h"
#include "Catalog/WorkflowOptions.h"
#include "Core/Overloaded.h"
#include "Core/QuilletError.h"
#include "Core/UnicodeText.h"

namespace Quillet {

namespace {

// The error carries only the code, not which rule failed. The attribute tells the compiler that
// control does not come back.
[[noreturn]] void invalid()
{
    throw QuilletError(QuilletError::Code::invalidOptions);
}

void require(bool condition)
{
    if (!condition)
        invalid();
}

bool inRange(std::int64_t value, Bounds<std::int64_t> bounds)
{
    return bounds.contains(value);
}

// NaN and the infinities fail every comparison below except the infinities against one bound, so
// finiteness is checked first.
template <typename Number> bool inRange(double value, Bounds<Number> bounds)
{
    return std::isfinite(value) && value >= static_cast<double>(bounds.minimum)
        && value <= static_cast<double>(bounds.maximum);
}

// A text for which no count is available is refused, not taken as having zero characters.
bool characterCountAtMost(std::string_view text, std::size_t maximum)
{
    auto count = UnicodeText::characterCount(text);
    return count && *count <= maximum;
}

bool validPassword(std::string_view password)
{
    if (!OptionBounds::passwordBytes.contains(password.size()))
        return false;
    for (char c : password) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E)
            return false;
    }
    return !UnicodeText::trimmingWhitespace(password).empty();
}

bool validFields(const std::map<std::string, std::string>& fields)
{
    if (fields.empty() || fields.size() > OptionBounds::maximumFormFields)
        return false;
    for (const auto& [name, value] : fields) {
        if (name.empty() || !characterCountAtMost(name, OptionBounds::maximumFieldNameCharacters)
            || !characterCountAtMost(value, OptionBounds::maximumFieldValueCharacters))
            return false;
    }
    return true;
}

bool validRenameText(std::string_view text)
{
    return text.size() <= OptionBounds::maximumRenameTextBytes && text.find_first_of("/:\\") == std::string_view::npos
        && !UnicodeText::containsControlCharacter(text);
}

} // namespace

bool PDFOptions::validPages(std::span<const std::int64_t> pages)
{
    if (pages.empty() || pages.size() > OptionBounds::maximumListedPages)
        return false;
    std::set<std::int64_t> seen;
    for (auto page : pages) {
        if (!inRange(page, OptionBounds::listedPage) || !seen.insert(page).second)
            return false;
    }
    return true;
}

bool PDFOptions::validText(std::string_view text)
{
    return UnicodeText::isValidUTF8(text) && !UnicodeText::trimmingWhitespaceAndNewlines(text).empty()
        && characterCountAtMost(text, OptionBounds::maximumWatermarkCharacters)
        && !UnicodeText::containsControlCharacter(text);
}

// Throws by itself where the helpers return a bool. The list holds pointers, so the four strings
// are not copied.
void RenameOptions::validate() const
{
    for (const auto* text : {&prefix, &suffix, &find, &replacement})
        require(validRenameText(*text));
}

void WorkflowOptions::validate(WorkflowID id) const
{
    std::visit(Overloaded{
                   [&](const MergePDF&) { require(id == WorkflowID::mergePDF); },
                   [&](const Checksum&) { require(id == WorkflowID::checksum); },
                   [&](const ResizeImages& c) {
                       require(id == WorkflowID::resizeImages && inRange(c.longestEdge, OptionBounds::longestEdge));
                   },
                   [&](const auto& family) { family.validate(id); },
               },
        value);
}

void PDFOptions::validate(WorkflowID id) const
{
    using W = WorkflowID;
    bool valid = std::visit(
        Overloaded{
            [&](const Split& c) { return id == W::splitPDF && inRange(c.pagesPerFile, OptionBounds::pagesPerFile); },
            [&](const Extract& c) { return id == W::extractPDFPages && validPages(c.pages); },
            [&](const Remove& c) { return id == W::removePDFPages && validPages(c.pages); },
            [&](const Rotate& c) {
                return id == W::rotatePDFPages && validPages(c.pages)
                    && (c.degrees == 90 || c.degrees == 180 || c.degrees == 270);
            },
            [&](const Reorder& c) { return id == W::reorderPDFPages && validPages(c.pages); },
            [&](const FromImages&) { return id == W::imagesToPDF; },
            [&](const ToImages& c) { return id == W::pdfToImages && (c.dpi == 72 || c.dpi == 144 || c.dpi == 216); },
            [&](const Compress&) { return id == W::compressPDF; },
            [&](const Crop& c) { return id == W::cropPDF && inRange(c.insetPercent, OptionBounds::insetPercent); },
            [&](const Number& c) { return id == W::numberPDF && inRange(c.start, OptionBounds::startNumber); },
            [&](const Watermark& c) { return id == W::watermarkPDF && validText(c.text); },
            [&](const ExtractText&) { return id == W::extractPDFText; },
            [&](const OCR&) { return id == W::ocrPDF; },
            [&](const Protect& c) { return id == W::protectPDF && validPassword(c.password); },
            [&](const Fill& c) { return id == W::fillPDFForms && validFields(c.fields); },
        },
        value);
    require(valid);
}

void ImageOptions::validate(WorkflowID id) const
{
    using W = WorkflowID;
    bool valid = std::visit(
        Overloaded{
            [&](const Convert& c) { return id == W::convertImages && inRange(c.quality, OptionBounds::quality); },
            [&](const Compress& c) { return id == W::compressImages && inRange(c.quality, OptionBounds::quality); },
            [&](const Crop& c) { return id == W::cropImages && inRange(c.insetPercent, OptionBounds::insetPercent); },
            [&](const Transform&) { return id == W::transformImages; },
            [&](const Inspect&) { return id == W::inspectImages; },
            [&](const RemoveMetadata&) { return id == W::stripImageMetadata; },
            [&](const Watermark& c) { return id == W::watermarkImages && PDFOptions::validText(c.text); },
            [&](const ContactSheet&) { return id == W::contactSheet; },
        },
        value);
    require(valid);
}

void MediaOptions::validate(WorkflowID id) const
{
    using W = WorkflowID;
    bool valid = std::visit(
        Overloaded{
            [&](const Transcode&) { return id == W::transcodeVideo; },
            [&](const Resize& c) {
                return id == W::resizeVideo && (c.height == 480 || c.height == 720 || c.height == 1080);
            },
            [&](const Trim& c) {
                return id == W::trimMedia && inRange(c.start, OptionBounds::trimSeconds)
                    && inRange(c.end, OptionBounds::trimSeconds) && c.end > c.start;
            },
            [&](const RemoveAudio&) { return id == W::removeAudio; },
            [&](const ExtractAudio&) { return id == W::extractAudio; },
            [&](const ConvertAudio&) { return id == W::convertAudio; },
            [&](const Frames& c) { return id == W::exportFrames && inRange(c.count, OptionBounds::frameCount); },
            [&](const MergeAudio&) { return id == W::mergeAudio; },
            [&](const Loudness& c) {
                return id == W::adjustLoudness && inRange(c.decibels, OptionBounds::loudnessDecibels);
            },
        },
        value);
    require(valid);
}

void FileOptions::validate(WorkflowID id) const
{
    using W = WorkflowID;
    bool valid = std::visit(Overloaded{
                                [&](const Rename& c) {
                                    // The identifier is tested before the settings.
                                    // settings.validate throws on a bad text, straight out of the
                                    // visit, so true is reached only when all four texts passed.
                                    if (id != W::renameFiles)
                                        return false;
                                    c.settings.validate();
                                    return true;
                                },
                                [&](const Organize&) { return id == W::organizeFiles; },
                                [&](const CreateZIP&) { return id == W::createZIP; },
                                [&](const ExtractZIP&) { return id == W::extractZIP; },
                                [&](const Duplicates&) { return id == W::findDuplicates; },
                                [&](const FolderSizes&) { return id == W::folderSizes; },
                                [&](const VerifyChecksums&) { return id == W::verifyChecksums; },
                                [&](const Inspect&) { return id == W::inspectFiles; },
                            },
        value);
    require(valid);
}

void DocumentOptions::validate(WorkflowID id) const
{
    using W = WorkflowID;
    bool valid = std::visit(Overloaded{
                                [&](const ImageOCR&) { return id == W::imageOCR; },
                                [&](const Diff&) { return id == W::textDiff; },
                                [&](const Cleanup&) { return id == W::textCleanup; },
                                [&](const RenderPDF&) { return id == W::renderTextPDF; },
                                [&](const QRGenerate& c) {
                                    return id == W::qrCodes && !c.text.empty()
                                        && c.text.size() <= OptionBounds::maximumQRTextBytes
                                        && UnicodeText::isValidUTF8(c.text);
                                },
                                [&](const QRRead&) { return id == W::qrCodes; },
                            },
        value);
    require(valid);
}

} // namespace Quillet
