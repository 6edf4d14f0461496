/*
 * Translates English interface text to Spanish from one table, and chooses between the two
 * languages. Building a Translator turns the keys that hold format specifiers into templates and
 * sorts them once, so lookups only read. A lookup tries the exact text first, then walks the
 * templates in order, matching the literal parts around the specifiers and putting the captured
 * parts into the Spanish pieces. The free functions at the end share one Translator built from the
 * embedded table.
 */
#include "Catalog/Localization.h"

#include "Catalog/SpanishTable.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace Quillet::L10n {

namespace {

// Longer texts are only looked up exactly: this bounds the cost of a miss.
constexpr std::size_t templateByteLimit = 8000;

bool isASCIIDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isFlag(char c) noexcept
{
    return isASCIIDigit(c) || c == '-' || c == '+' || c == '.';
}

// Length of the conversion at `at`, 0 when there is none; "lld" before "ld" before "d".
std::size_t conversionLength(std::string_view text, std::size_t at) noexcept
{
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("lld"))
        return 3;
    if (rest.starts_with("ld"))
        return 2;
    if (!rest.empty() && (rest[0] == 'd' || rest[0] == 'u' || rest[0] == 'f' || rest[0] == '@'))
        return 1;
    return 0;
}

// The specifier that starts at `percent`, trying the argument position first, as the pattern
// "%(?:(\d+)\$)?[-+0-9.]*(?:lld|ld|d|u|f|@)" would.
std::optional<FormatSpecifier> specifierAt(std::string_view text, std::size_t percent)
{
    // Both attempts below use this scan; only its start and the position differ. The offset stays
    // at the percent sign, so the length covers the position too: in "%1$.2f" the scan starts at
    // 3, the flags end at 5, and the length is 5 + 1 - 0 = 6.
    auto finish = [&](std::size_t from, std::optional<std::string> position) -> std::optional<FormatSpecifier> {
        std::size_t at = from;
        while (at < text.size() && isFlag(text[at]))
            ++at;
        // The flags cannot end a conversion, so giving some of them back never helps.
        const std::size_t conversion = conversionLength(text, at);
        if (conversion == 0)
            return std::nullopt;
        return FormatSpecifier{
            percent, at + conversion - percent, std::move(position), std::string(text.substr(at, conversion))};
    };

    std::size_t digitsEnd = percent + 1;
    while (digitsEnd < text.size() && isASCIIDigit(text[digitsEnd]))
        ++digitsEnd;
    // Digits are a position only when "$" follows. In "%12d" they are left to the flag scan below,
    // and the specifier has no position.
    if (digitsEnd > percent + 1 && digitsEnd < text.size() && text[digitsEnd] == '$') {
        if (auto specifier = finish(digitsEnd + 1, std::string(text.substr(percent + 1, digitsEnd - percent - 1))))
            return specifier;
    }
    return finish(percent + 1, std::nullopt);
}

// Counts code points in the letter and mark categories, so digits, spaces and punctuation add
// nothing. U8_NEXT advances i itself and gives a negative value for ill-formed bytes, which are
// skipped.
std::size_t letterCount(std::string_view text) noexcept
{
    std::size_t letters = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(text.data(), i, length, c);
        if (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0)
            ++letters;
    }
    return letters;
}

// Counts user-perceived characters: "e" followed by a combining accent is one. If ICU cannot
// supply the iterator, the count falls back to code points, so a specificity is still available.
std::int64_t graphemeCount(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString unicode
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    if (U_FAILURE(status) || !characters)
        return unicode.countChar32();
    // The iterator refers to this string and does not copy it, so the string must stay alive and
    // unchanged during the loop.
    characters->setText(unicode);
    std::int64_t count = 0;
    characters->first();
    while (characters->next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

// Where code points start in `text` (and its end); ill-formed bytes count as one code point each.
std::vector<bool> codePointBoundaries(std::string_view text)
{
    // One entry more than the bytes, so that the end offset can be looked up like any other.
    std::vector<bool> boundary(text.size() + 1, false);
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        boundary[static_cast<std::size_t>(i)] = true;
        UChar32 c = 0;
        U8_NEXT(text.data(), i, length, c);
    }
    boundary[text.size()] = true;
    return boundary;
}

// The captures of literals[0] (.+?) literals[1] ... (.+?) literals[n] matched against the whole text, each
// capture at least one code point: the lazy, leftmost result a backtracking matcher gives, found in linear
// passes. Going backwards, latest[c] is the last place capture c can end so that the rest still matches;
// going forwards, each capture then ends at the first occurrence of its following literal that leaves a
// match possible.
std::optional<std::vector<std::string_view>>
matchWhole(const std::vector<std::string>& literals, std::string_view text, const std::vector<bool>& boundary)
{
    // The caller passes at least two literals, since makeTemplate refuses a key without
    // specifiers. That keeps count at 1 or more and the subtraction below from wrapping.
    const std::size_t count = literals.size() - 1;
    const std::string_view first = literals.front();
    const std::string_view last = literals.back();
    // The size test stops the first and last literal from sharing bytes: "aa" and "aa" both fit
    // the ends of "aaa", yet there is no room for the two.
    if (text.size() < first.size() + last.size() || !text.starts_with(first) || !text.ends_with(last))
        return std::nullopt;
    const std::size_t start = first.size();
    const std::size_t end = text.size() - last.size();
    if (start >= end || !boundary[start] || !boundary[end])
        return std::nullopt;

    // A hit counts only when it starts and ends between code points, so a capture never splits a
    // character.
    auto occursAt = [&](std::size_t at, std::size_t length) { return boundary[at] && boundary[at + length]; };

    std::vector<std::size_t> latest(count);
    latest[count - 1] = end;
    // Runs from count - 2 down to 0. With the literals "Copy ", " to " and "" and the text "Copy a
    // to b to c", latest[1] is 16 and the search back from 11 finds " to " there, so latest[0] is
    // 11.
    for (std::size_t c = count - 1; c-- > 0;) {
        const std::string_view literal = literals[c + 1];
        // The next capture needs at least one byte before its own latest end.
        if (latest[c + 1] < literal.size() + 1)
            return std::nullopt;
        std::size_t at = text.rfind(literal, latest[c + 1] - literal.size() - 1);
        // Offset 0 is tested apart because at - 1 would wrap around to a huge offset and restart
        // the search from the end.
        while (at != std::string_view::npos && !occursAt(at, literal.size()))
            at = at == 0 ? std::string_view::npos : text.rfind(literal, at - 1);
        if (at == std::string_view::npos)
            return std::nullopt;
        latest[c] = at;
    }

    std::vector<std::string_view> captures;
    captures.reserve(count);
    std::size_t position = start;
    for (std::size_t c = 0; c + 1 < count; ++c) {
        if (position >= latest[c])
            return std::nullopt;
        const std::string_view literal = literals[c + 1];
        // Starting at position + 1 gives the capture at least one byte. In the example above, " to
        // " is found at 6, so the first capture is "a" and the last one takes "b to c". When the
        // literal is empty, as between two adjacent specifiers, the loop moves on to the end of
        // the first code point, which becomes the whole capture.
        std::size_t at = text.find(literal, position + 1);
        while (at != std::string_view::npos && !occursAt(at, literal.size()))
            at = text.find(literal, at + 1);
        if (at == std::string_view::npos || at > latest[c])
            return std::nullopt;
        captures.push_back(text.substr(position, at - position));
        position = at + literal.size();
    }
    if (position >= end)
        return std::nullopt;
    // The captures are views into the text, so they must not outlive it.
    captures.push_back(text.substr(position, end - position));
    return captures;
}

} // namespace

// Returns one of the two constants and not the argument, so the view stays valid after the
// caller's strings are gone. A first preferred tag such as "es-MX" gives Spanish; later tags are
// not looked at.
std::string_view language(std::optional<std::string_view> storedChoice,
    std::span<const std::string> preferredLanguages) noexcept
{
    const std::string_view choice = storedChoice.value_or("system");
    if (choice == english || choice == spanish)
        return choice == english ? english : spanish;
    if (!preferredLanguages.empty() && preferredLanguages.front().starts_with("es"))
        return spanish;
    return english;
}

std::vector<FormatSpecifier> formatSpecifiers(std::string_view text)
{
    std::vector<FormatSpecifier> specifiers;
    std::size_t at = text.find('%');
    while (at != std::string_view::npos) {
        if (auto specifier = specifierAt(text, at)) {
            const std::size_t next = specifier->offset + specifier->length;
            specifiers.push_back(std::move(*specifier));
            // Continuing after the whole specifier keeps the results from overlapping.
            at = text.find('%', next);
        } else {
            // A percent sign that starts no specifier is passed over by one byte: in "100% of %@"
            // the first is skipped and the second is still found.
            at = text.find('%', at + 1);
        }
    }
    return specifiers;
}

// The table is unordered, so its iteration order cannot decide which template wins. Sorting by key
// first and then stably by specificity leaves ties in key order, and the same table gives the same
// first match each time. The pointers stay valid because m_table is not changed while they are in
// use.
Translator::Translator(Table table) : m_table(std::move(table))
{
    std::vector<const Table::value_type*> entries;
    entries.reserve(m_table.size());
    for (const auto& entry : m_table)
        entries.push_back(&entry);
    // Byte order of UTF-8 is the order of Unicode scalar values.
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
    for (const auto* entry : entries) {
        if (auto made = makeTemplate(entry->first, entry->second))
            m_templates.push_back(std::move(*made));
    }
    std::stable_sort(m_templates.begin(), m_templates.end(),
        [](const Template& a, const Template& b) { return a.specificity > b.specificity; });
}

Translator Translator::fromJSON(std::string_view json)
{
    // The last argument turns exceptions off: malformed JSON comes back as a discarded value,
    // tested next.
    const auto document = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return Translator();
    Table table;
    for (const auto& [key, value] : document.items()) {
        if (!value.is_string())
            return Translator();
        table.emplace(key, value.get<std::string>());
    }
    return Translator(std::move(table));
}

// A key that gives no template is still found by exact lookup. "Page %d of %d" gives the literals
// "Page ", " of " and "", and a bare text with six letters.
std::optional<Translator::Template> Translator::makeTemplate(std::string_view key, std::string_view value)
{
    const auto keySpecifiers = formatSpecifiers(key);
    if (keySpecifiers.empty())
        return std::nullopt;

    Template made;
    std::string bare;
    std::size_t from = 0;
    for (const auto& specifier : keySpecifiers) {
        made.literals.emplace_back(key.substr(from, specifier.offset - from));
        bare += made.literals.back();
        from = specifier.offset + specifier.length;
    }
    made.literals.emplace_back(key.substr(from));
    bare += made.literals.back();
    // Fewer than two letters leave too little to recognize: a key such as "%@: %@" would match
    // almost any text with a colon and a space inside it.
    if (letterCount(bare) < 2)
        return std::nullopt;

    const auto valueSpecifiers = formatSpecifiers(value);
    const std::size_t count = keySpecifiers.size();
    if (valueSpecifiers.size() != count)
        return std::nullopt;

    // Each inserted part must be placed exactly once: the indices must be 0 to count-1 in some order.
    std::vector<bool> placed(count, false);
    from = 0;
    for (std::size_t ordinal = 0; ordinal < count; ++ordinal) {
        const auto& specifier = valueSpecifiers[ordinal];
        // Without a position, a specifier takes the index of its place among all specifiers of the
        // value, positioned ones included. "%2$@ de %1$@" gives 1 and then 0; "%2$@ %@" gives 1
        // twice and is refused.
        std::int64_t index = static_cast<std::int64_t>(ordinal);
        if (specifier.position) {
            const std::string& digits = *specifier.position;
            std::int64_t position = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), position);
            // Digits too large for the integer keep the ordinal index. Position 0 becomes -1 and
            // is refused by the range test.
            if (error == std::errc() && end == digits.data() + digits.size())
                index = position - 1;
        }
        if (index < 0 || index >= static_cast<std::int64_t>(count) || placed[static_cast<std::size_t>(index)])
            return std::nullopt;
        placed[static_cast<std::size_t>(index)] = true;
        made.translation.push_back(
            Piece{std::string(value.substr(from, specifier.offset - from)), static_cast<std::size_t>(index)});
        from = specifier.offset + specifier.length;
    }
    // The text after the last specifier becomes a piece with no insertion, so there is one piece
    // more than there are captures.
    made.translation.push_back(Piece{std::string(value.substr(from)), std::nullopt});
    made.specificity = graphemeCount(bare);
    return made;
}

std::optional<std::string> Translator::applyFirstTemplate(std::string_view english) const
{
    if (m_templates.empty())
        return std::nullopt;
    // Depends only on the text, so it is computed once and shared by the attempts on all
    // templates.
    const auto boundary = codePointBoundaries(english);
    for (const auto& candidate : m_templates) {
        const auto captures = matchWhole(candidate.literals, english, boundary);
        if (!captures)
            continue;
        // One pass over the pieces: inserted text is copied, never searched for placeholders.
        std::string result;
        for (const auto& piece : candidate.translation) {
            result += piece.literal;
            if (!piece.insertion)
                continue;
            // A captured part gets an exact lookup only; templates are not applied inside it. A
            // number or file name that is not a key goes in unchanged.
            const std::string_view inserted = (*captures)[*piece.insertion];
            const auto translated = m_table.find(inserted);
            result += translated == m_table.end() ? inserted : std::string_view(translated->second);
        }
        return result;
    }
    return std::nullopt;
}

std::string Translator::text(std::string_view english, std::string_view language) const
{
    // Compares the whole string: "es-MX" counts as not Spanish here, so pass the result of
    // language() and not a raw system tag.
    if (language != spanish)
        return std::string(english);
    if (const auto exact = m_table.find(english); exact != m_table.end())
        return exact->second;
    if (english.size() > templateByteLimit)
        return std::string(english);
    if (auto translated = applyFirstTemplate(english))
        return std::move(*translated);
    return std::string(english);
}

const Translator& shipped()
{
    static const Translator translator = Translator::fromJSON(embeddedSpanishTable());
    return translator;
}

// Refers into the shared translator, so the reference stays valid for later use without a copy.
const Table& translations()
{
    return shipped().translations();
}

std::string text(std::string_view english, std::string_view language)
{
    return shipped().text(english, language);
}

} // namespace Quillet::L10n
