#include "Stores/StoredCoding.h"

#include <nlohmann/json.hpp>

#include "Core/JSONReader.h"
#include "Platform/Base64.h"

namespace Quillet::StoredCoding {

nlohmann::json uuid(const UUID& value)
{
    return value.uppercaseString();
}

UUID uuid(const JSONReader& reader)
{
    return reader.rawValue([](std::string_view raw) { return UUID::parse(raw); }, "UUID");
}

nlohmann::json workflowID(WorkflowID value)
{
    return std::string(rawValue(value));
}

WorkflowID workflowID(const JSONReader& reader)
{
    return reader.rawValue([](std::string_view raw) { return workflowIDFromRaw(raw); }, "WorkflowID");
}

nlohmann::json date(Date value)
{
    return ReferenceDate::secondsSinceReferenceDate(value);
}

Date date(const JSONReader& reader)
{
    auto seconds = reader.number();
    try {
        return ReferenceDate::fromSecondsSinceReferenceDate(seconds);
    } catch (const DecodingError&) {
        throw reader.error(DecodingError::Kind::dataCorrupted, "Date is outside the representable range.");
    }
}

nlohmann::json bytes(const std::vector<std::byte>& value)
{
    return Base64::encoded(std::span<const std::byte>(value));
}

std::vector<std::byte> bytes(const JSONReader& reader)
{
    auto text = reader.string();
    auto decoded = Base64::decoded(text);
    if (!decoded)
        throw reader.error(DecodingError::Kind::dataCorrupted, "Encountered Data is not valid Base64.");
    return std::move(*decoded);
}

} // namespace Quillet::StoredCoding
