#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace Quillet::JSONWriter {

// The project's only JSON writer. Both forms write object keys in byte order of their UTF-8 form (the
// order nlohmann::json keeps them in), integers as integers, a whole-number double without ".0"
// (10.0 as 10) and any other double in the shortest form that reads back to the same double.
// Non-ASCII text is written as UTF-8, never as \u escapes; control characters below U+0020 are escaped.
//
// Both throw std::invalid_argument for a value JSON cannot hold (NaN or an infinity) or a string that
// is not valid UTF-8; nothing is written then. The callers decide what that means (a replacement of
// the bad text, or the QuilletError of their public call): it never leaves the library. Absent
// optionals are the caller's to leave out.

// Stored state (journal, recipes, activity list, outgoing messages): compact, "/" escaped as "\/".
std::string storedState(const nlohmann::json& value);
// The same form for a document whose keys keep the order they were inserted in (a wire format that
// fixes its key order).
std::string storedState(const nlohmann::ordered_json& value);

// Files written into result folders: pretty-printed with 2-space indent, " : " between key and value,
// "/" unescaped; empty objects and arrays as {} and []. No trailing newline.
std::string resultFile(const nlohmann::json& value);

// A double as both forms write it; the same non-finite refusal.
std::string number(double value);

} // namespace Quillet::JSONWriter
