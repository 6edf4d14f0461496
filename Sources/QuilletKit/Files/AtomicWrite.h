#pragma once

#include "Core/SystemError.h"
#include "Platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include <sys/types.h>

namespace Quillet {

// Writes one store file as a whole. The stores take their writer as a parameter, so the application
// passes the real one and tests can pass one that fails. A writer that throws must leave the previous
// file in place.
using StoreWriter = std::function<void(const std::filesystem::path& file, std::span<const std::byte> data)>;

namespace AtomicWrite {

// The write(2)-shaped call the writer writes through: bytes written, or -1 with errno set.
using WritePrimitive = std::function<std::int64_t(int fd, const std::byte* bytes, std::int64_t count)>;

struct Options
{
    // The new file's permissions, set when it is created (0666 is narrowed by the umask).
    mode_t mode = 0666;
    // The folder must be this user's and not writable by group or others (checked on the
    // descriptor that is then used), and the file gets exactly `mode`.
    bool privateFolder = false;
    // The file gets exactly `mode` whatever the umask, in a folder that need not be private.
    bool exactMode = false;
    WritePrimitive primitive;
};

// Replaces `file` atomically with `data`: missing folders on the way are created with mode 0700 (an
// existing folder keeps its mode), the bytes go to a new hidden temporary file beside the target,
// created with its final permissions, are flushed to disk, and the temporary file then replaces the
// target in one rename, after which the folder is flushed too. Throws unsafePath for a path that is
// not absolute, not valid UTF-8 or has a link on the way, or a folder that is not private when that is
// asked; insufficientSpace when the disk or quota is full; outputFailed for any other failure. On
// failure the old content stays in place and no temporary file is left (unless the process dies
// mid-write: then only the hidden temporary file is left beside the untouched target).
void write(const std::filesystem::path& file, std::span<const std::byte> data, const Options& options = {});
// The default options, writing through `primitive` (tests interrupt or fail the write with it).
void write(const std::filesystem::path& file, std::span<const std::byte> data, const WritePrimitive& primitive);

// Opens each folder of the absolute path `folder` from the root down without following links,
// creating missing ones 0700 (existing ones keep their mode), and returns an O_PATH descriptor of the
// last. Throws unsafePath when a component is a link or not a folder; otherwise the systemError of
// `role` (insufficientSpace when the disk or quota is full; for the destination role,
// unavailableDestination when permission is refused; outputFailed otherwise).
UniqueFd openCreatingFolders(const std::string& folder, FileRole role = FileRole::storage);

} // namespace AtomicWrite

} // namespace Quillet
