#pragma once

#include "Files/SHA256.h"
#include "Platform/UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace Quillet {

// The only way the library writes result files. Creating one makes the hidden staging folder
// ".quillet-<UUID>" (0700) in the destination; files (0600) and sub-folders (0700) are created
// exclusively inside it, addressed through descriptors checked against their paths and re-checked
// by device and inode before each reuse. `publish` renames the staging folder to
// "Quillet — <title>" (numbered when taken) without ever replacing anything. Destroying an
// unpublished transaction removes everything it created, and nothing else: a folder somebody
// swapped in is left alone. One transaction belongs to one run; not safe for use from two threads.
// After any failure the transaction is only fit for destruction.
class OutputTransaction
{
public:
    // Writes up to `count` bytes to `fd`; returns the count written or a negative value with errno
    // set, exactly like write(2).
    using WriteFunction = std::function<std::int64_t(int fd, const std::byte* bytes, std::int64_t count)>;
    // Flushes `fd` to storage; returns 0, or -1 with errno set, exactly like fsync(2).
    using FlushFunction = std::function<int(int fd)>;
    // Renames an entry without ever replacing one; returns 0, or -1 with errno set, exactly like
    // FileCalls::exclusiveRename (EXDEV when the two folders lie on different file systems).
    using MoveFunction
        = std::function<int(int fromDirectoryFD, const std::string& from, int toDirectoryFD, const std::string& to)>;
    // Hands one piece of a file to the transaction; throws as writeStream.
    using ChunkWriter = std::function<void(std::span<const std::byte>)>;
    using Producer = std::function<void(const ChunkWriter&)>;

    // A file as this transaction finished it: recorded once every byte was handed to the write call
    // without an error, never for a file whose writing failed.
    struct FileRecord
    {
        std::string name; // as the caller passed it
        dev_t device = 0;
        ino_t inode = 0;
        std::int64_t bytes = 0;
        std::int64_t modifiedNanoseconds = 0; // the file's modification time when it was finished
        // The SHA-256 (64 lower-case hexadecimal digits) of the bytes written, taken as they were
        // written; empty in a scratch transaction, which takes none.
        std::string sha256;
        bool operator==(const FileRecord&) const = default;
    };

    struct Publication
    {
        std::filesystem::path folder; // the published result folder
        std::vector<std::filesystem::path> outputs; // every file created, in creation order
        std::vector<FileRecord> files; // their records, in the same order
        bool operator==(const Publication&) const = default;
    };

    // Whether files and folders are flushed to disk before publishing, and whether each file's digest is
    // taken as it is written. A result folder must survive a crash (durable: flushed, digests taken). A
    // private folder that a crash discards need not be flushed: `handedOn` for one whose files are moved
    // or copied on into a durable transaction (digests taken, so that they need not be read again),
    // `scratch` for one whose files are only read (neither).
    enum class Durability { durable, scratch, handedOn };

    static constexpr std::int64_t totalWriteCap = 2'000'000'000;
    static constexpr std::int64_t writePieceSize = 1'048'576;
    static constexpr int publishAttempts = 10000;

    // `stagingID` is a UUID in its 8-4-4-4-12 text form (either case; the folder name uses upper
    // case). Throws what FileSafety::validatePath throws for the destination; unsafePath for a
    // malformed identifier; unavailableDestination when the destination cannot be opened as a folder
    // or the staging folder cannot be made (also when it exists); insufficientSpace when the disk is
    // full; outputFailed when the staging folder cannot be opened; unsafePath when the folder opened
    // under its name is not a folder of this user closed to others (one swapped in is left alone).
    // A failed creation leaves nothing of its own. `beforeOpeningStaging`, when given, is called
    // after the staging folder is made and before it is opened by name: the moment a folder swapped
    // in would receive the outputs, kept as a seam for tests; so is `flush`, every flush of a file or
    // folder of a durable transaction.
    OutputTransaction(std::filesystem::path destination,
        std::string_view stagingID,
        WriteFunction writeBytes = defaultWriteFunction(),
        const std::function<void()>& beforeOpeningStaging = {},
        Durability durability = Durability::durable,
        FlushFunction flush = defaultFlushFunction());
    ~OutputTransaction();
    OutputTransaction(const OutputTransaction&) = delete;
    OutputTransaction& operator=(const OutputTransaction&) = delete;

    // Creates the file `name` (a SafeNames name; sub-folders are made as needed) and calls `produce`
    // once with the chunk writer. Throws unsafePath for an unsafe name, a name whose key matches one
    // already written, or a staged folder that is missing, foreign or replaced; outputFailed when the
    // file cannot be created or a write fails or writes nothing; insufficientSpace on ENOSPC or
    // EDQUOT while creating or writing; workloadTooLarge when the transaction's total would
    // pass 2,000,000,000 bytes; whatever `produce` throws. Checks `stop` before the file, before each
    // 1 MiB piece and before each write retried after EINTR. A partial file stays staged until
    // destruction.
    void writeStream(std::string_view name, const Producer& produce, std::stop_token stop = {});
    void write(std::span<const std::byte> bytes, std::string_view name, std::stop_token stop = {});
    // Copies `source` through FileSafety::stream with `limit`, so all of that function's checks and
    // errors apply to the source.
    void
    copy(const std::filesystem::path& source, std::string_view name, std::int64_t limit, std::stop_token stop = {});

    // Takes over `file`, which another transaction of this process finished as `finished` (its
    // FileRecord, digest included) in a private folder: the file is moved in under `name` with `move`,
    // and keeps its bytes, inode and digest. Where it cannot be moved (another file system) it is copied
    // as `copy` does, its digest taken from the bytes written. Never give it a file of the user's: a
    // moved file leaves its folder. Throws as writeStream for the name and the staged folder;
    // workloadTooLarge when the file is larger than `limit` or the total would pass the cap;
    // outputFailed when the moved entry is not that file as it was finished (another inode, size or
    // modification time, a second link); a move that fails otherwise as a write fails on the
    // destination (Core/SystemError.h: a refused permission is unavailableDestination, a full disk
    // insufficientSpace, anything else outputFailed); as `copy` on the copying path.
    // The source folder is checked (FileSafety::validateDescriptor) once per transaction. Returns the
    // record of the file in this transaction.
    FileRecord moveIn(const std::filesystem::path& file,
        const FileRecord& finished,
        std::string_view name,
        std::int64_t limit,
        std::stop_token stop = {},
        const MoveFunction& move = defaultMoveFunction());

    // Every file finished so far, in creation order.
    const std::vector<FileRecord>& files() const noexcept { return m_files; }

    // Marks a file this transaction wrote with the quarantine attribute "user.quarantine", value
    // "0083;<hex seconds>;Quillet;", unless it already has one whose flags have bit 0 or 1 set. A file
    // system without user attributes gets no mark and no error. Returns whether the file carries a
    // mark afterwards. Throws unsafePath for a name not written here or a replaced folder,
    // outputFailed when the file cannot be opened or marked.
    bool quarantine(std::string_view name,
        std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    // Re-checks the destination and every staged folder; in a durable transaction flushes every file
    // (their bytes are on disk before the rename makes them a result; the write-back of a batch of
    // files is started before any of them is waited for) and each staged folder; and renames the
    // staging folder to "Quillet — <title>", then
    // " (2)" ... " (10000)" (only the plain name when `exact`). Throws
    // CancellationError when `stop` is set; unsafePath when the destination or a staged folder was
    // replaced or the title holds "/" or NUL; outputVerificationFailed when nothing was written;
    // insufficientSpace or outputFailed when a flush fails; outputFailed when no name is free or the
    // rename fails (an exclusive rename is never replaced by a plain one). Once renamed, the folder is
    // published and the call succeeds: the destination is flushed after it, and a failure of that
    // flush is no failure of the result, whose files were flushed before.
    Publication publish(std::string_view title, bool exact, std::stop_token stop = {});

    const std::string& stagingName() const noexcept { return m_stagingName; }
    static WriteFunction defaultWriteFunction();
    static FlushFunction defaultFlushFunction();
    static MoveFunction defaultMoveFunction();

private:
    struct Directory
    {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
    };

    UniqueFd openDirectory(const std::vector<std::string>& components, bool create);
    // The folder of a new file `name` (created as needed), after the name's checks.
    UniqueFd newFileFolder(std::string_view name, std::vector<std::string>& components);
    // A file's digest, hashed beside the writing once the file is large (OutputTransaction.cpp).
    class OverlappedDigest;
    void writePiece(int fd, std::span<const std::byte> bytes, OverlappedDigest* digest, const std::stop_token& stop);
    void addToTotal(std::int64_t bytes);
    const UniqueFd& sourceFolder(const std::filesystem::path& folder);
    void flushFiles();
    void removeUnpublished() noexcept;

    std::filesystem::path m_destination;
    WriteFunction m_writeBytes;
    Durability m_durability;
    FlushFunction m_flush;
    UniqueFd m_destinationFD;
    UniqueFd m_stagingFD;
    std::string m_stagingName;
    std::vector<std::string> m_filenames;
    std::vector<Directory> m_directories;
    std::vector<FileRecord> m_files;
    // The folders files were moved in from, each opened and checked once.
    std::vector<std::pair<std::string, UniqueFd>> m_sourceFolders;
    bool m_published = false;
    std::int64_t m_totalWritten = 0;
};

} // namespace Quillet
