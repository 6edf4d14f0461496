/*
 * Turns the raw bytes of a screenshot into a feedback attachment and converts it to and from JSON.
 * make is the checked way in: size, declared type and leading bytes must fit before the data is
 * Base64-encoded. fromJSON takes the stored strings without repeating those checks, so the content
 * stays encoded in both directions.
 */
#include "Support/FeedbackAttachment.h"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "Core/JSONReader.h"
#include "Platform/Base64.h"

namespace Quillet {

namespace {

constexpr std::string_view pngType = "image/png";
constexpr std::string_view jpegType = "image/jpeg";
constexpr std::array<unsigned char, 8> pngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<unsigned char, 3> jpegSignature{0xFF, 0xD8, 0xFF};

template <std::size_t N> bool beginsWith(std::span<const std::byte> data, const std::array<unsigned char, N>& signature)
{
    // The size test comes first, so that five bytes compared with an eight-byte signature are
    // refused without reading past their end.
    return data.size() >= N
        && std::equal(signature.begin(), signature.end(), data.begin(),
            [](unsigned char s, std::byte b) { return std::to_integer<unsigned char>(b) == s; });
}

} // namespace

FeedbackAttachment::FeedbackAttachment(std::string filename, std::string type, std::string content)
    : m_filename(std::move(filename)), m_type(std::move(type)), m_content(std::move(content))
{ }

FeedbackChecked<FeedbackAttachment> FeedbackAttachment::make(std::span<const std::byte> data, std::string_view type)
{
    // Exactly maximumBytes is still accepted; the limit applies before Base64 turns every 3 bytes
    // into 4 characters.
    if (data.empty() || data.size() > maximumBytes)
        return FeedbackError::attachment;
    // Type and content must agree: PNG data declared as image/jpeg is refused.
    const bool png = type == pngType && beginsWith(data, pngSignature);
    const bool jpeg = type == jpegType && beginsWith(data, jpegSignature);
    if (!png && !jpeg)
        return FeedbackError::attachment;
    return FeedbackAttachment(png ? "Screenshot.png" : "Screenshot.jpg", std::string(type), Base64::encoded(data));
}

nlohmann::ordered_json FeedbackAttachment::json() const
{
    // An ordered object keeps the keys in the order they are added here.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["filename"] = m_filename;
    object["type"] = m_type;
    object["content"] = m_content;
    return object;
}

FeedbackAttachment FeedbackAttachment::fromJSON(const JSONReader& reader)
{
    reader.requireObject();
    return FeedbackAttachment(reader["filename"].string(), reader["type"].string(), reader["content"].string());
}

} // namespace Quillet
