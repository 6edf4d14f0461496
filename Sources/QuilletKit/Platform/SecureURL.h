#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Quillet {

// The parts of an absolute URL with an authority ("scheme://authority/path?query#fragment"). A part that
// is written, even empty, is present: "https://@host" has an empty user, "https://host/#" an empty fragment.
struct URLParts
{
    std::string scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::string host;
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool operator==(const URLParts&) const = default;
};

// A strict RFC 3986 reading of `text`, kept as written (no case folding, no percent-decoding). Gives nothing
// for text that is not ASCII, holds a space, control character, backslash or other character a URL may not
// carry, a malformed percent escape, a port that is not a decimal number from 0 to 65535, or that has no
// "//" authority after its scheme. Never throws.
std::optional<URLParts> parseURL(std::string_view text) noexcept;

// Whether `url` may be contacted: the scheme is exactly "https" (case-sensitive), the host is not empty,
// and there is no user, no password and no fragment. A port, a path and a query are allowed.
bool isSecureURL(const URLParts& url) noexcept;
// `parseURL` then the test above; text that does not parse is not secure.
bool isSecureURL(std::string_view url) noexcept;

} // namespace Quillet
