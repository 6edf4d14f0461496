/*
 * Splits a URL into parts and decides whether it is an https URL with a host and with neither user
 * info nor fragment. After the scheme, parsing cuts fragment, query and path off the end, which
 * leaves user info, host and port. Each part is checked before it is stored, and one bad part
 * fails the whole parse. Parts are kept as written: escapes are not decoded and case is not
 * changed.
 */
#include "Platform/SecureURL.h"

#include "Core/HexDigits.h"

#include <cstddef>

namespace Quillet {

namespace {

// Plain comparisons accept ASCII letters only, whatever the locale, and cope with negative char
// values.
bool isAlpha(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isUnreserved(char c) noexcept
{
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(char c) noexcept
{
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Every character is unreserved, a sub-delimiter, one of `extra`, or part of a complete "%XX" escape.
bool consistsOf(std::string_view text, std::string_view extra) noexcept
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // An escape cut off by the end of the part is refused: "%4" fails, "%41" passes.
            if (i + 2 >= text.size() || !HexDigits::isDigit(text[i + 1]) || !HexDigits::isDigit(text[i + 2]))
                return false;
            i += 2;
            continue;
        }
        if (!isUnreserved(c) && !isSubDelimiter(c) && extra.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

bool isScheme(std::string_view text) noexcept
{
    if (text.empty() || !isAlpha(text.front()))
        return false;
    for (char c : text)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

bool isPort(std::string_view text) noexcept
{
    // Five digits at most keep value below 100000, so it cannot overflow; "65536" then fails the
    // range test. A colon with no digits after it is refused.
    if (text.empty() || text.size() > 5)
        return false;
    unsigned value = 0;
    for (char c : text) {
        if (!isDigit(c))
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535;
}

bool isIPLiteral(std::string_view text) noexcept
{
    // The size test also keeps size() - 2 from wrapping for a lone "[".
    if (text.size() < 3 || text.front() != '[' || text.back() != ']')
        return false;
    const auto inner = text.substr(1, text.size() - 2);
    if (inner.find(':') == std::string_view::npos)
        return false;
    for (char c : inner)
        if (!HexDigits::isDigit(c) && c != ':' && c != '.')
            return false;
    return true;
}

} // namespace

std::optional<URLParts> parseURL(std::string_view text) noexcept
{
    try {
        URLParts parts;
        const auto colon = text.find(':');
        if (colon == std::string_view::npos || !isScheme(text.substr(0, colon)))
            return std::nullopt;
        parts.scheme = std::string(text.substr(0, colon));
        auto rest = text.substr(colon + 1);
        if (!rest.starts_with("//"))
            return std::nullopt;
        rest.remove_prefix(2);

        if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
            const auto fragment = rest.substr(hash + 1);
            if (!consistsOf(fragment, ":@/?"))
                return std::nullopt;
            parts.fragment = std::string(fragment);
            rest = rest.substr(0, hash);
        }
        if (const auto question = rest.find('?'); question != std::string_view::npos) {
            const auto query = rest.substr(question + 1);
            if (!consistsOf(query, ":@/?"))
                return std::nullopt;
            parts.query = std::string(query);
            rest = rest.substr(0, question);
        }
        const auto slash = rest.find('/');
        // Without a slash the whole rest is the authority. Ending it at the first slash keeps an
        // "@" or ":" in the path from being read as user info or port.
        auto authority = rest.substr(0, slash);
        if (slash != std::string_view::npos) {
            const auto path = rest.substr(slash);
            if (!consistsOf(path, ":@/"))
                return std::nullopt;
            parts.path = std::string(path);
        }

        // Splits at the last "@"; an earlier one would land in the user info, where it is not
        // permitted unescaped.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const auto userInfo = authority.substr(0, at);
            if (!consistsOf(userInfo, ":"))
                return std::nullopt;
            // The first colon ends the user name, so a password may contain more. "@h" stores an
            // empty user, which is still present and makes isSecureURL refuse the URL.
            const auto separator = userInfo.find(':');
            parts.user = std::string(userInfo.substr(0, separator));
            if (separator != std::string_view::npos)
                parts.password = std::string(userInfo.substr(separator + 1));
            authority = authority.substr(at + 1);
        }

        // The port follows the last colon, unless that colon sits inside a bracketed IPv6 address.
        std::string_view host = authority;
        const auto portColon = authority.rfind(':');
        // In "[::1]" a "]" follows the last colon, so there is no port; in "[::1]:443" none does,
        // so the port is 443. An unbracketed "::1" gives port "1" and host ":", which the host
        // check refuses.
        if (portColon != std::string_view::npos && authority.find(']', portColon) == std::string_view::npos) {
            const auto port = authority.substr(portColon + 1);
            if (!isPort(port))
                return std::nullopt;
            parts.port = std::string(port);
            host = authority.substr(0, portColon);
        }
        if (host.starts_with('[')) {
            if (!isIPLiteral(host))
                return std::nullopt;
        } else if (!consistsOf(host, "")) {
            return std::nullopt;
        }
        parts.host = std::string(host);
        return parts;
    } catch (...) {
        // Only allocation can fail here.
        return std::nullopt;
    }
}

bool isSecureURL(const URLParts& url) noexcept
{
    // The scheme is compared exactly, so "HTTPS" does not match. A bare "#" at the end counts as a
    // fragment, though an empty one.
    return url.scheme == "https" && !url.host.empty() && !url.user && !url.password && !url.fragment;
}

bool isSecureURL(std::string_view url) noexcept
{
    const auto parts = parseURL(url);
    return parts && isSecureURL(*parts);
}

} // namespace Quillet
