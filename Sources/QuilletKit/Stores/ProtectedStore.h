#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

// The owner-only, atomic writer of the job journal and the recipe store.
namespace Quillet::ProtectedStore {

// Writes `data` to `file` atomically: missing folders on the way are created with mode 0700 (an
// existing folder keeps its mode), the bytes go to a new temporary file created 0600 beside the
// target, are flushed, and the temporary file then replaces the target in one rename. The file's
// folder must be this user's and not writable by others, checked on the descriptor that is used.
// Throws unsafePath for an unsafe path, a link on the way or a folder open to others;
// insufficientSpace when the disk or quota is full; outputFailed otherwise. On failure the old
// content stays in place and no temporary file is left.
void write(std::span<const std::byte> data, const std::filesystem::path& file);

// `write` in the shape of a StoreWriter, file first: the journal's and the recipe store's default
// writer. Callers that write themselves call `write`.
void storeWriter(const std::filesystem::path& file, std::span<const std::byte> data);

} // namespace Quillet::ProtectedStore
