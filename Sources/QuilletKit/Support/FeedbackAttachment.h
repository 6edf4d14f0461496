#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Support/FeedbackError.h"

namespace Quillet {

class JSONReader;

// One screenshot sent with a feedback message: a PNG or JPEG of 1 to 1,048,576 bytes, held as base64 text.
// An immutable value; safe to copy and read on any thread.
class FeedbackAttachment
{
public:
    static constexpr std::size_t maximumBytes = 1'048'576;

    // Checks, in order: 1 to `maximumBytes` bytes; `type` exactly "image/png" with the eight-byte PNG
    // signature first, or exactly "image/jpeg" with FF D8 FF first. Any failure is FeedbackError::attachment.
    static FeedbackChecked<FeedbackAttachment> make(std::span<const std::byte> data, std::string_view type);

    // "Screenshot.png" for a PNG, "Screenshot.jpg" otherwise.
    const std::string& filename() const noexcept { return m_filename; }
    // "image/png" or "image/jpeg".
    const std::string& type() const noexcept { return m_type; }
    // Standard base64 with padding, no line breaks.
    const std::string& content() const noexcept { return m_content; }

    // {"filename", "type", "content"} in that order.
    nlohmann::ordered_json json() const;
    // Reads the three strings back as they stand, without the checks of `make`. Throws DecodingError
    // for a missing key or a value that is not a string.
    static FeedbackAttachment fromJSON(const JSONReader& reader);

    bool operator==(const FeedbackAttachment&) const = default;

private:
    FeedbackAttachment(std::string filename, std::string type, std::string content);

    std::string m_filename;
    std::string m_type;
    std::string m_content;
};

} // namespace Quillet
