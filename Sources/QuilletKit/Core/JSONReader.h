#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/DecodingError.h"
#include "Core/RawEnumeration.h"

namespace Quillet {

// Strict, path-tracking reading of a parsed JSON document. Every accessor throws DecodingError with
// the coding path of the value concerned:
// - typeMismatch for a value of the wrong JSON type (an object where an array is required, a string
//   where a number is, a number with a fraction where an integer is);
// - keyNotFound for an absent required key, valueNotFound for a required value that is null;
// - dataCorrupted for an integer outside the 64-bit signed range or an unknown raw value.
// An integer field accepts a number with a zero fraction (1600.0 reads as 1600): it is the same
// number, and the platform decoder the stored formats come from accepts it too.
//
// A reader does not own its value: it must not outlive the document it was made from.
class JSONReader
{
public:
    explicit JSONReader(const nlohmann::json& json, std::vector<std::string> codingPath = {});

    // Parses a whole document; text that is not JSON throws DecodingError (dataCorrupted). The caller
    // caps the size before reading the text.
    static nlohmann::json parse(std::string_view text);

    const nlohmann::json& json() const noexcept { return *m_json; }
    const std::vector<std::string>& codingPath() const noexcept { return m_codingPath; }

    // Throws typeMismatch unless the value is an object.
    void requireObject() const;
    // The object's keys in byte order (nlohmann::json keeps objects sorted); requires an object.
    std::vector<std::string> keys() const;
    // Requires an object. `contains` is true for a key that is present, even with null.
    bool contains(std::string_view key) const;
    // The required member `key` (keyNotFound when absent, valueNotFound when null).
    JSONReader operator[](std::string_view key) const;
    // The member `key`, or nothing when it is absent or null.
    std::optional<JSONReader> optional(std::string_view key) const;
    // The elements of an array, each with its own path ("Index n").
    std::vector<JSONReader> elements() const;

    std::int64_t integer() const;
    // Any finite JSON number, integers included.
    double number() const;
    bool boolean() const;
    std::string string() const;
    std::vector<std::int64_t> integers() const;
    // An object whose every value is a string.
    std::map<std::string, std::string> stringMap() const;

    // A string that `parse` (returning an optional) accepts; anything else is dataCorrupted, naming
    // `typeName` in the description.
    template <class Parse>
    auto rawValue(Parse parse, std::string_view typeName) const ->
        typename decltype(parse(std::string_view()))::value_type
    {
        auto raw = string();
        auto value = parse(std::string_view(raw));
        if (!value)
            throw error(DecodingError::Kind::dataCorrupted,
                "Cannot initialize " + std::string(typeName) + " from invalid String value " + raw);
        return *value;
    }

    // A simple enumeration from its raw string (RawEnumeration.h).
    template <RawEnumeration E> E enumeration() const
    {
        return rawValue([](std::string_view raw) { return fromRawValue<E>(raw); }, RawValues<E>::typeName);
    }

    DecodingError error(DecodingError::Kind kind, std::string description) const;

private:
    void requireNotNull(std::string_view expected) const;
    JSONReader child(std::string key, const nlohmann::json& value) const;

    const nlohmann::json* m_json;
    std::vector<std::string> m_codingPath;
};

} // namespace Quillet
