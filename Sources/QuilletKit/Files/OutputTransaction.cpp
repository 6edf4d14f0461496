#include "Files/OutputTransaction.h"

#include "Core/Cancellation.h"
#include "Core/HexDigits.h"
#include "Core/PathComponents.h"
#include "Core/QuilletError.h"
#include "Core/SystemError.h"
#include "Files/FileSafety.h"
#include "Files/SafeNames.h"
#include "Platform/ExtendedAttributes.h"
#include "Platform/FileCalls.h"
#include "Platform/UUID.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Quillet {

namespace {

using Code = QuilletError::Code;
constexpr int folderFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
constexpr std::size_t quarantineCapacity = 4096;
constexpr std::int64_t writeBackPiece = 8 * 1'048'576;
constexpr const char* visiblePrefix = "Quillet \xE2\x80\x94 ";
// A file's first MiB is hashed as it is written; the rest of a larger one on a thread of its own, in
// copied blocks of which a few are in flight at most.
constexpr std::size_t inlineDigestBytes = 1'048'576;
constexpr std::size_t digestBlockBytes = 1'048'576;
constexpr std::size_t digestBlocks = 4;

// Every failed call here works on the destination: a full disk is insufficientSpace, a refused
// permission unavailableDestination (Core/SystemError.h).
[[noreturn]] void failErrno(Code otherwise, const std::string& what)
{
    throwSystemError(FileRole::destination, what, otherwise);
}

// Where something is created or written; the same mapping.
[[noreturn]] void failSpaceOr(Code otherwise, const std::string& what)
{
    failErrno(otherwise, what);
}

// The staging folder as made here: a folder of this user closed to others. Checked on the
// descriptor that is then used, so a folder swapped in under the name never receives outputs.
bool isOwnPrivateFolder(int fd)
{
    struct stat status
    {
    };
    return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()
        && (status.st_mode & 0077) == 0;
}

std::string uppercaseUUID(std::string_view text)
{
    const auto uuid = UUID::parse(text);
    if (!uuid)
        throw QuilletError(Code::unsafePath, "staging identifier is not a UUID");
    return uuid->uppercaseString();
}

std::string joined(const std::vector<std::string>& parts, std::size_t count)
{
    std::string result;
    for (std::size_t index = 0; index < count; ++index) {
        if (index)
            result += '/';
        result += parts[index];
    }
    return result;
}

// The flags field of an existing quarantine value: its first non-empty ";" piece read as 16-bit
// hexadecimal, with an optional "+"; anything else counts as 0.
unsigned quarantineFlags(const std::string& value)
{
    std::size_t start = 0;
    while (start < value.size() && value[start] == ';')
        ++start;
    std::string field = value.substr(start, value.find(';', start) - start);
    if (!field.empty() && field.front() == '+')
        field.erase(0, 1);
    return static_cast<unsigned>(HexDigits::number(field, 4).value_or(0));
}

std::int64_t modificationNanoseconds(const struct stat& status)
{
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

} // namespace

// Hashing a large file on the writing thread would add its time to producing the file: past the
// first inlineDigestBytes, each piece the write call took is copied into a block that a thread of its
// own hashes, in order. A writer ahead of the hashing waits for a free block, so memory stays bounded.
// Destroying an unfinished digest stops and joins its thread; nothing is recorded of it.
class OutputTransaction::OverlappedDigest
{
public:
    OverlappedDigest() = default;
    ~OverlappedDigest() { abandon(); }
    OverlappedDigest(const OverlappedDigest&) = delete;
    OverlappedDigest& operator=(const OverlappedDigest&) = delete;

    void update(std::span<const std::byte> bytes)
    {
        if (!m_thread.joinable() && !m_threadless) {
            if (m_inlineBytes + bytes.size() <= inlineDigestBytes) {
                m_hasher.update(bytes);
                m_inlineBytes += bytes.size();
                return;
            }
            try {
                m_thread = std::thread([this] { hashBlocks(); });
            } catch (const std::system_error&) {
                m_threadless = true; // no thread to be had: this one hashes
            }
        }
        if (m_threadless) {
            m_hasher.update(bytes);
            return;
        }
        while (!bytes.empty()) {
            const std::size_t slot = m_handedOn % digestBlocks;
            if (!m_blocks[slot])
                m_blocks[slot] = std::make_unique_for_overwrite<std::byte[]>(digestBlockBytes);
            const std::size_t count = std::min(bytes.size(), digestBlockBytes - m_filled[slot]);
            std::memcpy(m_blocks[slot].get() + m_filled[slot], bytes.data(), count);
            m_filled[slot] += count;
            bytes = bytes.subspan(count);
            if (m_filled[slot] == digestBlockBytes)
                handOn();
        }
    }

    // 64 lower-case hexadecimal digits of every byte given to `update`; throws what hashing threw.
    std::string finish()
    {
        if (m_thread.joinable()) {
            {
                const std::lock_guard lock(m_mutex);
                if (m_filled[m_handedOn % digestBlocks] > 0)
                    ++m_handedOn;
                m_ending = true;
            }
            m_changed.notify_all();
            m_thread.join();
            if (m_failure)
                std::rethrow_exception(m_failure);
        }
        return m_hasher.finish();
    }

private:
    // Passes the full block on and waits until the next one is free.
    void handOn()
    {
        std::unique_lock lock(m_mutex);
        ++m_handedOn;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_handedOn - m_hashed < digestBlocks || m_failure; });
        if (m_failure)
            std::rethrow_exception(m_failure);
        m_filled[m_handedOn % digestBlocks] = 0;
    }

    void hashBlocks() noexcept
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_changed.wait(lock, [&] { return m_abandoned || m_ending || m_hashed < m_handedOn; });
            if (m_abandoned || m_hashed == m_handedOn)
                return;
            const std::size_t slot = m_hashed % digestBlocks;
            lock.unlock();
            try {
                m_hasher.update(std::span(m_blocks[slot].get(), m_filled[slot]));
            } catch (...) {
                lock.lock();
                m_failure = std::current_exception();
                m_changed.notify_all();
                return;
            }
            lock.lock();
            ++m_hashed;
            m_changed.notify_all();
        }
    }

    void abandon() noexcept
    {
        if (!m_thread.joinable())
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_abandoned = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    SHA256::Hasher m_hasher; // the writing thread's until the hashing thread starts, then that one's
    std::size_t m_inlineBytes = 0;
    bool m_threadless = false;
    std::array<std::unique_ptr<std::byte[]>, digestBlocks> m_blocks;
    std::array<std::size_t, digestBlocks> m_filled{};
    // Blocks handed on and blocks hashed, counted from the first; a block's slot is its count modulo
    // digestBlocks.
    std::size_t m_handedOn = 0;
    std::size_t m_hashed = 0;
    bool m_ending = false;
    bool m_abandoned = false;
    std::exception_ptr m_failure;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
};

OutputTransaction::WriteFunction OutputTransaction::defaultWriteFunction()
{
    return &FileCalls::systemWrite;
}

OutputTransaction::FlushFunction OutputTransaction::defaultFlushFunction()
{
    return &::fsync;
}

OutputTransaction::MoveFunction OutputTransaction::defaultMoveFunction()
{
    return &FileCalls::exclusiveRename;
}

OutputTransaction::OutputTransaction(std::filesystem::path destination,
    std::string_view stagingID,
    WriteFunction writeBytes,
    const std::function<void()>& beforeOpeningStaging,
    Durability durability,
    FlushFunction flush)
    : m_writeBytes(std::move(writeBytes)), m_durability(durability), m_flush(std::move(flush))
{
    FileSafety::validatePath(destination);
    m_destination = FileSafety::standardized(destination);
    m_stagingName = ".quillet-" + uppercaseUUID(stagingID);

    m_destinationFD = FileCalls::openNoFollow(AT_FDCWD, m_destination.native(), folderFlags);
    if (!m_destinationFD)
        failErrno(Code::unavailableDestination, "open destination");
    FileSafety::validateDescriptor(m_destinationFD.get(), m_destination);

    if (::mkdirat(m_destinationFD.get(), m_stagingName.c_str(), 0700) != 0)
        failSpaceOr(Code::unavailableDestination, "mkdir " + m_stagingName);
    if (beforeOpeningStaging)
        beforeOpeningStaging();
    m_stagingFD.reset(::openat(m_destinationFD.get(), m_stagingName.c_str(), folderFlags));
    if (!m_stagingFD) {
        const int error = errno;
        ::unlinkat(m_destinationFD.get(), m_stagingName.c_str(), AT_REMOVEDIR);
        errno = error;
        failErrno(Code::outputFailed, "open " + m_stagingName);
    }
    if (!isOwnPrivateFolder(m_stagingFD.get())) {
        // Not the folder made above: it is somebody else's, and is left alone.
        m_stagingFD.reset();
        throw QuilletError(Code::unsafePath, "staging folder replaced: " + m_stagingName);
    }
}

OutputTransaction::~OutputTransaction()
{
    if (!m_published)
        removeUnpublished();
}

UniqueFd OutputTransaction::openDirectory(const std::vector<std::string>& components, bool create)
{
    UniqueFd current(::fcntl(m_stagingFD.get(), F_DUPFD_CLOEXEC, 0));
    if (!current)
        failErrno(Code::outputFailed, "dup");
    for (std::size_t index = 0; index < components.size(); ++index) {
        const std::string& component = components[index];
        const std::string path = joined(components, index + 1);
        const auto recorded = std::find_if(m_directories.begin(), m_directories.end(),
            [&](const Directory& directory) { return directory.path == path; });
        const bool known = recorded != m_directories.end();
        if (!known) {
            // Only folders this transaction made may be entered; an existing one is refused.
            if (!create)
                throw QuilletError(Code::unsafePath, "folder not created here: " + path);
            if (::mkdirat(current.get(), component.c_str(), 0700) != 0)
                failSpaceOr(Code::unsafePath, "mkdir " + path);
        }
        UniqueFd next(::openat(current.get(), component.c_str(), folderFlags));
        if (!next)
            failErrno(Code::unsafePath, "open " + path);
        struct stat status
        {
        };
        if (::fstat(next.get(), &status) != 0)
            failErrno(Code::unsafePath, "fstat " + path);
        if (known) {
            if (status.st_dev != recorded->device || status.st_ino != recorded->inode)
                throw QuilletError(Code::unsafePath, "folder replaced: " + path);
        } else {
            m_directories.push_back({path, status.st_dev, status.st_ino});
        }
        current = std::move(next);
    }
    return current;
}

UniqueFd OutputTransaction::newFileFolder(std::string_view name, std::vector<std::string>& components)
{
    components = SafeNames::components(name);
    const std::string key = SafeNames::key(name);
    for (const auto& written : m_filenames) {
        if (SafeNames::key(written) == key)
            throw QuilletError(Code::unsafePath, "name already written: " + std::string(name));
    }
    return openDirectory({components.begin(), components.end() - 1}, true);
}

void OutputTransaction::writeStream(std::string_view name, const Producer& produce, std::stop_token stop)
{
    throwIfStopRequested(stop);
    std::vector<std::string> components;
    const UniqueFd folder = newFileFolder(name, components);
    UniqueFd file(
        ::openat(folder.get(), components.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file)
        failSpaceOr(Code::outputFailed, "create " + std::string(name));
    m_filenames.emplace_back(name);

    const int fd = file.get();
    std::optional<OverlappedDigest> digest;
    if (m_durability != Durability::scratch)
        digest.emplace();
    // A large file that will be flushed has its write-back started as it grows, so that the flush
    // before publishing finds little left to write. Only a start: the flush is what makes it durable.
    const bool writesBack = m_durability != Durability::scratch;
    std::int64_t written = 0;
    std::int64_t writtenBack = 0;
    produce([&](std::span<const std::byte> bytes) {
        writePiece(fd, bytes, digest ? &*digest : nullptr, stop);
        written += static_cast<std::int64_t>(bytes.size());
        if (writesBack && written - writtenBack >= writeBackPiece) {
            ::sync_file_range(fd, writtenBack, written - writtenBack, SYNC_FILE_RANGE_WRITE);
            writtenBack = written;
        }
    });
    // Durable files are flushed all at once before publishing.
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0)
        failErrno(Code::outputFailed, "fstat " + std::string(name));
    m_files.push_back(
        FileRecord{std::string(name), status.st_dev, status.st_ino, static_cast<std::int64_t>(status.st_size),
            modificationNanoseconds(status), digest ? digest->finish() : std::string()});
}

void OutputTransaction::addToTotal(std::int64_t bytes)
{
    m_totalWritten += bytes;
    if (m_totalWritten > totalWriteCap)
        throw QuilletError(Code::workloadTooLarge, "transaction write cap");
}

void OutputTransaction::writePiece(int fd,
    std::span<const std::byte> bytes,
    OverlappedDigest* digest,
    const std::stop_token& stop)
{
    addToTotal(static_cast<std::int64_t>(bytes.size()));
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        throwIfStopRequested(stop);
        const auto piece = std::min<std::size_t>(bytes.size() - offset, writePieceSize);
        const std::int64_t written = m_writeBytes(fd, bytes.data() + offset, static_cast<std::int64_t>(piece));
        if (written < 0) {
            if (errno == EINTR)
                continue; // the loop's cancellation check comes first
            failSpaceOr(Code::outputFailed, "write");
        }
        if (written == 0)
            throw QuilletError(Code::outputFailed, "write wrote nothing");
        if (static_cast<std::size_t>(written) > piece)
            throw QuilletError(Code::outputFailed, "write reports more than it was given");
        // Only what the write call took: the digest describes the bytes in the file.
        if (digest)
            digest->update(bytes.subspan(offset, static_cast<std::size_t>(written)));
        offset += static_cast<std::size_t>(written);
    }
}

void OutputTransaction::write(std::span<const std::byte> bytes, std::string_view name, std::stop_token stop)
{
    writeStream(
        name, [bytes](const ChunkWriter& writeChunk) { writeChunk(bytes); }, stop);
}

void OutputTransaction::copy(const std::filesystem::path& source,
    std::string_view name,
    std::int64_t limit,
    std::stop_token stop)
{
    writeStream(
        name, [&](const ChunkWriter& writeChunk) { FileSafety::stream(source, limit, writeChunk, stop); }, stop);
}

const UniqueFd& OutputTransaction::sourceFolder(const std::filesystem::path& folder)
{
    const std::string& text = folder.native();
    for (const auto& [path, fd] : m_sourceFolders) {
        if (path == text)
            return fd;
    }
    const std::string standardized = FileSafety::standardized(folder);
    UniqueFd fd = FileCalls::openNoFollow(AT_FDCWD, standardized, folderFlags);
    if (!fd)
        throwSystemError(FileRole::input, "open " + standardized, Code::unreadableInput);
    FileSafety::validateDescriptor(fd.get(), folder);
    return m_sourceFolders.emplace_back(text, std::move(fd)).second;
}

OutputTransaction::FileRecord OutputTransaction::moveIn(const std::filesystem::path& file,
    const FileRecord& finished,
    std::string_view name,
    std::int64_t limit,
    std::stop_token stop,
    const MoveFunction& move)
{
    throwIfStopRequested(stop);
    if (finished.sha256.empty()) {
        // Finished without a digest (a scratch transaction's): only a copy takes one.
        copy(file, name, limit, stop);
        return m_files.back();
    }
    if (finished.bytes > limit)
        throw QuilletError(Code::workloadTooLarge, "file larger than the limit");
    const UniqueFd& from = sourceFolder(file.parent_path());
    std::vector<std::string> components;
    const UniqueFd folder = newFileFolder(name, components);
    // Counted as a copy would count it, so the cap means the same on either path.
    addToTotal(finished.bytes);
    if (move(from.get(), file.filename().string(), folder.get(), components.back()) != 0) {
        if (errno != EXDEV)
            failSpaceOr(Code::outputFailed, "move " + std::string(name));
        m_totalWritten -= finished.bytes;
        copy(file, name, limit, stop);
        return m_files.back();
    }
    m_filenames.emplace_back(name);
    // The entry moved is whatever bore the name: it must be the file as it was finished, and nobody
    // else's name may lead to it.
    struct stat status
    {
    };
    if (::fstatat(folder.get(), components.back().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        failErrno(Code::outputFailed, "fstat " + std::string(name));
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1 || status.st_dev != finished.device
        || status.st_ino != finished.inode || status.st_size != finished.bytes
        || modificationNanoseconds(status) != finished.modifiedNanoseconds)
        throw QuilletError(Code::outputFailed, "moved file is not the one finished: " + std::string(name));
    FileRecord record = finished;
    record.name = std::string(name);
    m_files.push_back(record);
    return record;
}

bool OutputTransaction::quarantine(std::string_view name, std::chrono::system_clock::time_point now)
{
    if (std::find(m_filenames.begin(), m_filenames.end(), name) == m_filenames.end())
        throw QuilletError(Code::unsafePath, "not written here: " + std::string(name));
    const auto components = SafeNames::components(name);
    const UniqueFd folder = openDirectory({components.begin(), components.end() - 1}, false);
    const UniqueFd file(::openat(folder.get(), components.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file)
        failErrno(Code::outputFailed, "open " + std::string(name));

    const auto existing = ExtendedAttributes::read(file.get(), ExtendedAttributes::quarantineName, quarantineCapacity);
    if (existing.status == ExtendedAttributes::ReadStatus::unsupported)
        return false; // this file system keeps no user attributes: no mark
    if (existing.status == ExtendedAttributes::ReadStatus::value && !existing.value.empty()
        && (quarantineFlags(existing.value) & 0x3u) != 0)
        return true;

    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(seconds));
    const std::string value = std::string("0083;") + hex + ";Quillet;";
    const auto status = ExtendedAttributes::write(file.get(), ExtendedAttributes::quarantineName, value);
    if (status == ExtendedAttributes::WriteStatus::failed)
        failErrno(Code::outputFailed, "set quarantine");
    return status == ExtendedAttributes::WriteStatus::written;
}

// Only this run's files: a flush of the whole file system would also wait for whatever other
// programs are writing to it. The write-back of a batch is started before any file of it is waited
// for, so that their blocks go out together and most flushes find them written and committed.
void OutputTransaction::flushFiles()
{
    constexpr std::size_t batch = 128;
    for (std::size_t first = 0; first < m_files.size(); first += batch) {
        const std::size_t end = std::min(m_files.size(), first + batch);
        std::vector<UniqueFd> files;
        for (std::size_t i = first; i < end; ++i) {
            const FileRecord& record = m_files[i];
            UniqueFd file = FileCalls::openNoFollow(m_stagingFD.get(), record.name, O_RDONLY | O_NOFOLLOW);
            struct stat status
            {
            };
            if (!file || ::fstat(file.get(), &status) != 0)
                failErrno(Code::outputFailed, "open " + record.name);
            if (status.st_dev != record.device || status.st_ino != record.inode)
                throw QuilletError(Code::unsafePath, "file replaced: " + record.name);
            ::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
            files.push_back(std::move(file));
        }
        for (std::size_t i = first; i < end; ++i) {
            if (m_flush(files[i - first].get()) != 0)
                failSpaceOr(Code::outputFailed, "fsync " + m_files[i].name);
        }
    }
}

OutputTransaction::Publication OutputTransaction::publish(std::string_view title, bool exact, std::stop_token stop)
{
    throwIfStopRequested(stop);
    FileSafety::validateDescriptor(m_destinationFD.get(), m_destination);

    // The staging name must still be our folder: a link put in its place would be published instead.
    struct stat named
    {
    };
    struct stat held
    {
    };
    if (::fstatat(m_destinationFD.get(), m_stagingName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
        || ::fstat(m_stagingFD.get(), &held) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino
        || !isOwnPrivateFolder(m_stagingFD.get()))
        throw QuilletError(Code::unsafePath, "staging folder replaced");
    FileSafety::validateDescriptor(m_stagingFD.get(), m_destination / m_stagingName);

    // Re-check every staged folder before anything in it is flushed; one at a time, as a run of many
    // items has more folders than a process may hold open.
    const auto directories = m_directories;
    const auto openChecked = [&](const Directory& directory) {
        UniqueFd fd = openDirectory(PathComponents::pieces(directory.path), false);
        FileSafety::validateDescriptor(fd.get(), m_destination / m_stagingName / directory.path);
        return fd;
    };
    for (const auto& directory : directories)
        openChecked(directory);
    // Every file's bytes, and the entries of the folders holding them, must survive a crash after the
    // rename.
    if (m_durability == Durability::durable) {
        flushFiles();
        for (const auto& directory : directories) {
            if (m_flush(openChecked(directory).get()) != 0)
                failSpaceOr(Code::outputFailed, "fsync " + directory.path);
        }
    }
    if (m_durability == Durability::durable && m_flush(m_stagingFD.get()) != 0)
        failSpaceOr(Code::outputFailed, "fsync " + m_stagingName);

    if (m_filenames.empty())
        throw QuilletError(Code::outputVerificationFailed, "nothing written");
    if (title.find('/') != std::string_view::npos || title.find('\0') != std::string_view::npos)
        throw QuilletError(Code::unsafePath, "title holds a separator");

    const int attempts = exact ? 1 : publishAttempts;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        std::string visible = visiblePrefix + std::string(title);
        if (attempt > 1)
            visible += " (" + std::to_string(attempt) + ")";
        if (FileCalls::exclusiveRename(m_destinationFD.get(), m_stagingName, m_destinationFD.get(), visible) == 0) {
            m_published = true;
            // Without this flush a crash could undo the rename, and a retry would run the job again.
            // Its failure is not the result's: the folder is published, its files flushed, and
            // calling that a failure would show a failed job beside it and make a second copy.
            if (m_durability == Durability::durable)
                m_flush(m_destinationFD.get());
            Publication publication;
            publication.folder = m_destination / visible;
            for (const auto& name : m_filenames)
                publication.outputs.push_back(publication.folder / name);
            publication.files = m_files;
            return publication;
        }
        if (errno != EEXIST && errno != ENOTEMPTY)
            failErrno(Code::outputFailed, "rename " + m_stagingName);
    }
    throw QuilletError(Code::outputFailed, "no free result folder name");
}

void OutputTransaction::removeUnpublished() noexcept
{
    if (!m_destinationFD || !m_stagingFD)
        return;
    // Every step goes through openDirectory, so a replaced folder is skipped, never entered.
    for (const auto& name : m_filenames) {
        try {
            const auto parts = PathComponents::pieces(name);
            const UniqueFd folder = openDirectory({parts.begin(), parts.end() - 1}, false);
            ::unlinkat(folder.get(), parts.back().c_str(), 0);
        } catch (...) { }
    }
    const auto directories = m_directories;
    for (auto it = directories.rbegin(); it != directories.rend(); ++it) {
        try {
            const auto parts = PathComponents::pieces(it->path);
            const UniqueFd folder = openDirectory({parts.begin(), parts.end() - 1}, false);
            // Only the folder made here: an empty one swapped in by somebody else stays.
            struct stat status
            {
            };
            if (::fstatat(folder.get(), parts.back().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
                && status.st_dev == it->device && status.st_ino == it->inode)
                ::unlinkat(folder.get(), parts.back().c_str(), AT_REMOVEDIR);
        } catch (...) { }
    }
    ::unlinkat(m_destinationFD.get(), m_stagingName.c_str(), AT_REMOVEDIR);
}

} // namespace Quillet
