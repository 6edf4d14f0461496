#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Quillet::UnicodeText {

// Text measures and comparisons the option checks rely on, through ICU. Every function takes UTF-8;
// where a text is not valid UTF-8 the measure gives nothing, and callers treat that as invalid.

bool isValidUTF8(std::string_view text) noexcept;

// User-perceived characters (extended grapheme clusters).
std::optional<std::size_t> characterCount(std::string_view text);

// The one control and format filter: true for a scalar of general category Cc or Cf, and for a
// negative value (what a UTF-8 decoder gives for an invalid sequence).
bool isControlOrFormat(std::int32_t scalar) noexcept;

// True when a scalar of `text` is isControlOrFormat (invalid UTF-8 counts as containing one).
bool containsControlCharacter(std::string_view text) noexcept;

// The filter of names. A zero-width joiner (U+200D, category Cf) between two scalars of one
// user-perceived character belongs to it (an emoji sequence such as a family); every other
// isControlOrFormat scalar is stray. Dropping removes the stray ones, so what is left never holds one.
bool containsStrayControlCharacter(std::string_view text);
std::string droppingStrayControlCharacters(std::string_view text);

// What a cut counts: user-perceived characters, or Unicode scalars (a letter with a combining accent
// counts two).
enum class Measure {
    characters,
    scalars,
};

// The one cut of texts: the longest start of `text` made of whole user-perceived characters that holds
// at most `maximum` of what `measure` counts and at most `maximumBytes` bytes. It never ends inside a
// character, so an accent stays with its letter and an emoji sequence stays whole. Invalid UTF-8 gives
// the empty text.
std::string_view leadingCharacters(std::string_view text,
    std::size_t maximum,
    std::size_t maximumBytes = std::string_view::npos,
    Measure measure = Measure::characters);

// `text` with every user-perceived character cut to its first `maximumScalars` scalars (a base and
// the marks that follow it); a bound on what one character asks of text layout. Invalid UTF-8 is
// returned unchanged.
std::string boundingCharacterLength(std::string_view text, std::size_t maximumScalars);

// Whitespace: general category Zs and U+0009. Whitespace and newlines: categories Zs, Zl and Zp,
// U+0009 to U+000D and U+0085. Trimming removes them from both ends.
std::string_view trimmingWhitespace(std::string_view text) noexcept;
std::string_view trimmingWhitespaceAndNewlines(std::string_view text) noexcept;

// Unicode canonical composition (NFC); invalid UTF-8 gives nothing.
std::optional<std::string> canonicalComposition(std::string_view text);

// Full case folding and diacritic removal (the non-spacing marks left after canonical decomposition),
// recomposed as NFC; every other character stays where it was ("Fotografías" -> "fotografias").
// Invalid UTF-8 is read with replacement characters.
std::string foldingCaseAndDiacritics(std::string_view text);

// Canonical equivalence: equal NFC forms. Texts that are not valid UTF-8 compare byte for byte.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

} // namespace Quillet::UnicodeText
