/*
 * Serialises a JSON value in one recursive walk that appends to a single string. The public forms
 * differ only in the flags they pass down, and the walk is a template so that sorted and
 * insertion-ordered documents share it. Keys and string values go through one escaper that checks
 * UTF-8 as it copies, and doubles go through the same function that callers can use alone. A
 * failure throws out of the whole walk, so no caller receives partial text.
 */
#include "Core/JSONWriter.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Quillet::JSONWriter {

namespace {

struct Form
{
    bool pretty;
    bool escapeSlash;
};

// Length of the valid UTF-8 sequence starting at `i`, or 0 when it is not one (overlong forms,
// surrogates and values past U+10FFFF included).
std::size_t sequenceLength(const std::string& text, std::size_t i)
{
    // char may be signed, so bytes from 0x80 up would compare as negative without the cast.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    // The lead byte fixes the length and the first bits; `minimum` is the smallest scalar that
    // needs that length. C0 AF gives length 2 but scalar 0x2F, below 0x80, so it is refused as
    // overlong.
    std::size_t length;
    char32_t minimum;
    char32_t scalar;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, scalar = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, scalar = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, scalar = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        scalar = (scalar << 6) | (byte(i + k) & 0x3F);
    }
    if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
        return 0;
    return length;
}

void writeString(std::string& out, const std::string& text, const Form& form)
{
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        auto length = sequenceLength(text, i);
        if (length == 0)
            throw std::invalid_argument("JSON strings must be valid UTF-8");
        // Bytes of a longer sequence never need escaping, so it is copied whole.
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        char c = text[i++];
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += form.escapeSlash ? "\\/" : "/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void newline(std::string& out, int depth)
{
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// `depth` is the level of the value itself: children are indented one level deeper and the closing
// bracket returns to `depth`. It matters only in the pretty form. Recursion goes as deep as the
// document nests.
template <class JSON> void write(std::string& out, const JSON& value, const Form& form, int depth)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        out += "null";
        return;
    case nlohmann::json::value_t::boolean:
        out += value.template get<bool>() ? "true" : "false";
        return;
    case nlohmann::json::value_t::number_integer:
        out += std::to_string(value.template get<std::int64_t>());
        return;
    case nlohmann::json::value_t::number_unsigned:
        out += std::to_string(value.template get<std::uint64_t>());
        return;
    case nlohmann::json::value_t::number_float:
        out += number(value.template get<double>());
        return;
    case nlohmann::json::value_t::string:
        writeString(out, value.template get_ref<const std::string&>(), form);
        return;
    case nlohmann::json::value_t::array: {
        // Without this early return the pretty form would put a line break between the brackets.
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ',';
            first = false;
            if (form.pretty)
                newline(out, depth + 1);
            write(out, element, form, depth + 1);
        }
        if (form.pretty)
            newline(out, depth);
        out += ']';
        return;
    }
    case nlohmann::json::value_t::object: {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        // Members come in the container's own order: sorted for json, as inserted for
        // ordered_json.
        for (const auto& [key, member] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            if (form.pretty)
                newline(out, depth + 1);
            writeString(out, key, form);
            out += form.pretty ? " : " : ":";
            write(out, member, form, depth + 1);
        }
        if (form.pretty)
            newline(out, depth);
        out += '}';
        return;
    }
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
        break;
    }
    // Reached by byte strings and by the marker of a failed parse.
    throw std::invalid_argument("value has no JSON form");
}

template <class JSON> std::string written(const JSON& value, const Form& form)
{
    std::string out;
    write(out, value, form, 0);
    return out;
}

} // namespace

std::string storedState(const nlohmann::json& value)
{
    return written(value, Form{.pretty = false, .escapeSlash = true});
}

std::string storedState(const nlohmann::ordered_json& value)
{
    return written(value, Form{.pretty = false, .escapeSlash = true});
}

std::string resultFile(const nlohmann::json& value)
{
    return written(value, Form{.pretty = true, .escapeSlash = false});
}

std::string number(double value)
{
    // to_chars would write "nan" or "inf" here without reporting an error.
    if (!std::isfinite(value))
        throw std::invalid_argument("JSON cannot hold NaN or an infinity");
    // to_chars without a format gives the shortest text that reads back exactly, in the classic
    // locale; whole numbers come out without a fraction.
    std::array<char, 32> buffer{};
    // 32 characters are enough: the longest results, such as -1.7976931348623157e+308, take 24. No
    // terminating zero is written, so the string is built from `end`.
    auto [end, status] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (status != std::errc())
        throw std::invalid_argument("number could not be written");
    return std::string(buffer.data(), end);
}

} // namespace Quillet::JSONWriter
