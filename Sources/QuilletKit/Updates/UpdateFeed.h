#pragma once

#include "Setup/BundleSignature.h"

#include <cstdint>
#include <string>
#include <string_view>

// The update feed: one JSON object at the build's feed address announcing the newest version,
//   {"version": "1.2.0", "build": 12, "archive": "https://…/Quillet-1.2.0.zip", "size": 12345678,
//    "signature": "<standard base64 of the archive's 64-byte Ed25519 signature>"}
// The signature covers the archive's exact bytes; the version and build are checked again against the
// Contents/Info.json of the unpacked bundle, so a feed cannot pass off an older signed archive as newer.
namespace Quillet::UpdateFeed {

// The most the feed document and an archive may weigh.
inline constexpr std::int64_t feedLimit = 64 * 1024;
inline constexpr std::int64_t archiveLimit = 128'000'000;

struct Entry
{
    std::string version;
    std::int64_t build = 0;
    std::string archiveAddress;
    std::int64_t size = 0;
    // 64 bytes.
    std::string signature;

    bool operator==(const Entry&) const = default;
};

// Reads a feed document. Throws UpdateFailure(invalidFeed) for anything but an object with exactly those
// members: a version of 1 to 32 digits and dots, a build from 1, an archive address that passes
// `isSecureURL`, a size from 1 to `archiveLimit`, and a signature of 64 bytes.
Entry parse(std::string_view document);

// The feed document of `entry` (compact JSON), as `parse` reads it.
std::string encoded(const Entry& entry);

// The feed entry of the archive bytes `archive`, signed with `privateKey`.
Entry signedEntry(std::string_view archive,
    std::string_view version,
    std::int64_t build,
    std::string_view archiveAddress,
    const BundleSignature::Key& privateKey);

} // namespace Quillet::UpdateFeed
