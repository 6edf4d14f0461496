#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Engine/AtomicWrite.h"

// What the three stores share in reading and writing their files.
namespace Quillet::StoreFiles {

// The file's text read with FileSafety::read under `limit`, or nothing when no entry exists at
// `file` (a dangling link is an entry: FileSafety refuses it). Throws what FileSafety::read throws,
// or unreadableInput when the entry cannot be examined.
std::optional<std::string> readIfPresent(const std::filesystem::path& file, std::int64_t limit);

// Hands the text to `write` as bytes.
void write(const StoreWriter& write, const std::filesystem::path& file, std::string_view text);

} // namespace Quillet::StoreFiles
