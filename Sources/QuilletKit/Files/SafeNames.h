#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Core/UnicodeText.h"

// Safe relative output names: a file name or a short relative path inside a result folder.
// Stateless; every failure is QuilletError(unsafePath).
namespace Quillet::SafeNames {

inline constexpr std::size_t maximumComponents = 12;
inline constexpr std::size_t maximumNameBytes = 1000;
inline constexpr std::size_t maximumComponentBytes = 240;
inline constexpr int uniqueAttempts = 10000;

// Splits at "/" and checks every rule: at most 12 components and 1,000 bytes; each component
// non-empty, not "." or "..", at most 240 bytes, valid UTF-8, without ":", "\" or any Cc or Cf
// character other than a joiner inside an emoji sequence (UnicodeText::containsStrayControlCharacter).
// Throws unsafePath on the first rule broken.
std::vector<std::string> components(std::string_view name);

// The first of name, "base (2).ext" ... "base (10000).ext" whose key is not in `used`; that key is
// added to `used`. Throws unsafePath for an unsafe name or when every attempt is taken (keys tried
// stay in `used`).
std::string unique(std::string_view name, std::set<std::string>& used);

// The comparison key: canonical composition (NFC), then locale-independent lower case. Invalid
// UTF-8 is replaced, never refused.
std::string key(std::string_view name);

// The name of the output made from the input at 1-based `position`: "NNN-" + base + `extension`
// (which includes its point). The base is the input's name without its extension, without "/", "\",
// ":", bytes that are not UTF-8 and stray control and format characters (a joiner inside an emoji
// sequence stays), cut to whole characters: at most `maximumBase` of what `measure` counts, and what
// keeps the whole name within one component; `fallback` when nothing is left. The result always
// passes `components`.
std::string numberedOutput(std::size_t position,
    const std::filesystem::path& input,
    std::string_view extension,
    std::string_view fallback,
    std::size_t maximumBase = 60,
    UnicodeText::Measure measure = UnicodeText::Measure::characters);

} // namespace Quillet::SafeNames
