#include "Core/UnicodeText.h"

#include <memory>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace Quillet::UnicodeText {

namespace {

// Decodes the scalar at `i` and advances; a negative result marks invalid UTF-8.
UChar32 nextScalar(std::string_view text, std::size_t& i) noexcept
{
    int32_t offset = static_cast<int32_t>(i);
    UChar32 scalar;
    // Moves at least one byte forward even on malformed input, so the loops always end. `i` must
    // be below the size.
    U8_NEXT(text.data(), offset, static_cast<int32_t>(text.size()), scalar);
    i = static_cast<std::size_t>(offset);
    return scalar;
}

bool isWhitespace(UChar32 c) noexcept
{
    // Tab is classed as a control character, so it is named apart; the category also covers the
    // no-break space U+00A0.
    return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrNewline(UChar32 c) noexcept
{
    auto type = u_charType(c);
    // Tab to carriage return and U+0085 are control characters by category, so they are listed by
    // number.
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR
        || type == U_PARAGRAPH_SEPARATOR;
}

template <class Predicate> std::string_view trimming(std::string_view text, Predicate trimmed) noexcept
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        UChar32 c = nextScalar(text, next);
        if (c < 0 || !trimmed(c))
            break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back over continuation bytes to the lead byte, then decode forward from it.
        std::size_t start = end - 1;
        // A sequence has at most four bytes, which bounds the step back. For "a" C2 A0 it goes
        // from A0 to C2.
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t next = start;
        UChar32 c = nextScalar(text, next);
        // The sequence must finish exactly at `end`. In "a", space, 80 the step back lands on the
        // space, which ends one byte early, so the stray 80 stops the trimming.
        if (c < 0 || next != end || !trimmed(c))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// A character break iterator over valid UTF-8 `text`, which must outlive it; none when ICU fails.
struct Characters
{
    std::unique_ptr<UText, decltype(&utext_close)> utext{nullptr, &utext_close};
    std::unique_ptr<icu::BreakIterator> iterator;

    explicit Characters(std::string_view text)
    {
        UErrorCode status = U_ZERO_ERROR;
        utext.reset(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_SUCCESS(status))
            iterator->setText(utext.get(), status);
        if (U_FAILURE(status))
            iterator.reset();
    }

    // Calls `visit(begin, end)` with the byte range of each character in order while it returns true.
    template <class Visit> bool each(Visit visit)
    {
        if (!iterator)
            return false;
        std::size_t begin = static_cast<std::size_t>(iterator->first());
        for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
            if (!visit(begin, static_cast<std::size_t>(end)))
                break;
            begin = static_cast<std::size_t>(end);
        }
        return true;
    }
};

constexpr UChar32 zeroWidthJoiner = 0x200D;
constexpr std::string_view joinerText = "\u200D";
constexpr std::size_t joinerBytes = joinerText.size();

// Byte offsets of the joiners in valid UTF-8 `text` that are not inside a character: the first or
// last scalar of the character they belong to.
std::vector<std::size_t> strayJoiners(std::string_view text)
{
    std::vector<std::size_t> joiners;
    for (std::size_t at = text.find(joinerText); at != std::string_view::npos;
         at = text.find(joinerText, at + joinerBytes))
        joiners.push_back(at);
    if (joiners.empty())
        return joiners;
    std::vector<std::size_t> stray;
    auto next = joiners.begin();
    Characters characters(text);
    const bool walked = characters.each([&](std::size_t begin, std::size_t end) {
        for (; next != joiners.end() && *next < end; ++next) {
            if (*next == begin || *next + joinerBytes == end)
                stray.push_back(*next);
        }
        return next != joiners.end();
    });
    // Without ICU no joiner can be shown to be inside a character.
    return walked ? stray : joiners;
}

std::size_t scalarCount(std::string_view text) noexcept
{
    std::size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

} // namespace

bool isValidUTF8(std::string_view text) noexcept
{
    for (std::size_t i = 0; i < text.size();) {
        if (nextScalar(text, i) < 0)
            return false;
    }
    return true;
}

std::optional<std::size_t> characterCount(std::string_view text)
{
    if (!isValidUTF8(text))
        return std::nullopt;
    if (text.empty())
        return 0;
    std::size_t count = 0;
    Characters characters(text);
    if (!characters.each([&](std::size_t, std::size_t) { return ++count, true; }))
        return std::nullopt;
    return count;
}

bool isControlOrFormat(std::int32_t scalar) noexcept
{
    if (scalar < 0)
        return true;
    const auto type = u_charType(scalar);
    // Tab and line feed count as control characters, and the joiner U+200D inside combined emoji
    // is a format character.
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool containsControlCharacter(std::string_view text) noexcept
{
    for (std::size_t i = 0; i < text.size();) {
        if (isControlOrFormat(nextScalar(text, i)))
            return true;
    }
    return false;
}

bool containsStrayControlCharacter(std::string_view text)
{
    bool joiner = false;
    for (std::size_t i = 0; i < text.size();) {
        const UChar32 c = nextScalar(text, i);
        if (c == zeroWidthJoiner)
            joiner = true;
        else if (isControlOrFormat(c))
            return true;
    }
    return joiner && !strayJoiners(text).empty();
}

std::string droppingStrayControlCharacters(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const UChar32 c = nextScalar(text, i);
        if (c == zeroWidthJoiner || !isControlOrFormat(c))
            kept.append(text.substr(start, i - start));
    }
    // Whether a joiner is inside a character is decided in the text as it is left.
    const auto stray = strayJoiners(kept);
    for (auto at = stray.rbegin(); at != stray.rend(); ++at)
        kept.erase(*at, joinerBytes);
    return kept;
}

std::string_view
leadingCharacters(std::string_view text, std::size_t maximum, std::size_t maximumBytes, Measure measure)
{
    if (!isValidUTF8(text))
        return {};
    if (text.size() <= maximumBytes && scalarCount(text) <= maximum)
        return text;
    std::size_t counted = 0;
    std::size_t kept = 0;
    Characters characters(text);
    characters.each([&](std::size_t begin, std::size_t end) {
        counted += measure == Measure::characters ? 1 : scalarCount(text.substr(begin, end - begin));
        if (counted > maximum || end > maximumBytes)
            return false;
        kept = end;
        return true;
    });
    return text.substr(0, kept);
}

std::string boundingCharacterLength(std::string_view text, std::size_t maximumScalars)
{
    if (!isValidUTF8(text))
        return std::string(text);
    std::string bounded;
    bounded.reserve(text.size());
    Characters characters(text);
    const bool walked = characters.each([&](std::size_t begin, std::size_t end) {
        std::size_t at = begin;
        for (std::size_t scalars = 0; at < end && scalars < maximumScalars; ++scalars)
            nextScalar(text, at);
        bounded.append(text.substr(begin, at - begin));
        return true;
    });
    return walked ? bounded : std::string(text);
}

std::string_view trimmingWhitespace(std::string_view text) noexcept
{
    return trimming(text, isWhitespace);
}

std::string_view trimmingWhitespaceAndNewlines(std::string_view text) noexcept
{
    return trimming(text, isWhitespaceOrNewline);
}

std::optional<std::string> canonicalComposition(std::string_view text)
{
    if (!isValidUTF8(text))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::nullopt;
    auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (nfc->isNormalized(source, status) && U_SUCCESS(status))
        return std::string(text);
    // Reset so that a failed check does not keep normalize() from running. "e" with U+0301 becomes
    // the single U+00E9.
    status = U_ZERO_ERROR;
    auto normalized = nfc->normalize(source, status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::string result;
    normalized.toUTF8String(result);
    return result;
}

bool canonicallyEquivalent(std::string_view a, std::string_view b)
{
    // Identical bytes are equal even when malformed; otherwise malformed text on either side gives
    // false.
    if (a == b)
        return true;
    auto left = canonicalComposition(a);
    auto right = canonicalComposition(b);
    return left && right && *left == *right;
}

std::string foldingCaseAndDiacritics(std::string_view text)
{
    // Malformed bytes become U+FFFD here instead of causing a failure.
    icu::UnicodeString folded
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Decomposing splits accents off as separate marks, which the loop can then drop: U+00C9 folds
    // to U+00E9, splits into "e" and U+0301, and leaves "e".
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(folded, status) : folded;
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        // Reads a surrogate pair as one scalar, so the step below is one or two units.
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            stripped.append(c);
        i += U16_LENGTH(c);
    }
    // Joins again what was split but not dropped, such as Hangul syllables. If normalisation
    // fails, the stripped text is returned as it is.
    icu::UnicodeString composed = U_SUCCESS(status) ? nfc->normalize(stripped, status) : stripped;
    std::string result;
    (U_SUCCESS(status) ? composed : stripped).toUTF8String(result);
    return result;
}

} // namespace Quillet::UnicodeText
