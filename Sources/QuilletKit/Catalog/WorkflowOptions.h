#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Catalog/Catalog.h"
#include "Catalog/OptionEnumerations.h"

namespace Quillet {

class JSONReader;

// How one run of one task is to be done. Every option type is a plain value; the tagged unions are
// std::variant members named `value`, one alternative per case in declared order, and each case
// struct carries its stored case name. Equality is numeric for doubles and canonical equivalence
// (NFC) for strings; the `fill` fields compare as dictionaries.
//
// validate(id) checks that the options belong to task `id` and that every value is in range; it
// throws QuilletError(invalidOptions) and never corrects a value. A string that is not valid UTF-8
// never passes a check that measures it.

struct RenameOptions
{
    RenameOptions(std::string prefix,
        std::string suffix,
        std::string find,
        std::string replacement,
        bool sequence,
        bool includeDate,
        NameCase letterCase);

    std::string prefix;
    std::string suffix;
    std::string find;
    std::string replacement;
    bool sequence;
    bool includeDate;
    NameCase letterCase;

    // Checks prefix, suffix, find and replacement: at most 60 bytes, none of "/", ":" and "\", no
    // control character (Cc, Cf).
    void validate() const;

    friend bool operator==(const RenameOptions& a, const RenameOptions& b);
};

struct PDFOptions
{
    struct Split
    {
        static constexpr std::string_view caseName = "split";
        std::int64_t pagesPerFile;
        bool operator==(const Split&) const = default;
    };
    struct Extract
    {
        static constexpr std::string_view caseName = "extract";
        std::vector<std::int64_t> pages;
        bool operator==(const Extract&) const = default;
    };
    struct Remove
    {
        static constexpr std::string_view caseName = "remove";
        std::vector<std::int64_t> pages;
        bool operator==(const Remove&) const = default;
    };
    struct Rotate
    {
        static constexpr std::string_view caseName = "rotate";
        std::vector<std::int64_t> pages;
        std::int64_t degrees;
        bool operator==(const Rotate&) const = default;
    };
    struct Reorder
    {
        static constexpr std::string_view caseName = "reorder";
        std::vector<std::int64_t> pages;
        bool operator==(const Reorder&) const = default;
    };
    struct FromImages
    {
        static constexpr std::string_view caseName = "fromImages";
        bool operator==(const FromImages&) const = default;
    };
    struct ToImages
    {
        static constexpr std::string_view caseName = "toImages";
        std::int64_t dpi;
        bool operator==(const ToImages&) const = default;
    };
    struct Compress
    {
        static constexpr std::string_view caseName = "compress";
        bool operator==(const Compress&) const = default;
    };
    struct Crop
    {
        static constexpr std::string_view caseName = "crop";
        std::int64_t insetPercent;
        bool operator==(const Crop&) const = default;
    };
    struct Number
    {
        static constexpr std::string_view caseName = "number";
        std::int64_t start;
        bool operator==(const Number&) const = default;
    };
    struct Watermark
    {
        static constexpr std::string_view caseName = "watermark";
        std::string text;
        friend bool operator==(const Watermark& a, const Watermark& b);
    };
    struct ExtractText
    {
        static constexpr std::string_view caseName = "extractText";
        bool operator==(const ExtractText&) const = default;
    };
    struct OCR
    {
        static constexpr std::string_view caseName = "ocr";
        bool operator==(const OCR&) const = default;
    };
    struct Protect
    {
        static constexpr std::string_view caseName = "protect";
        std::string password;
        friend bool operator==(const Protect& a, const Protect& b);
    };
    struct Fill
    {
        static constexpr std::string_view caseName = "fill";
        // Field name to value.
        std::map<std::string, std::string> fields;
        friend bool operator==(const Fill& a, const Fill& b);
    };

    using Value = std::variant<Split,
        Extract,
        Remove,
        Rotate,
        Reorder,
        FromImages,
        ToImages,
        Compress,
        Crop,
        Number,
        Watermark,
        ExtractText,
        OCR,
        Protect,
        Fill>;
    static constexpr std::string_view caseName = "pdf";
    Value value;

    void validate(WorkflowID id) const;
    // Up to OptionBounds::maximumListedPages entries, no repeats, each within OptionBounds::listedPage.
    static bool validPages(std::span<const std::int64_t> pages);
    // Not blank once whitespace and newlines are trimmed, at most 80 characters, no control character.
    static bool validText(std::string_view text);

    bool operator==(const PDFOptions&) const = default;
};

struct ImageOptions
{
    struct Convert
    {
        static constexpr std::string_view caseName = "convert";
        ImageFormat format;
        double quality;
        bool operator==(const Convert&) const = default;
    };
    struct Compress
    {
        static constexpr std::string_view caseName = "compress";
        double quality;
        bool operator==(const Compress&) const = default;
    };
    struct Crop
    {
        static constexpr std::string_view caseName = "crop";
        std::int64_t insetPercent;
        bool operator==(const Crop&) const = default;
    };
    struct Transform
    {
        static constexpr std::string_view caseName = "transform";
        ImageTransform transform; // unlabelled ("_0")
        bool operator==(const Transform&) const = default;
    };
    struct Inspect
    {
        static constexpr std::string_view caseName = "inspect";
        bool operator==(const Inspect&) const = default;
    };
    struct RemoveMetadata
    {
        static constexpr std::string_view caseName = "removeMetadata";
        bool operator==(const RemoveMetadata&) const = default;
    };
    struct Watermark
    {
        static constexpr std::string_view caseName = "watermark";
        std::string text;
        friend bool operator==(const Watermark& a, const Watermark& b);
    };
    struct ContactSheet
    {
        static constexpr std::string_view caseName = "contactSheet";
        bool operator==(const ContactSheet&) const = default;
    };

    using Value = std::variant<Convert, Compress, Crop, Transform, Inspect, RemoveMetadata, Watermark, ContactSheet>;
    static constexpr std::string_view caseName = "image";
    Value value;

    void validate(WorkflowID id) const;
    bool operator==(const ImageOptions&) const = default;
};

struct MediaOptions
{
    struct Transcode
    {
        static constexpr std::string_view caseName = "transcode";
        VideoQuality quality; // unlabelled ("_0")
        bool operator==(const Transcode&) const = default;
    };
    struct Resize
    {
        static constexpr std::string_view caseName = "resize";
        std::int64_t height;
        bool operator==(const Resize&) const = default;
    };
    struct Trim
    {
        static constexpr std::string_view caseName = "trim";
        double start; // seconds from the beginning
        double end;
        bool operator==(const Trim&) const = default;
    };
    struct RemoveAudio
    {
        static constexpr std::string_view caseName = "removeAudio";
        bool operator==(const RemoveAudio&) const = default;
    };
    struct ExtractAudio
    {
        static constexpr std::string_view caseName = "extractAudio";
        bool operator==(const ExtractAudio&) const = default;
    };
    struct ConvertAudio
    {
        static constexpr std::string_view caseName = "convertAudio";
        AudioFormat format; // unlabelled ("_0")
        bool operator==(const ConvertAudio&) const = default;
    };
    struct Frames
    {
        static constexpr std::string_view caseName = "frames";
        std::int64_t count;
        bool operator==(const Frames&) const = default;
    };
    struct MergeAudio
    {
        static constexpr std::string_view caseName = "mergeAudio";
        bool operator==(const MergeAudio&) const = default;
    };
    struct Loudness
    {
        static constexpr std::string_view caseName = "loudness";
        double decibels; // gain
        bool operator==(const Loudness&) const = default;
    };

    using Value
        = std::variant<Transcode, Resize, Trim, RemoveAudio, ExtractAudio, ConvertAudio, Frames, MergeAudio, Loudness>;
    static constexpr std::string_view caseName = "media";
    Value value;

    void validate(WorkflowID id) const;
    bool operator==(const MediaOptions&) const = default;
};

struct FileOptions
{
    struct Rename
    {
        static constexpr std::string_view caseName = "rename";
        RenameOptions settings; // unlabelled ("_0")
        bool operator==(const Rename&) const = default;
    };
    struct Organize
    {
        static constexpr std::string_view caseName = "organize";
        OrganizationRule rule; // unlabelled ("_0")
        bool operator==(const Organize&) const = default;
    };
    struct CreateZIP
    {
        static constexpr std::string_view caseName = "createZIP";
        bool operator==(const CreateZIP&) const = default;
    };
    struct ExtractZIP
    {
        static constexpr std::string_view caseName = "extractZIP";
        bool operator==(const ExtractZIP&) const = default;
    };
    struct Duplicates
    {
        static constexpr std::string_view caseName = "duplicates";
        bool operator==(const Duplicates&) const = default;
    };
    struct FolderSizes
    {
        static constexpr std::string_view caseName = "folderSizes";
        bool operator==(const FolderSizes&) const = default;
    };
    struct VerifyChecksums
    {
        static constexpr std::string_view caseName = "verifyChecksums";
        bool operator==(const VerifyChecksums&) const = default;
    };
    struct Inspect
    {
        static constexpr std::string_view caseName = "inspect";
        bool operator==(const Inspect&) const = default;
    };

    using Value
        = std::variant<Rename, Organize, CreateZIP, ExtractZIP, Duplicates, FolderSizes, VerifyChecksums, Inspect>;
    static constexpr std::string_view caseName = "files";
    Value value;

    void validate(WorkflowID id) const;
    bool operator==(const FileOptions&) const = default;
};

struct DocumentOptions
{
    struct ImageOCR
    {
        static constexpr std::string_view caseName = "imageOCR";
        bool operator==(const ImageOCR&) const = default;
    };
    struct Diff
    {
        static constexpr std::string_view caseName = "diff";
        bool operator==(const Diff&) const = default;
    };
    struct Cleanup
    {
        static constexpr std::string_view caseName = "cleanup";
        bool operator==(const Cleanup&) const = default;
    };
    struct RenderPDF
    {
        static constexpr std::string_view caseName = "renderPDF";
        bool operator==(const RenderPDF&) const = default;
    };
    struct QRGenerate
    {
        static constexpr std::string_view caseName = "qrGenerate";
        std::string text;
        friend bool operator==(const QRGenerate& a, const QRGenerate& b);
    };
    struct QRRead
    {
        static constexpr std::string_view caseName = "qrRead";
        bool operator==(const QRRead&) const = default;
    };

    using Value = std::variant<ImageOCR, Diff, Cleanup, RenderPDF, QRGenerate, QRRead>;
    static constexpr std::string_view caseName = "document";
    Value value;

    void validate(WorkflowID id) const;
    bool operator==(const DocumentOptions&) const = default;
};

struct WorkflowOptions
{
    struct MergePDF
    {
        static constexpr std::string_view caseName = "mergePDF";
        bool operator==(const MergePDF&) const = default;
    };
    struct ResizeImages
    {
        static constexpr std::string_view caseName = "resizeImages";
        std::int64_t longestEdge; // pixels
        bool operator==(const ResizeImages&) const = default;
    };
    struct Checksum
    {
        static constexpr std::string_view caseName = "checksum";
        bool operator==(const Checksum&) const = default;
    };

    // The family records are unlabelled payloads ("_0") of the cases "pdf", "image", "media",
    // "files" and "document".
    using Value = std::
        variant<MergePDF, ResizeImages, Checksum, PDFOptions, ImageOptions, MediaOptions, FileOptions, DocumentOptions>;
    Value value;

    void validate(WorkflowID id) const;
    bool operator==(const WorkflowOptions&) const = default;
};

// The options a task starts with in the workspace: longest edge 1600, 1 page per file, 90 degrees,
// 144 dpi, 10 % inset, numbers from 1, "DRAFT", png at quality 0.8, clockwise, balanced video, 720
// lines, a trim from 0 to 2 s, m4a, 3 frames, -6 dB, rename with sequence numbers only, by file type,
// a QR code of "Hello from Quillet". Page lists, the password and the form fields start empty, so
// those tasks' defaults do not validate until the user has chosen.
WorkflowOptions defaultOptions(WorkflowID id);

// The stored form: a tagged union is an object with one key, the case name, whose value is an
// object holding the labelled payload, the unlabelled payload under "_0", or nothing.
nlohmann::json toJSON(const WorkflowOptions& options);
nlohmann::json toJSON(const PDFOptions& options);
nlohmann::json toJSON(const ImageOptions& options);
nlohmann::json toJSON(const MediaOptions& options);
nlohmann::json toJSON(const FileOptions& options);
nlohmann::json toJSON(const DocumentOptions& options);
nlohmann::json toJSON(const RenameOptions& options);

// Reading throws DecodingError: typeMismatch "Invalid number of keys found, expected one." (at the
// union's own path) when no key or more than one names a case; keyNotFound, valueNotFound,
// typeMismatch or dataCorrupted for a payload that is missing, of the wrong type or not a raw value.
// Keys that name no case, and extra keys inside a payload, are ignored. Ranges are not checked.
WorkflowOptions workflowOptionsFromJSON(const nlohmann::json& json);
WorkflowOptions workflowOptionsFromJSON(const JSONReader& reader);
PDFOptions pdfOptionsFromJSON(const JSONReader& reader);
ImageOptions imageOptionsFromJSON(const JSONReader& reader);
MediaOptions mediaOptionsFromJSON(const JSONReader& reader);
FileOptions fileOptionsFromJSON(const JSONReader& reader);
DocumentOptions documentOptionsFromJSON(const JSONReader& reader);
RenameOptions renameOptionsFromJSON(const JSONReader& reader);

} // namespace Quillet
