#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace Quillet {

// The free-space query handed to the workflow executor: bytes available to this user on the volume
// of a folder, or nothing when the volume does not say. May throw; callable from any thread.
using CapacityQuery = std::function<std::optional<std::int64_t>(const std::filesystem::path& folder)>;

// The default query: statvfs, blocks available to unprivileged users times the fragment size.
// Throws QuilletError: unavailableDestination when the folder cannot be examined, unsafePath for a
// loop of links on its way.
std::optional<std::int64_t> availableCapacity(const std::filesystem::path& folder);

} // namespace Quillet
