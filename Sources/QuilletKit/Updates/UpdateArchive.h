#pragma once

#include "Updates/UpdateFeed.h"

#include <cstddef>
#include <filesystem>
#include <span>
#include <stop_token>
#include <string_view>

// The archive of an update: a ZIP holding one "Quillet.app" folder, its files with their Unix modes, and
// nothing else (no links, no special files), within the limits every archive of this program passes.
namespace Quillet::UpdateArchive {

inline constexpr std::string_view bundleName = "Quillet.app";

// Writes the archive of the bundle folder `bundle` (named "Quillet.app") to the new file `archive`.
// Throws QuilletError: unsupportedInput for a link or special file in the bundle, outputFailed when
// libzip fails, and what the file calls throw.
void pack(const std::filesystem::path& bundle, const std::filesystem::path& archive);

// Unpacks `archive`, already checked against its signature, into the empty private folder `folder` and
// returns the location of the "Quillet.app" inside. The bundle's Contents/Info.json must name the version
// and build of `entry`. Throws UpdateFailure: damaged for an archive the ZIP check or the reader refuses, an
// entry outside "Quillet.app", or another version or build; insufficientSpace for a full disk.
// CancellationError before each entry. What was written before a failure stays in `folder`, whose owner
// removes it.
std::filesystem::path unpack(std::span<const std::byte> archive,
    const std::filesystem::path& folder,
    const UpdateFeed::Entry& entry,
    std::stop_token stop = {});

} // namespace Quillet::UpdateArchive
