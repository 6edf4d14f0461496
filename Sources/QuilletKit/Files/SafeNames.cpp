#include "Files/SafeNames.h"

#include "Core/PathComponents.h"
#include "Core/QuilletError.h"
#include "Core/UnicodeText.h"

#include <cstdio>
#include <cstring>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace Quillet::SafeNames {

namespace {

[[noreturn]] void refuse(std::string detail)
{
    throw QuilletError(QuilletError::Code::unsafePath, std::move(detail));
}

void checkComponent(std::string_view component)
{
    if (component.empty())
        refuse("empty component");
    if (component == "." || component == "..")
        refuse("dot component");
    if (component.find_first_of(":\\") != std::string_view::npos)
        refuse("colon or backslash");
    if (component.size() > maximumComponentBytes)
        refuse("component too long");
    if (!UnicodeText::isValidUTF8(component))
        refuse("not UTF-8");
    if (UnicodeText::containsStrayControlCharacter(component))
        refuse("control or format character");
}

} // namespace

std::vector<std::string> components(std::string_view name)
{
    // The length first: it also bounds how many pieces the split makes.
    if (name.size() > maximumNameBytes)
        refuse("name too long");
    auto pieces = PathComponents::pieces(name);
    if (pieces.size() > maximumComponents)
        refuse("too many components");
    for (const auto& piece : pieces)
        checkComponent(piece);
    return pieces;
}

std::string unique(std::string_view name, std::set<std::string>& used)
{
    components(name);
    const auto lastSlash = name.rfind('/');
    const std::string_view last = lastSlash == std::string_view::npos ? name : name.substr(lastSlash + 1);
    const auto dot = last.rfind('.');
    // A component that only begins with a full stop (".hidden") has no extension.
    const bool hasExtension = dot != std::string_view::npos && dot > 0;
    const std::string_view extension = hasExtension ? last.substr(dot + 1) : std::string_view();
    const std::string_view base = hasExtension ? name.substr(0, name.size() - extension.size() - 1) : name;

    for (int attempt = 1; attempt <= uniqueAttempts; ++attempt) {
        std::string candidate;
        if (attempt == 1) {
            candidate = std::string(name);
        } else {
            candidate = std::string(base) + " (" + std::to_string(attempt) + ")";
            if (hasExtension)
                candidate += "." + std::string(extension);
        }
        if (used.insert(key(candidate)).second) {
            components(candidate);
            return candidate;
        }
    }
    refuse("no unique name");
}

std::string key(std::string_view name)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString text
        = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
    if (U_SUCCESS(status) && nfc) {
        icu::UnicodeString composed = nfc->normalize(text, status);
        if (U_SUCCESS(status))
            text = composed;
    }
    text.toLower(icu::Locale::getRoot());
    std::string result;
    text.toUTF8String(result);
    return result;
}

std::string numberedOutput(std::size_t position,
    const std::filesystem::path& input,
    std::string_view extension,
    std::string_view fallback,
    std::size_t maximumBase,
    UnicodeText::Measure measure)
{
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%03zu-", position);
    const std::size_t fixedBytes = std::strlen(prefix) + extension.size();
    const std::size_t baseBytes = fixedBytes < maximumComponentBytes ? maximumComponentBytes - fixedBytes : 0;

    const std::string stem = input.filename().stem().string();
    std::string separated;
    for (std::int32_t at = 0, length = static_cast<std::int32_t>(stem.size()); at < length;) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(stem.data(), at, length, c);
        // Bytes that are not UTF-8 are dropped like a control character.
        if (c < 0 || c == '/' || c == '\\' || c == ':')
            continue;
        separated.append(stem, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
    }
    const std::string base(UnicodeText::leadingCharacters(
        UnicodeText::droppingStrayControlCharacters(separated), maximumBase, baseBytes, measure));
    return prefix + (base.empty() ? std::string(fallback) : base) + std::string(extension);
}

} // namespace Quillet::SafeNames
