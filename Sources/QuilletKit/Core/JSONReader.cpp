/*
 * Turns a parsed JSON value into C++ values, or into a DecodingError that tells where the value
 * sat. A reader on the root hands out further readers for members and elements; each points into
 * the same document and carries a path one entry longer. The typed readers test for null first,
 * then for the type, and convert last, so a null is reported as a missing value and not as a wrong
 * type. Reading changes nothing, so calls may come in any order while the document stays alive.
 */
#include "Core/JSONReader.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace Quillet {

namespace {

std::string typeName(const nlohmann::json& json)
{
    return json.type_name();
}

} // namespace

JSONReader::JSONReader(const nlohmann::json& json, std::vector<std::string> codingPath)
    : m_json(&json), m_codingPath(std::move(codingPath))
{ }

nlohmann::json JSONReader::parse(std::string_view text)
{
    // The null callback and `false` turn the library's exceptions off: bad text comes back as a
    // discarded value, which becomes a DecodingError with an empty path.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded())
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, "The given data was not valid JSON.");
    return json;
}

DecodingError JSONReader::error(DecodingError::Kind kind, std::string description) const
{
    return DecodingError(kind, m_codingPath, std::move(description));
}

void JSONReader::requireNotNull(std::string_view expected) const
{
    if (m_json->is_null())
        throw error(
            DecodingError::Kind::valueNotFound, "Expected " + std::string(expected) + " value but found null instead.");
}

void JSONReader::requireObject() const
{
    requireNotNull("object");
    if (!m_json->is_object())
        throw error(DecodingError::Kind::typeMismatch,
            "Expected to decode an object but found " + typeName(*m_json) + " instead.");
}

std::vector<std::string> JSONReader::keys() const
{
    requireObject();
    std::vector<std::string> result;
    for (const auto& [key, value] : m_json->items())
        result.push_back(key);
    return result;
}

bool JSONReader::contains(std::string_view key) const
{
    // find() on a non-object just gives end(), so without this check an array would pass for an
    // object that lacks the key.
    requireObject();
    return m_json->find(key) != m_json->end();
}

JSONReader JSONReader::child(std::string key, const nlohmann::json& value) const
{
    // The path is copied, so siblings never see each other's keys; the value itself is only
    // pointed to.
    auto path = m_codingPath;
    path.push_back(std::move(key));
    return JSONReader(value, std::move(path));
}

JSONReader JSONReader::operator[](std::string_view key) const
{
    requireObject();
    auto it = m_json->find(key);
    if (it == m_json->end())
        throw error(DecodingError::Kind::keyNotFound, "No value associated with key \"" + std::string(key) + "\".");
    // An absent key is reported at the parent's path, a null at its own: for "a" in the root, the
    // paths are empty and "a". That is why the child is made before its null test.
    auto member = child(std::string(key), *it);
    member.requireNotNull("a");
    return member;
}

std::optional<JSONReader> JSONReader::optional(std::string_view key) const
{
    requireObject();
    auto it = m_json->find(key);
    if (it == m_json->end() || it->is_null())
        return std::nullopt;
    return child(std::string(key), *it);
}

std::vector<JSONReader> JSONReader::elements() const
{
    requireNotNull("array");
    if (!m_json->is_array())
        throw error(DecodingError::Kind::typeMismatch,
            "Expected to decode an array but found " + typeName(*m_json) + " instead.");
    std::vector<JSONReader> result;
    result.reserve(m_json->size());
    for (std::size_t index = 0; index < m_json->size(); ++index)
        result.push_back(child("Index " + std::to_string(index), (*m_json)[index]));
    return result;
}

std::int64_t JSONReader::integer() const
{
    requireNotNull("an integer");
    // Must come first: is_number_integer() is also true for unsigned values, and
    // 9223372036854775808 read as signed would turn negative instead of being refused.
    if (m_json->is_number_unsigned()) {
        auto value = m_json->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw error(DecodingError::Kind::dataCorrupted, "Number does not fit in a 64-bit signed integer.");
        return static_cast<std::int64_t>(value);
    }
    if (m_json->is_number_integer())
        return m_json->get<std::int64_t>();
    // Integers too long for 64 bits are parsed as doubles, so 18446744073709551616 ends here and
    // fails the range test, while 1600.5 fails the fraction test.
    if (m_json->is_number_float()) {
        auto value = m_json->get<double>();
        if (!std::isfinite(value) || std::trunc(value) != value)
            throw error(DecodingError::Kind::typeMismatch, "Expected an integer but found a number with a fraction.");
        // 2^63 itself is out of range; every double below it in magnitude converts exactly.
        constexpr double limit = 9223372036854775808.0;
        // The two ends differ because -2^63 is a valid result and 2^63 is not. The test must
        // precede the cast, which is undefined for a value out of range.
        if (value >= limit || value < -limit)
            throw error(DecodingError::Kind::dataCorrupted, "Number does not fit in a 64-bit signed integer.");
        return static_cast<std::int64_t>(value);
    }
    throw error(DecodingError::Kind::typeMismatch, "Expected an integer but found " + typeName(*m_json) + " instead.");
}

double JSONReader::number() const
{
    requireNotNull("a number");
    if (!m_json->is_number())
        throw error(
            DecodingError::Kind::typeMismatch, "Expected a number but found " + typeName(*m_json) + " instead.");
    // Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
    auto value = m_json->get<double>();
    if (!std::isfinite(value))
        throw error(DecodingError::Kind::dataCorrupted, "Number does not fit in a double.");
    return value;
}

bool JSONReader::boolean() const
{
    requireNotNull("a Boolean");
    if (!m_json->is_boolean())
        throw error(
            DecodingError::Kind::typeMismatch, "Expected a Boolean but found " + typeName(*m_json) + " instead.");
    return m_json->get<bool>();
}

std::string JSONReader::string() const
{
    requireNotNull("a string");
    if (!m_json->is_string())
        throw error(
            DecodingError::Kind::typeMismatch, "Expected a string but found " + typeName(*m_json) + " instead.");
    return m_json->get<std::string>();
}

std::vector<std::int64_t> JSONReader::integers() const
{
    std::vector<std::int64_t> result;
    for (const auto& element : elements())
        result.push_back(element.integer());
    return result;
}

std::map<std::string, std::string> JSONReader::stringMap() const
{
    requireObject();
    std::map<std::string, std::string> result;
    // Going through child() puts the key into the path of the error for a value that is not a
    // string.
    for (const auto& [key, value] : m_json->items())
        result.emplace(key, child(key, value).string());
    return result;
}

} // namespace Quillet
