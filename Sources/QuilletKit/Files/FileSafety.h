#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Platform/UniqueFd.h"

// Guards every file access of the engine and the processors. Stateless; every operation throws
// QuilletError (codes below) or CancellationError, and none changes anything on disk. A failed read
// leaves no descriptor open.
namespace Quillet::FileSafety {

inline constexpr std::size_t readPieceSize = 1'048'576;
// The largest input a task reads whole into memory.
inline constexpr std::int64_t maximumInputBytes = 128'000'000;

// Each piece read; may throw, and what it throws ends the read unchanged.
using Consumer = std::function<void(std::span<const std::byte>)>;

// The form the checks and opens work on: redundant separators dropped, and every symbolic link
// that only the administrator can change (the link and the folder holding it belong to root, and
// no one else may write that folder, as /home -> /var/home on some systems) replaced by its target.
// Throws unsafePath unless the path is absolute, valid UTF-8 (the followed form too), free of NUL
// bytes and of "." and ".." components, or when such a link cannot be read or links loop.
std::string standardized(const std::filesystem::path& path);

// Checks the standardized form of `path` and every ancestor below "/" without following links.
// Throws unsafePath for an unsafe form (see `standardized`) or any other symbolic link on the way,
// unreadableInput when an entry cannot be examined (missing, no permission).
void validatePath(const std::filesystem::path& path);

// Checks that the open descriptor still names `path`: the descriptor's path must equal the resolved
// path. Throws unsafePath, or what validatePath throws.
void validateDescriptor(int fd, const std::filesystem::path& path);

// The size of a readable regular file. Throws as validatePath, unsupportedInput for anything but a
// regular file, unreadableInput when the process may not read it.
std::int64_t inputSize(const std::filesystem::path& file);

// Reads `file` in pieces of at most 1 MiB and hands each to `consume`. Throws as validatePath;
// unsafePath when a link appears at open time; unreadableInput when it cannot be opened or read;
// unsupportedInput for anything but a regular file (FIFOs are opened without waiting);
// workloadTooLarge when the file is larger than `limit` before or during the read; inputChanged when
// its size, length read, modification or status-change time changed. The consumer may have received
// pieces of a read that then fails: callers discard them. Checks `stop` at the start, after
// allocating the buffer, after each piece and before each read retried after EINTR.
void stream(const std::filesystem::path& file, std::int64_t limit, const Consumer& consume, std::stop_token stop = {});

// An input read piece by piece, for reading several side by side (`stream` reads through one).
// Opened and checked as `stream` opens and checks, with its errors; each `read` is one read of the
// file into `into` and returns its count, 0 once the end was reached; the read that finds the end
// checks the file for changes as `stream` does (so a change made after the last piece counts).
// Checks `stop` at the start and before each read retried after EINTR. Not for use from two threads.
class PieceReader
{
public:
    PieceReader(const std::filesystem::path& file, std::int64_t limit, std::stop_token stop = {});
    std::int64_t size() const noexcept { return m_status.st_size; }
    std::size_t read(std::span<std::byte> into);

private:
    std::string m_text;
    UniqueFd m_fd;
    struct stat m_status
    {
    };
    std::int64_t m_limit = 0;
    std::int64_t m_total = 0;
    std::stop_token m_stop;
    bool m_ended = false;
};

// The whole content of `file`, read with `stream` under the same limit, into one buffer of the size
// the file had when opened (a file that then grows is refused as `stream` refuses it).
std::vector<std::byte> read(const std::filesystem::path& file, std::int64_t limit, std::stop_token stop = {});

// A regular file opened and checked as `stream` opens and checks it, for callers that read it where
// it lies, piece by piece at any offset, instead of holding a copy. Move-only; closes its descriptor.
class InPlaceInput
{
public:
    InPlaceInput(std::string path, UniqueFd fd, const struct stat& status) noexcept;

    // The size when opened: every read keeps within it.
    std::int64_t size() const noexcept { return m_status.st_size; }

    // Fills `into` from `offset` (which with the length must lie within `size`). Throws
    // unreadableInput when a read fails, inputChanged when the file ends before it is filled.
    void readAt(std::int64_t offset, std::span<std::byte> into) const;
    // Throws inputChanged when the file's size, modification or status-change time differ from
    // those at opening or it holds bytes past that size, unreadableInput when that cannot be read:
    // called after the last read, it refuses what `stream` refuses.
    void requireUnchanged() const;

private:
    std::string m_path;
    UniqueFd m_fd;
    struct stat m_status;
};

// Opens `file` as `stream` does, with its errors (workloadTooLarge when larger than `limit`), and
// CancellationError at the start.
InPlaceInput openInPlace(const std::filesystem::path& file, std::int64_t limit, std::stop_token stop = {});

// The first `count` bytes of `file` (all of a shorter one), opened and checked as `stream` opens and
// checks, with its errors for opening and reading, and CancellationError at the start; no limit and
// no check for changes (callers only compare such starts, then read whole what they keep).
std::vector<std::byte> readStart(const std::filesystem::path& file, std::size_t count, std::stop_token stop = {});

} // namespace Quillet::FileSafety
