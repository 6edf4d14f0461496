#include "Files/FileSafety.h"

#include "Core/UnicodeText.h"

#include "Core/Cancellation.h"
#include "Core/PathComponents.h"
#include "Core/QuilletError.h"
#include "Core/SystemError.h"
#include "Files/SafeNames.h"
#include "Platform/FileCalls.h"
#include "Platform/UniqueFd.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace Quillet::FileSafety {

namespace {

using Code = QuilletError::Code;

[[noreturn]] void fail(Code code, const std::string& detail)
{
    throw QuilletError(code, detail);
}

// Every failed call here reads: a refused permission is unreadableInput (Core/SystemError.h).
[[noreturn]] void failErrno(Code otherwise, const std::string& what)
{
    throwSystemError(FileRole::input, what, otherwise);
}

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The open file still has the size and times it had when opened.
bool isUnchanged(int fd, const struct stat& opened)
{
    struct stat now
    {
    };
    return ::fstat(fd, &now) == 0 && now.st_size == opened.st_size && sameTime(now.st_mtim, opened.st_mtim)
        && sameTime(now.st_ctim, opened.st_ctim);
}

constexpr int maximumFollowedLinks = 40;

// A link only the administrator can change (such as /home -> /var/home): the link belongs to root,
// and so do the folder holding it and every folder above, none writable by anybody else (a shared
// folder such as /tmp lets others replace what lies below it). `folder` is free of links.
bool isAdministratorLink(std::string folder, const struct stat& link)
{
    if (link.st_uid != 0)
        return false;
    while (true) {
        struct stat status
        {
        };
        if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != 0
            || (status.st_mode & 0022) != 0)
            return false;
        if (folder == "/")
            return true;
        const auto slash = folder.rfind('/');
        folder.resize(slash == 0 ? 1 : slash);
    }
}

struct Followed
{
    std::string path;
    // Every entry on the way was there and none was a link: the walk saw all a link check would.
    bool walkedClean = true;
    struct stat last // of the entry the path names, when walked clean
    {
    };
};

// Replaces every administrator link on the way of `lexical` (absolute, without dot components) by
// its target, from the root down, so that what is left holds no link but those that validatePath
// refuses. A ".." of a target applies to a prefix already free of links, so it is resolved lexically.
Followed withAdministratorLinksFollowed(const std::string& lexical)
{
    std::vector<std::string> pending; // components still to walk, the next one last
    auto push = [&pending](std::string_view path) {
        const auto parts = PathComponents::names(path);
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    };
    push(lexical);
    std::string done;
    int followed = 0;
    bool exists = true;
    bool clean = true;
    struct stat last
    {
    };
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == ".")
            continue;
        if (name == "..") {
            done.resize(done.empty() ? 0 : done.rfind('/'));
            continue;
        }
        const std::string folder = done.empty() ? std::string("/") : done;
        const std::string candidate = done + "/" + name;
        struct stat status
        {
        };
        const bool found = exists && ::lstat(candidate.c_str(), &status) == 0;
        clean = clean && found && !S_ISLNK(status.st_mode);
        last = status;
        if (!found || !S_ISLNK(status.st_mode) || !isAdministratorLink(folder, status)) {
            exists = found; // nothing below a missing entry can be a link
            done = candidate;
            continue;
        }
        const auto target = FileCalls::linkTarget(candidate);
        if (!target || ++followed > maximumFollowedLinks)
            fail(Code::unsafePath, "link cannot be followed: " + candidate);
        if (target->front() == '/')
            done.clear();
        push(*target);
    }
    return {done.empty() ? std::string("/") : std::move(done), clean, last};
}

Followed standardizedWalk(const std::filesystem::path& path)
{
    const std::string& text = path.native();
    if (text.find('\0') != std::string::npos)
        fail(Code::unsafePath, "NUL byte in path");
    if (text.empty() || text.front() != '/')
        fail(Code::unsafePath, "path not absolute");
    if (!UnicodeText::isValidUTF8(text))
        fail(Code::unsafePath, "path not UTF-8");
    std::string result;
    for (const auto& component : PathComponents::names(text)) {
        // Lexical ".." resolution would walk out of a folder that is itself a link: refuse both.
        if (component == "." || component == "..")
            fail(Code::unsafePath, "dot component in path");
        result += '/';
        result += component;
    }
    if (result.empty()) {
        Followed root{"/", true, {}};
        if (::lstat("/", &root.last) != 0)
            root.walkedClean = false;
        return root;
    }
    Followed followed = withAdministratorLinksFollowed(result);
    if (!UnicodeText::isValidUTF8(followed.path))
        fail(Code::unsafePath, "link target not UTF-8");
    return followed;
}

// validatePath, returning the standardized form it checked (so that callers do not walk the path
// again) and the status of the entry it names, not followed.
std::pair<std::string, struct stat> validatedEntry(const std::filesystem::path& path)
{
    Followed walk = standardizedWalk(path);
    if (walk.walkedClean)
        return {std::move(walk.path), walk.last};
    std::pair<std::string, struct stat> checked;
    checked.first = std::move(walk.path);
    std::string current = checked.first;
    bool isEntry = true;
    while (current != "/") {
        struct stat status
        {
        };
        if (::lstat(current.c_str(), &status) != 0)
            failErrno(Code::unreadableInput, "lstat " + current);
        // Links only the administrator can change were followed by `standardized`; any other
        // link could be redirected by somebody else.
        if (S_ISLNK(status.st_mode))
            fail(Code::unsafePath, "symbolic link at " + current);
        if (std::exchange(isEntry, false))
            checked.second = status;
        const auto slash = current.rfind('/');
        current.resize(slash == 0 ? 1 : slash);
    }
    if (isEntry && ::lstat("/", &checked.second) != 0)
        failErrno(Code::unreadableInput, "lstat /");
    return checked;
}

std::string validated(const std::filesystem::path& path)
{
    return validatedEntry(path).first;
}

// The descriptor is of the file at `checked`, a path free of links and dot components, so it is its
// own canonical form.
void descriptorNames(int fd, const std::string& checked)
{
    const auto descriptorPath = FileCalls::descriptorPath(fd);
    if (!descriptorPath)
        failErrno(Code::unsafePath, "descriptor path");
    if (*descriptorPath != checked)
        fail(Code::unsafePath, "descriptor names " + *descriptorPath);
}

} // namespace

std::string standardized(const std::filesystem::path& path)
{
    return standardizedWalk(path).path;
}

void validatePath(const std::filesystem::path& path)
{
    validated(path);
}

void validateDescriptor(int fd, const std::filesystem::path& path)
{
    descriptorNames(fd, validated(path));
}

std::int64_t inputSize(const std::filesystem::path& file)
{
    const auto [text, status] = validatedEntry(file);
    if (!S_ISREG(status.st_mode))
        fail(Code::unsupportedInput, "not a regular file: " + text);
    if (::access(text.c_str(), R_OK) != 0)
        failErrno(Code::unreadableInput, "access " + text);
    return static_cast<std::int64_t>(status.st_size);
}

namespace {

// An input opened under every check: its path before the open, its descriptor after, and a regular
// file's status.
struct OpenedInput
{
    std::string text;
    UniqueFd fd;
    struct stat status
    {
    };
};

OpenedInput openInput(const std::filesystem::path& file, const std::stop_token& stop)
{
    throwIfStopRequested(stop);
    OpenedInput input{validated(file), {}, {}};
    input.fd = FileCalls::openNoFollow(AT_FDCWD, input.text, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (!input.fd)
        failErrno(Code::unreadableInput, "open " + input.text);
    // The open refused a link on every component, so the checked path needs no second walk.
    descriptorNames(input.fd.get(), input.text);
    if (::fstat(input.fd.get(), &input.status) != 0 || !S_ISREG(input.status.st_mode))
        fail(Code::unsupportedInput, "not a regular file: " + input.text);
    return input;
}

} // namespace

PieceReader::PieceReader(const std::filesystem::path& file, std::int64_t limit, std::stop_token stop)
    : m_limit(limit), m_stop(std::move(stop))
{
    OpenedInput input = openInput(file, m_stop);
    m_text = std::move(input.text);
    m_fd = std::move(input.fd);
    m_status = input.status;
    if (size() > limit)
        fail(Code::workloadTooLarge, "file larger than the limit");
}

std::size_t PieceReader::read(std::span<std::byte> into)
{
    while (!m_ended) {
        const ssize_t count = ::read(m_fd.get(), into.data(), into.size());
        if (count < 0) {
            if (errno == EINTR) {
                throwIfStopRequested(m_stop);
                continue;
            }
            failErrno(Code::unreadableInput, "read " + m_text);
        }
        if (count == 0) {
            if (m_total != size() || !isUnchanged(m_fd.get(), m_status))
                fail(Code::inputChanged, "changed while read: " + m_text);
            m_ended = true;
            break;
        }
        m_total += count;
        if (m_total > m_limit)
            fail(Code::workloadTooLarge, "file grew past the limit");
        return static_cast<std::size_t>(count);
    }
    return 0;
}

namespace {

// The pieces of `reader` to `consume`, in the thread's buffer.
void streamFrom(PieceReader& reader, const Consumer& consume, const std::stop_token& stop)
{
    // No larger than the file (and one byte to see its end): zeroing and faulting in a whole piece
    // is most of the read of a small file.
    const auto pieceSize = static_cast<std::size_t>(
        std::clamp<std::int64_t>(reader.size() + 1, 1, static_cast<std::int64_t>(readPieceSize)));
    // Kept by the thread between files: a fresh buffer is zeroed and faulted in again for every file.
    // Taken while in use, so a nested read gets its own.
    thread_local std::vector<std::byte> spare;
    struct Lent
    {
        std::vector<std::byte> bytes;
        ~Lent() { spare = std::move(bytes); }
    } lent{std::move(spare)};
    if (lent.bytes.size() < pieceSize)
        lent.bytes.resize(pieceSize);
    const std::span<std::byte> buffer(lent.bytes.data(), pieceSize);
    throwIfStopRequested(stop);
    while (const std::size_t count = reader.read(buffer)) {
        consume(std::span<const std::byte>(buffer.data(), count));
        throwIfStopRequested(stop);
    }
}

} // namespace

void stream(const std::filesystem::path& file, std::int64_t limit, const Consumer& consume, std::stop_token stop)
{
    PieceReader reader(file, limit, stop);
    streamFrom(reader, consume, stop);
}

std::vector<std::byte> read(const std::filesystem::path& file, std::int64_t limit, std::stop_token stop)
{
    PieceReader reader(file, limit, stop);
    std::vector<std::byte> content;
    // Grown by doubling, a large input would briefly be held almost twice.
    content.reserve(static_cast<std::size_t>(reader.size()));
    streamFrom(
        reader,
        [&content](std::span<const std::byte> piece) { content.insert(content.end(), piece.begin(), piece.end()); },
        stop);
    return content;
}

InPlaceInput::InPlaceInput(std::string path, UniqueFd fd, const struct stat& status) noexcept
    : m_path(std::move(path)), m_fd(std::move(fd)), m_status(status)
{ }

void InPlaceInput::readAt(std::int64_t offset, std::span<std::byte> into) const
{
    if (offset < 0 || offset > size() || static_cast<std::int64_t>(into.size()) > size() - offset)
        fail(Code::inputChanged, "read past the end: " + m_path);
    std::size_t total = 0;
    while (total < into.size()) {
        const ssize_t count = ::pread(m_fd.get(), into.data() + total, into.size() - total,
            static_cast<off_t>(offset + static_cast<std::int64_t>(total)));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            failErrno(Code::unreadableInput, "read " + m_path);
        }
        if (count == 0)
            fail(Code::inputChanged, "changed while read: " + m_path);
        total += static_cast<std::size_t>(count);
    }
}

void InPlaceInput::requireUnchanged() const
{
    if (!isUnchanged(m_fd.get(), m_status))
        fail(Code::inputChanged, "changed while read: " + m_path);
    // Some files (as those of /proc) hold more than their size says: a stream reads on to the end.
    std::byte beyond{};
    ssize_t count = 0;
    do {
        count = ::pread(m_fd.get(), &beyond, 1, static_cast<off_t>(m_status.st_size));
    } while (count < 0 && errno == EINTR);
    if (count < 0)
        failErrno(Code::unreadableInput, "read " + m_path);
    if (count > 0)
        fail(Code::inputChanged, "changed while read: " + m_path);
}

InPlaceInput openInPlace(const std::filesystem::path& file, std::int64_t limit, std::stop_token stop)
{
    OpenedInput input = openInput(file, stop);
    if (input.status.st_size > limit)
        fail(Code::workloadTooLarge, "file larger than the limit");
    return InPlaceInput(std::move(input.text), std::move(input.fd), input.status);
}

std::vector<std::byte> readStart(const std::filesystem::path& file, std::size_t count, std::stop_token stop)
{
    const OpenedInput input = openInput(file, stop);
    const std::string& text = input.text;
    const int fd = input.fd.get();
    const struct stat& status = input.status;

    std::vector<std::byte> content(std::min(count, static_cast<std::size_t>(status.st_size)));
    std::size_t total = 0;
    while (total < content.size()) {
        const ssize_t read = ::read(fd, content.data() + total, content.size() - total);
        if (read < 0) {
            if (errno == EINTR) {
                throwIfStopRequested(stop);
                continue;
            }
            failErrno(Code::unreadableInput, "read " + text);
        }
        if (read == 0)
            break;
        total += static_cast<std::size_t>(read);
    }
    content.resize(total);
    return content;
}

} // namespace Quillet::FileSafety
