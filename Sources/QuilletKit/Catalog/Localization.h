#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Quillet::L10n {

// The two interface languages.
inline constexpr std::string_view english = "en";
inline constexpr std::string_view spanish = "es";

// The interface language, "en" or "es". `storedChoice` is the value stored under the setting
// "QuilletLanguage" (absent when nothing is stored); "en" and "es" are taken as they are, anything else
// ("system", an unknown value) follows the system: "es" when the first of `preferredLanguages` (language
// tags as the system lists them, most preferred first) begins with "es", "en" otherwise. The library holds
// no current language: the caller works it out with this function and passes it to `text`.
std::string_view language(std::optional<std::string_view> storedChoice,
    std::span<const std::string> preferredLanguages) noexcept;

// One format specifier of a table text: "%", an optional argument position "n$", a run of "-+0-9.",
// and one of the conversions lld, ld, d, u, f, @. Other conversions and "%%" are literal text.
struct FormatSpecifier
{
    // Byte range of the whole specifier in the text.
    std::size_t offset = 0;
    std::size_t length = 0;
    // The decimal digits before "$", when written.
    std::optional<std::string> position;
    std::string conversion;

    bool operator==(const FormatSpecifier&) const = default;
};

// Every specifier of `text`, left to right.
std::vector<FormatSpecifier> formatSpecifiers(std::string_view text);

struct StringHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// English text to Spanish text.
using Table = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

// English-to-Spanish translation over one table: exact lookup first, then templates made from the keys that
// hold format specifiers, most specific first. Immutable once built, so one instance may be read from any
// number of threads. Nothing here throws except allocation failure.
class Translator
{
public:
    Translator() = default;
    explicit Translator(Table table);
    // A JSON object whose members are all strings; any other document gives an empty table.
    static Translator fromJSON(std::string_view json);

    const Table& translations() const noexcept { return m_table; }

    // `english` unchanged unless `language` is "es". For "es": the table's value for the exact text; else,
    // for a text of at most 8,000 UTF-8 bytes, the first matching template with each inserted part replaced
    // by its exact translation when it has one; else `english` unchanged.
    std::string text(std::string_view english, std::string_view language) const;

private:
    struct Piece
    {
        std::string literal;
        // Which inserted part follows the literal; none after the last piece.
        std::optional<std::size_t> insertion;
    };

    struct Template
    {
        // The key's literal text around its specifiers: one more than the specifiers.
        std::vector<std::string> literals;
        // The Spanish text in pieces, so that inserted text is never read as a placeholder.
        std::vector<Piece> translation;
        std::int64_t specificity = 0;
    };

    static std::optional<Template> makeTemplate(std::string_view key, std::string_view value);
    std::optional<std::string> applyFirstTemplate(std::string_view english) const;

    Table m_table;
    std::vector<Template> m_templates;
};

// The Spanish table compiled into the library, decoded once on first use (safe from several threads).
const Translator& shipped();
const Table& translations();

// `Translator::text` over the compiled-in table.
std::string text(std::string_view english, std::string_view language);

} // namespace Quillet::L10n
