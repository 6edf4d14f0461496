/*
 * Converts the option records to and from their stored JSON. Writing starts at a toJSON overload,
 * visits the active alternative and nests its payload under the case name; a family record
 * recurses through toJSON for its own union. Reading mirrors this: decodeUnion finds the one case
 * name present, decodeCase checks its payload object, and a decode overload builds the struct. Key
 * strings are spelled separately in the payload and decode overloads, so both sides must change
 * together. Neither direction calls validate, so an out-of-range value passes through unchanged.
 */
#include "Catalog/WorkflowOptions.h"

#include <array>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "Core/JSONReader.h"

namespace Quillet {

namespace {

using nlohmann::json;

// Carries a type as a function argument. The decode overloads differ in what they return, and C++
// cannot overload on return type alone, so an empty Tag<T> selects the right one.
template <class T> struct Tag
{
};

// Builds a one-key object. Starting from json::object() fixes the result as an object, where a
// braced list with one pair could be taken for an array.
json single(std::string_view key, json value)
{
    json object = json::object();
    object[std::string(key)] = std::move(value);
    return object;
}

// Enumerations are stored by raw value as a JSON string, so renaming a C++ enumerator is harmless
// while changing its raw value breaks existing documents.
template <RawEnumeration E> json raw(E value)
{
    return std::string(rawValue(value));
}

// Payloads of the cases that carry one, as the object under the case key.
json payload(const WorkflowOptions::ResizeImages& c)
{
    return single("longestEdge", c.longestEdge);
}
json payload(const PDFOptions& c)
{
    // The nested toJSON adds the family's own case key, so splitting every 2 pages becomes
    // {"pdf":{"_0":{"split":{"pagesPerFile":2}}}}.
    return single("_0", toJSON(c));
}
json payload(const ImageOptions& c)
{
    return single("_0", toJSON(c));
}
json payload(const MediaOptions& c)
{
    return single("_0", toJSON(c));
}
json payload(const FileOptions& c)
{
    return single("_0", toJSON(c));
}
json payload(const DocumentOptions& c)
{
    return single("_0", toJSON(c));
}

json payload(const PDFOptions::Split& c)
{
    return single("pagesPerFile", c.pagesPerFile);
}
json payload(const PDFOptions::Extract& c)
{
    // An empty page list is written as [], not null or a missing key, so an unfinished choice
    // keeps its shape.
    return single("pages", c.pages);
}
json payload(const PDFOptions::Remove& c)
{
    return single("pages", c.pages);
}
json payload(const PDFOptions::Rotate& c)
{
    // With two pairs whose first elements are strings, the library reads the braces as an object
    // rather than nested arrays.
    return json{{"pages", c.pages}, {"degrees", c.degrees}};
}
json payload(const PDFOptions::Reorder& c)
{
    return single("pages", c.pages);
}
json payload(const PDFOptions::ToImages& c)
{
    return single("dpi", c.dpi);
}
json payload(const PDFOptions::Crop& c)
{
    return single("insetPercent", c.insetPercent);
}
json payload(const PDFOptions::Number& c)
{
    return single("start", c.start);
}
json payload(const PDFOptions::Watermark& c)
{
    return single("text", c.text);
}
json payload(const PDFOptions::Protect& c)
{
    return single("password", c.password);
}
json payload(const PDFOptions::Fill& c)
{
    // A default-constructed json is null; starting with an object makes an empty form come out as
    // {}.
    json fields = json::object();
    for (const auto& [name, value] : c.fields)
        fields[name] = value;
    return single("fields", std::move(fields));
}

json payload(const ImageOptions::Convert& c)
{
    return json{{"format", raw(c.format)}, {"quality", c.quality}};
}
json payload(const ImageOptions::Compress& c)
{
    return single("quality", c.quality);
}
json payload(const ImageOptions::Crop& c)
{
    return single("insetPercent", c.insetPercent);
}
json payload(const ImageOptions::Transform& c)
{
    return single("_0", raw(c.transform));
}
json payload(const ImageOptions::Watermark& c)
{
    return single("text", c.text);
}

json payload(const MediaOptions::Transcode& c)
{
    return single("_0", raw(c.quality));
}
json payload(const MediaOptions::Resize& c)
{
    return single("height", c.height);
}
json payload(const MediaOptions::Trim& c)
{
    return json{{"start", c.start}, {"end", c.end}};
}
json payload(const MediaOptions::ConvertAudio& c)
{
    return single("_0", raw(c.format));
}
json payload(const MediaOptions::Frames& c)
{
    return single("count", c.count);
}
json payload(const MediaOptions::Loudness& c)
{
    return single("decibels", c.decibels);
}

json payload(const FileOptions::Rename& c)
{
    // RenameOptions is a plain record, not a union, so its seven keys sit directly under this "_0"
    // with no case name between them.
    return single("_0", toJSON(c.settings));
}
json payload(const FileOptions::Organize& c)
{
    return single("_0", raw(c.rule));
}

json payload(const DocumentOptions::QRGenerate& c)
{
    return single("text", c.text);
}

// Payload overloads must be declared above this template. Their argument types belong to Quillet,
// and argument-dependent lookup does not search the unnamed namespace inside it, so a later
// overload would not be found.
template <class Variant> json encodeUnion(const Variant& value)
{
    return std::visit(
        [](const auto& option) {
            using Case = std::decay_t<decltype(option)>;
            // Static members such as caseName do not count towards emptiness, so a case without
            // fields needs no payload overload and is written as {"compress":{}}. Adding a field
            // to such a case makes the build require both payload and decode overloads.
            if constexpr (std::is_empty_v<Case>)
                return single(Case::caseName, json::object());
            else
                return single(Case::caseName, payload(option));
        },
        value);
}

// Readers of the payload objects, one per case with a payload.
WorkflowOptions::ResizeImages decode(Tag<WorkflowOptions::ResizeImages>, const JSONReader& p)
{
    return {p["longestEdge"].integer()};
}
PDFOptions decode(Tag<PDFOptions>, const JSONReader& p)
{
    return pdfOptionsFromJSON(p["_0"]);
}
ImageOptions decode(Tag<ImageOptions>, const JSONReader& p)
{
    return imageOptionsFromJSON(p["_0"]);
}
MediaOptions decode(Tag<MediaOptions>, const JSONReader& p)
{
    return mediaOptionsFromJSON(p["_0"]);
}
FileOptions decode(Tag<FileOptions>, const JSONReader& p)
{
    return fileOptionsFromJSON(p["_0"]);
}
DocumentOptions decode(Tag<DocumentOptions>, const JSONReader& p)
{
    return documentOptionsFromJSON(p["_0"]);
}

PDFOptions::Split decode(Tag<PDFOptions::Split>, const JSONReader& p)
{
    return {p["pagesPerFile"].integer()};
}
PDFOptions::Extract decode(Tag<PDFOptions::Extract>, const JSONReader& p)
{
    return {p["pages"].integers()};
}
PDFOptions::Remove decode(Tag<PDFOptions::Remove>, const JSONReader& p)
{
    return {p["pages"].integers()};
}
PDFOptions::Rotate decode(Tag<PDFOptions::Rotate>, const JSONReader& p)
{
    // Braced initializers run left to right, so a bad page list is reported before bad degrees.
    // The values fill the struct by position and must follow its declared field order.
    return {p["pages"].integers(), p["degrees"].integer()};
}
PDFOptions::Reorder decode(Tag<PDFOptions::Reorder>, const JSONReader& p)
{
    return {p["pages"].integers()};
}
PDFOptions::ToImages decode(Tag<PDFOptions::ToImages>, const JSONReader& p)
{
    return {p["dpi"].integer()};
}
PDFOptions::Crop decode(Tag<PDFOptions::Crop>, const JSONReader& p)
{
    return {p["insetPercent"].integer()};
}
PDFOptions::Number decode(Tag<PDFOptions::Number>, const JSONReader& p)
{
    return {p["start"].integer()};
}
PDFOptions::Watermark decode(Tag<PDFOptions::Watermark>, const JSONReader& p)
{
    return {p["text"].string()};
}
PDFOptions::Protect decode(Tag<PDFOptions::Protect>, const JSONReader& p)
{
    return {p["password"].string()};
}
PDFOptions::Fill decode(Tag<PDFOptions::Fill>, const JSONReader& p)
{
    return {p["fields"].stringMap()};
}

ImageOptions::Convert decode(Tag<ImageOptions::Convert>, const JSONReader& p)
{
    return {p["format"].enumeration<ImageFormat>(), p["quality"].number()};
}
ImageOptions::Compress decode(Tag<ImageOptions::Compress>, const JSONReader& p)
{
    return {p["quality"].number()};
}
ImageOptions::Crop decode(Tag<ImageOptions::Crop>, const JSONReader& p)
{
    return {p["insetPercent"].integer()};
}
ImageOptions::Transform decode(Tag<ImageOptions::Transform>, const JSONReader& p)
{
    return {p["_0"].enumeration<ImageTransform>()};
}
ImageOptions::Watermark decode(Tag<ImageOptions::Watermark>, const JSONReader& p)
{
    return {p["text"].string()};
}

MediaOptions::Transcode decode(Tag<MediaOptions::Transcode>, const JSONReader& p)
{
    return {p["_0"].enumeration<VideoQuality>()};
}
MediaOptions::Resize decode(Tag<MediaOptions::Resize>, const JSONReader& p)
{
    return {p["height"].integer()};
}
MediaOptions::Trim decode(Tag<MediaOptions::Trim>, const JSONReader& p)
{
    // Both fields are doubles, so swapping their order in the struct would still compile here but
    // exchange start and end.
    return {p["start"].number(), p["end"].number()};
}
MediaOptions::ConvertAudio decode(Tag<MediaOptions::ConvertAudio>, const JSONReader& p)
{
    return {p["_0"].enumeration<AudioFormat>()};
}
MediaOptions::Frames decode(Tag<MediaOptions::Frames>, const JSONReader& p)
{
    return {p["count"].integer()};
}
MediaOptions::Loudness decode(Tag<MediaOptions::Loudness>, const JSONReader& p)
{
    return {p["decibels"].number()};
}

FileOptions::Rename decode(Tag<FileOptions::Rename>, const JSONReader& p)
{
    return {renameOptionsFromJSON(p["_0"])};
}
FileOptions::Organize decode(Tag<FileOptions::Organize>, const JSONReader& p)
{
    return {p["_0"].enumeration<OrganizationRule>()};
}

DocumentOptions::QRGenerate decode(Tag<DocumentOptions::QRGenerate>, const JSONReader& p)
{
    return {p["text"].string()};
}

// Reads the payload of a case already known to be present and wraps it in the variant. Giving each
// instantiation the same signature lets decodeUnion keep them in one table.
template <class Variant, class Case> Variant decodeCase(const JSONReader& object)
{
    auto payloadReader = object[Case::caseName];
    // Checked for cases without fields too, so {"compress":true} is rejected although nothing
    // would be read from it.
    payloadReader.requireObject();
    if constexpr (std::is_empty_v<Case>)
        return Case{};
    else
        return decode(Tag<Case>{}, payloadReader);
}

// Expands the variant's alternatives into two parallel tables, names and decoders. Both use the
// same index pack, so entry i of each refers to the same case and a new alternative is picked up
// without edits here.
template <class Variant, std::size_t... I> Variant decodeUnion(const JSONReader& object, std::index_sequence<I...>)
{
    static constexpr std::array<std::string_view, sizeof...(I)> names
        = {std::variant_alternative_t<I, Variant>::caseName...};
    static constexpr std::array<Variant (*)(const JSONReader&), sizeof...(I)> decoders
        = {&decodeCase<Variant, std::variant_alternative_t<I, Variant>>...};

    object.requireObject();
    // Counts known names instead of the object's keys. {"split":{...},"note":1} gives 1 and
    // decodes, {"note":1} gives 0, and {"split":{...},"crop":{...}} gives 2; the last two are
    // refused.
    std::size_t matches = 0;
    std::size_t found = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (object.contains(names[i])) {
            ++matches;
            found = i;
        }
    }
    if (matches != 1)
        throw object.error(DecodingError::Kind::typeMismatch, "Invalid number of keys found, expected one.");
    // The index is known only at run time, whereas the alternative type is a template argument,
    // hence the call through a function pointer. With exactly one match, found holds that match.
    return decoders[found](object);
}

template <class Variant> Variant decodeUnion(const JSONReader& object)
{
    return decodeUnion<Variant>(object, std::make_index_sequence<std::variant_size_v<Variant>>{});
}

} // namespace

json toJSON(const WorkflowOptions& options)
{
    return encodeUnion(options.value);
}
json toJSON(const PDFOptions& options)
{
    return encodeUnion(options.value);
}
json toJSON(const ImageOptions& options)
{
    return encodeUnion(options.value);
}
json toJSON(const MediaOptions& options)
{
    return encodeUnion(options.value);
}
json toJSON(const FileOptions& options)
{
    return encodeUnion(options.value);
}
json toJSON(const DocumentOptions& options)
{
    return encodeUnion(options.value);
}

// Writes all seven keys even when strings are empty or flags false, because renameOptionsFromJSON
// reads each of them.
json toJSON(const RenameOptions& options)
{
    return json{
        {"prefix", options.prefix},
        {"suffix", options.suffix},
        {"find", options.find},
        {"replacement", options.replacement},
        {"sequence", options.sequence},
        {"includeDate", options.includeDate},
        {"letterCase", raw(options.letterCase)},
    };
}

WorkflowOptions workflowOptionsFromJSON(const nlohmann::json& json)
{
    // The parameter hides the json alias inside this function. Wrapping it in a reader selects the
    // other overload, which does the decoding.
    return workflowOptionsFromJSON(JSONReader(json));
}

WorkflowOptions workflowOptionsFromJSON(const JSONReader& reader)
{
    // The braces initialize the record's only member, value, from the decoded variant.
    return {decodeUnion<WorkflowOptions::Value>(reader)};
}

PDFOptions pdfOptionsFromJSON(const JSONReader& reader)
{
    return {decodeUnion<PDFOptions::Value>(reader)};
}
ImageOptions imageOptionsFromJSON(const JSONReader& reader)
{
    return {decodeUnion<ImageOptions::Value>(reader)};
}
MediaOptions mediaOptionsFromJSON(const JSONReader& reader)
{
    return {decodeUnion<MediaOptions::Value>(reader)};
}
FileOptions fileOptionsFromJSON(const JSONReader& reader)
{
    return {decodeUnion<FileOptions::Value>(reader)};
}
DocumentOptions documentOptionsFromJSON(const JSONReader& reader)
{
    return {decodeUnion<DocumentOptions::Value>(reader)};
}

RenameOptions renameOptionsFromJSON(const JSONReader& reader)
{
    // Arguments in a parenthesized constructor call have no fixed evaluation order, so when
    // several fields are bad, which one is reported can vary. The four strings and two flags are
    // matched by position alone, so a swap would compile.
    return RenameOptions(reader["prefix"].string(), reader["suffix"].string(), reader["find"].string(),
        reader["replacement"].string(), reader["sequence"].boolean(), reader["includeDate"].boolean(),
        reader["letterCase"].enumeration<NameCase>());
}

} // namespace Quillet
