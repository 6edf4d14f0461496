#pragma once

#include "Setup/BundleSignature.h"
#include "Updates/UpdateFeed.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

// Fetching the update feed and its archive over HTTPS. Both block the calling thread (run them off the
// interface thread). One connection per call: only https is spoken, redirects are never followed (a 3xx is
// a failure, so no other host is ever contacted), no cookies are kept or sent, no proxy or netrc is taken
// from the environment, the system's certificates are trusted, and every body is size-capped.
namespace Quillet::UpdateTransfer {

struct Transport
{
    // The whole feed exchange.
    std::chrono::milliseconds feedLimit{30'000};
    // The archive download ends when no byte arrives for this long (whole seconds, at least one) ...
    std::chrono::milliseconds stallLimit{30'000};
    // ... or when it takes longer than this in all.
    std::chrono::milliseconds downloadLimit{std::chrono::minutes(30)};
    // PEM certificates to trust in place of the system's; tests trust their own server here.
    std::optional<std::filesystem::path> trustedCertificates;
};

// Called on the downloading thread with the bytes received so far and the announced size.
using Progress = std::function<void(std::int64_t received, std::int64_t total)>;

// Fetches and reads the feed at `address`. Throws UpdateFailure: invalidFeed for an address that fails
// `isSecureURL` (nothing is contacted) or a document `UpdateFeed::parse` refuses (also one over its limit);
// unreachable for a transport failure, the limit, or a status other than 200. CancellationError when `stop`
// is requested.
UpdateFeed::Entry fetchFeed(std::string_view address, const Transport& transport = {}, std::stop_token stop = {});

// Downloads the archive `entry` names into the new file `file` (created 0600; its folder should be private)
// and returns its bytes once they are exactly `entry.size` long and carry `entry.signature` by `publicKey`.
// Throws UpdateFailure: unreachable as for the feed (also a stall), damaged for more or fewer bytes than
// announced or a signature that does not match, insufficientSpace for a full disk, invalidFeed for an
// address that may not be contacted. CancellationError when `stop` is requested. The file is removed on
// every failure.
std::vector<std::byte> downloadArchive(const UpdateFeed::Entry& entry,
    const BundleSignature::Key& publicKey,
    const std::filesystem::path& file,
    const Transport& transport = {},
    const Progress& progress = {},
    std::stop_token stop = {});

} // namespace Quillet::UpdateTransfer
