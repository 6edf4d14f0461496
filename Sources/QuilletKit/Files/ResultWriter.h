#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/ReferenceDate.h"

// The one writer of every file built from records in a result folder: checksum manifests,
// receipts, run reports and the reports of the file tasks. The layout is JSONWriter::resultFile:
// pretty-printed, keys sorted, "/" unescaped. Records written this way give their dates with
// `date`, so they appear in ISO-8601; absent optionals are left out by the records themselves.
namespace Quillet::FileProcessor {

// The encoded bytes of an already built JSON value (no trailing newline). Throws outputFailed for a
// non-finite number or text that is not UTF-8 (what JSONWriter refuses); nothing is returned then.
std::vector<std::byte> json(const nlohmann::json& value);

// Any record with a `toJSON` overload, or an ordered list of such records (written as an array).
template <class Value> std::vector<std::byte> json(const Value& value)
{
    if constexpr (requires {
                      value.begin();
                      value.end();
                      typename Value::value_type;
                  }) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& element : value)
            array.push_back(toJSON(element));
        return json(array);
    } else {
        return json(toJSON(value));
    }
}

// A date as result files write it: "2024-03-05T14:07:09Z".
inline nlohmann::json date(Date value)
{
    return ReferenceDate::iso8601(value);
}

} // namespace Quillet::FileProcessor
