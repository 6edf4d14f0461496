/*
 * Checks, counts, trims and normalises UTF-8 text with the character data of ICU. The loops over
 * the caller's bytes share one decoder whose negative result marks malformed input, and each user
 * gives that its own meaning: validation fails, trimming stops, the control character search
 * reports a hit. Counting and composition validate first and return nothing for bad text. Trimming
 * returns a view into the caller's bytes, which must outlive it.
 */
#include "Core/UnicodeText.h"

#include <memory>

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
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // ICU calls do nothing once `status` holds a failure, so one test covers both calls above.
    if (U_FAILURE(status))
        return std::nullopt;
    iterator->setText(utext.get(), status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::size_t count = 0;
    // The start is a boundary too but is not counted. "e" followed by U+0301 has one further
    // boundary, so it counts as one character.
    iterator->first();
    while (iterator->next() != icu::BreakIterator::DONE)
        ++count;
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
