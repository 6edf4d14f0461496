#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

// Safe relative output names: a file name or a short relative path inside a result folder.
// Stateless; every failure is QuilletError(unsafePath).
namespace Quillet::SafeNames {

inline constexpr std::size_t maximumComponents = 12;
inline constexpr std::size_t maximumNameBytes = 1000;
inline constexpr std::size_t maximumComponentBytes = 240;
inline constexpr int uniqueAttempts = 10000;

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUTF8(std::string_view text) noexcept;

// Splits at "/" and checks every rule: at most 12 components and 1,000 bytes; each component
// non-empty, not "." or "..", at most 240 bytes, valid UTF-8, without ":", "\" or any Cc or Cf
// character. Throws unsafePath on the first rule broken.
std::vector<std::string> components(std::string_view name);

// The first of name, "base (2).ext" ... "base (10000).ext" whose key is not in `used`; that key is
// added to `used`. Throws unsafePath for an unsafe name or when every attempt is taken (keys tried
// stay in `used`).
std::string unique(std::string_view name, std::set<std::string>& used);

// The comparison key: canonical composition (NFC), then locale-independent lower case. Invalid
// UTF-8 is replaced, never refused.
std::string key(std::string_view name);

} // namespace Quillet::SafeNames
