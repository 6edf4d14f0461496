#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The code signature of a "Quillet.app" bundle folder: a manifest of the bundle folder's own mode and of every
// entry of the bundle (path, type, mode, size, SHA-256, link target) in Contents/_CodeSignature/Manifest.json, and an
// Ed25519 signature of the manifest's exact bytes in Contents/_CodeSignature/Signature. The bundle identifier is read
// from Contents/Info.json, outside the signature, so that an unsigned copy is still recognised as one. A nested bundle
// (a folder ending in ".app" under Contents/Helpers) carries its own signature, made and checked with the same key, and
// is listed in the outer manifest as well.
namespace Quillet::BundleSignature {

// A raw Ed25519 key: the 32-byte seed of a private key, or a public key.
using Key = std::array<unsigned char, 32>;

inline constexpr std::string_view signatureFolder = "Contents/_CodeSignature";
inline constexpr std::string_view manifestPath = "Contents/_CodeSignature/Manifest.json";
inline constexpr std::string_view signaturePath = "Contents/_CodeSignature/Signature";
inline constexpr std::string_view informationPath = "Contents/Info.json";
// The mode of a signed bundle's folder, and of every installed one: only its owner may change what is inside.
inline constexpr unsigned bundleFolderMode = 0755;

// The public key of a private key. Throws QuilletError(invalidOptions) when OpenSSL refuses it.
Key publicKey(const Key& privateKey);

// The 64-byte Ed25519 signature of `message`. Throws QuilletError(invalidOptions) for a refused key and
// outputFailed when signing fails.
std::string signatureOf(std::string_view message, const Key& privateKey);
// True when `signature` is a valid Ed25519 signature of `message` by `publicKey`. Never throws.
bool signatureMatches(std::string_view message, std::string_view signature, const Key& publicKey) noexcept;

// The developer team identifier of a public key: ten characters of A-Z and 2-7 from its SHA-256.
std::string teamIdentifier(const Key& publicKey);

// True for exactly ten upper-case letters A-Z or digits.
bool isTeamIdentifier(std::string_view text) noexcept;

// Parses 64 hexadecimal digits; nothing for anything else.
std::optional<Key> parseKey(std::string_view hex) noexcept;

// The bundle identifier in Contents/Info.json; nothing when the file is missing, linked, over 64 KiB,
// not a JSON object or without a text "identifier".
std::optional<std::string> identifier(const std::filesystem::path& bundle);
// The text value `key` of Contents/Info.json, on the same terms as `identifier`.
std::optional<std::string> information(const std::filesystem::path& bundle, std::string_view key);

// Signs `bundle` in place with `privateKey`: nested bundles first, then the bundle itself; an earlier
// signature is replaced, and the bundle folder is given `bundleFolderMode`. Throws QuilletError(unsafePath)
// for an entry the check would refuse (a special file, setuid, setgid or world-writable mode, also of the
// bundle folder itself, a link leading out of the bundle), QuilletError(unsupportedInput)
// for a bundle without an identifier, and outputFailed when a file cannot be read or written.
void sign(const std::filesystem::path& bundle, const Key& privateKey);

// Checks `bundle` against `trustedKey`: its identifier must be `expectedIdentifier` (else
// InstallationFailure(unrelatedApp), before any signature is read); then, all as
// InstallationFailure(invalidSignature): no trusted key, a missing, oversized or wrongly signed manifest,
// a manifest naming another identifier or team, and any difference between the manifest and the entries
// on disk (missing, extra, changed, re-moded, linked differently, the bundle folder re-moded), a refused
// entry (the bundle folder too: setuid, setgid or world-writable, even under a manifest that predates
// recording its mode), or a nested bundle whose own signature fails.
void verify(const std::filesystem::path& bundle,
    std::string_view expectedIdentifier,
    const std::optional<Key>& trustedKey);

} // namespace Quillet::BundleSignature
