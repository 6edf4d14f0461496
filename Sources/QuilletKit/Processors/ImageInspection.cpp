#include "Processors/ImageOperations.h"

#include <cmath>
#include <mutex>
#include <stdexcept>

#include <exiv2/exiv2.hpp>
#include <nlohmann/json.hpp>

#include "Core/JSONWriter.h"
#include "Core/QuilletError.h"

namespace Quillet::ImageProcessor {

namespace {

using Code = QuilletError::Code;
using nlohmann::json;

// exiv2's process-wide switches, set once: HEIC is read only with BMFF on, the XMP toolkit must be
// started before threads use it, and its warnings about odd files are not ours to print.
void startExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);
    });
}

json binary(std::size_t bytes)
{
    return "Binary metadata (" + std::to_string(bytes) + " bytes)";
}

json finite(double value)
{
    return std::isfinite(value) ? json(value) : json(nullptr);
}

json element(const Exiv2::Value& value, long index)
{
    switch (value.typeId()) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
    case Exiv2::tiffIfd:
        return json(static_cast<std::int64_t>(value.toLong(index)));
    case Exiv2::unsignedRational:
    case Exiv2::signedRational: {
        const Exiv2::Rational ratio = value.toRational(index);
        // A zero denominator is not a number.
        return ratio.second == 0 ? json(nullptr) : finite(static_cast<double>(ratio.first) / ratio.second);
    }
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble:
        return finite(static_cast<double>(value.toFloat(index)));
    default:
        return json(value.toString(index));
    }
}

json converted(const Exiv2::Value& value)
{
    switch (value.typeId()) {
    case Exiv2::undefined:
        return binary(static_cast<std::size_t>(value.size()));
    case Exiv2::comment:
        return json(static_cast<const Exiv2::CommentValue&>(value).comment());
    case Exiv2::asciiString:
    case Exiv2::string:
    case Exiv2::date:
    case Exiv2::time:
    case Exiv2::xmpText:
    case Exiv2::langAlt: {
        std::string text = value.toString();
        // EXIF strings are stored with their terminating NUL.
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        return json(text);
    }
    default:
        break;
    }
    const long count = value.count();
    if (count == 1)
        return element(value, 0);
    json list = json::array();
    for (long index = 0; index < count; ++index)
        list.push_back(element(value, index));
    return list;
}

// The dictionaries an EXIF group is shown in; maker notes are gathered under one.
std::string exifSection(const std::string& group)
{
    if (group == "Image")
        return "{TIFF}";
    if (group == "Photo")
        return "{Exif}";
    if (group == "GPSInfo")
        return "{GPS}";
    if (group == "Iop")
        return "{ExifInterop}";
    if (group == "Thumbnail")
        return "{ExifThumbnail}";
    return "{MakerNote}";
}

// A key met a second time (IPTC keywords, say) holds a list of its values.
void add(json& section, const std::string& key, json value)
{
    if (!section.contains(key)) {
        section[key] = std::move(value);
        return;
    }
    json& existing = section[key];
    if (!existing.is_array())
        existing = json::array({existing});
    existing.push_back(std::move(value));
}

void addMetadata(json& report, std::span<const std::byte> data)
{
    startExiv2();
    Exiv2::Image::AutoPtr image;
    try {
        image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(data.data()), static_cast<long>(data.size()));
        if (image.get() == nullptr)
            return;
        image->readMetadata();
    } catch (const std::exception&) {
        // Metadata exiv2 cannot parse is left out; the pixel facts still describe the image.
        return;
    }
    for (const Exiv2::Exifdatum& datum : image->exifData()) {
        const std::string group = datum.groupName();
        const std::string section = exifSection(group);
        const std::string key = section == "{MakerNote}" ? group + "." + datum.tagName() : datum.tagName();
        add(report[section], key, converted(datum.value()));
    }
    for (const Exiv2::Iptcdatum& datum : image->iptcData())
        add(report["{IPTC}"], datum.tagName(), converted(datum.value()));
    for (const Exiv2::Xmpdatum& datum : image->xmpData()) {
        const Exiv2::Value& value = datum.value();
        json converted = json(value.toString());
        if (value.typeId() == Exiv2::xmpBag || value.typeId() == Exiv2::xmpSeq || value.typeId() == Exiv2::xmpAlt) {
            converted = json::array();
            for (long index = 0; index < value.count(); ++index)
                converted.push_back(value.toString(index));
        }
        add(report["{XMP}"], datum.groupName() + ":" + datum.tagName(), std::move(converted));
    }
}

} // namespace

std::vector<std::byte> inspectionReport(std::span<const std::byte> data)
{
    const ImageHeader found = header(data);
    json report = json::object();
    report["PixelWidth"] = found.source.width;
    report["PixelHeight"] = found.source.height;
    report["Depth"] = found.bitsPerSample;
    report["HasAlpha"] = found.hasAlpha;
    report["ColorModel"] = found.colourModel;
    if (found.orientation)
        report["Orientation"] = *found.orientation;
    addMetadata(report, data);

    std::string text;
    try {
        text = JSONWriter::resultFile(report);
    } catch (const std::invalid_argument&) {
        // Text in the metadata that is not UTF-8: its bad bytes become U+FFFD.
        text = JSONWriter::resultFile(json::parse(report.dump(-1, ' ', false, json::error_handler_t::replace)));
    }
    const auto* first = reinterpret_cast<const std::byte*>(text.data());
    return std::vector<std::byte>(first, first + text.size());
}

} // namespace Quillet::ImageProcessor
