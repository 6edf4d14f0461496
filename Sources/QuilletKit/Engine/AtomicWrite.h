#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace Quillet {

// Writes one store file as a whole. The stores take their writer as a parameter, so the application
// passes the real one and tests can pass one that fails. A writer that throws must leave the previous
// file in place.
using StoreWriter = std::function<void(const std::filesystem::path& file, std::span<const std::byte> data)>;

namespace AtomicWrite {

// The write(2)-shaped call the writer writes through: bytes written, or -1 with errno set.
using WritePrimitive = std::function<std::int64_t(int fd, const std::byte* bytes, std::int64_t count)>;

// Replaces `file` atomically with `data`, keeping the process's default permissions (0666 less the
// umask): missing folders on the way are created with mode 0700 (an existing folder keeps its mode),
// the bytes go to a new hidden temporary file beside the target, are flushed to disk, and the
// temporary file then replaces the target in one rename, after which the folder is flushed too.
// Throws unsafePath for a path that is not absolute, not valid UTF-8 or has a link on the way;
// insufficientSpace when the disk or quota is full; outputFailed for any other failure. On failure
// the old content stays in place and no temporary file is left (unless the process dies mid-write:
// then only the hidden temporary file is left beside the untouched target).
void write(const std::filesystem::path& file, std::span<const std::byte> data);
// The same, writing through `primitive` (tests interrupt or fail the write with it).
void write(const std::filesystem::path& file, std::span<const std::byte> data, const WritePrimitive& primitive);

} // namespace AtomicWrite

} // namespace Quillet
