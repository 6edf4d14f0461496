#include "Updates/UpdateArchive.h"

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Core/SystemError.h"
#include "Platform/UniqueFd.h"
#include "Processors/ArchiveProcessor.h"
#include "Processors/ZIPValidator.h"
#include "Setup/BundleSignature.h"
#include "Updates/UpdateError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quillet::UpdateArchive {

namespace fs = std::filesystem;

namespace {

constexpr unsigned folderType = 0040000;
constexpr unsigned fileType = 0100000;

struct ArchiveDiscarder
{
    void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};

// Every entry of the bundle, parents before children, as archive names and their status.
void collect(const fs::path& root,
    const fs::path& item,
    const std::string& name,
    std::vector<std::pair<std::string, struct stat>>& entries)
{
    struct stat status
    {
    };
    if (::lstat(item.c_str(), &status) != 0)
        throwSystemError(FileRole::input, "examine " + item.string());
    if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode))
        throw QuilletError(QuilletError::Code::unsupportedInput, "link or special file: " + item.string());
    entries.emplace_back(S_ISDIR(status.st_mode) ? name + "/" : name, status);
    if (!S_ISDIR(status.st_mode))
        return;
    std::vector<fs::path> children;
    for (const auto& child : fs::directory_iterator(item))
        children.push_back(child.path());
    std::sort(children.begin(), children.end());
    for (const auto& child : children)
        collect(root, child, name + "/" + child.filename().string(), entries);
}

void writeAll(int fd, std::span<const std::byte> bytes, const fs::path& file)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            throwSystemError(FileRole::destination, "write " + file.string());
        done += static_cast<std::size_t>(wrote);
    }
}

void makeFolder(const fs::path& folder, unsigned mode)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throwSystemError(FileRole::destination, "create " + folder.string());
    struct stat status
    {
    };
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw QuilletError(QuilletError::Code::unsafePath, "not a folder: " + folder.string());
    if (::chmod(folder.c_str(), mode) != 0)
        throwSystemError(FileRole::destination, "chmod " + folder.string());
}

// The permission bits an entry may bring: never setuid, setgid or writable by others.
unsigned permitted(std::uint32_t externalAttributes, unsigned fallback)
{
    const unsigned mode = (externalAttributes >> 16) & 0777;
    return mode == 0 ? fallback : (mode & 0755);
}

} // namespace

void pack(const fs::path& bundle, const fs::path& archive)
{
    std::vector<std::pair<std::string, struct stat>> entries;
    collect(bundle, bundle, std::string(bundleName), entries);
    int error = 0;
    std::unique_ptr<zip_t, ArchiveDiscarder> zip(zip_open(archive.c_str(), ZIP_CREATE | ZIP_EXCL, &error));
    if (!zip)
        throw QuilletError(QuilletError::Code::outputFailed, "zip open " + std::to_string(error));
    // The contents stay alive until the archive is written.
    std::vector<std::vector<std::byte>> contents;
    contents.reserve(entries.size());
    for (const auto& [name, status] : entries) {
        zip_int64_t index = -1;
        unsigned type = folderType;
        if (S_ISDIR(status.st_mode)) {
            index = zip_dir_add(zip.get(), name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            type = fileType;
            const fs::path file = bundle.parent_path() / name;
            contents.push_back(ArchiveProcessor::readWhole(file, ArchiveProcessor::maximumEntryBytes));
            zip_source_t* source = zip_source_buffer(zip.get(), contents.back().data(), contents.back().size(), 0);
            if (source)
                index = zip_file_add(zip.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0)
                zip_source_free(source);
            else
                zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
        }
        if (index < 0
            || zip_file_set_external_attributes(zip.get(), static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                   (type | (status.st_mode & 07777)) << 16)
                != 0)
            throw QuilletError(QuilletError::Code::outputFailed, "zip add " + name);
    }
    if (zip_close(zip.get()) != 0)
        throw QuilletError(QuilletError::Code::outputFailed, zip_error_strerror(zip_get_error(zip.get())));
    static_cast<void>(zip.release()); // zip_close freed it
}

fs::path
unpack(std::span<const std::byte> archive, const fs::path& folder, const UpdateFeed::Entry& entry, std::stop_token stop)
{
    fs::path bundle = folder / bundleName;
    try {
        std::map<std::string, std::uint32_t> attributes;
        for (const auto& record : ZIPValidator::records(archive))
            attributes[record.name] = record.externalAttributes;
        std::vector<std::pair<fs::path, unsigned>> folders;
        for (const auto& [name, external] : attributes) {
            const std::string top = name.substr(0, name.find('/'));
            if (top != bundleName || (name != top + "/" && !name.starts_with(top + "/")))
                throw UpdateFailure(UpdateError::damaged, "entry outside the bundle: " + name);
            if (name.ends_with("/"))
                folders.emplace_back(folder / name.substr(0, name.size() - 1), permitted(external, 0755));
        }
        makeFolder(bundle, BundleSignature::bundleFolderMode);
        ArchiveProcessor::decode(
            archive,
            [&](const std::string& path, std::span<const std::byte> bytes) {
                const auto found = attributes.find(path);
                if (found == attributes.end())
                    throw UpdateFailure(UpdateError::damaged, "entry named otherwise: " + path);
                const fs::path file = folder / path;
                // Parents first, as plain private folders; their own modes are set once everything is in.
                fs::path parent;
                for (const auto& part : fs::path(path).parent_path()) {
                    parent /= part;
                    makeFolder(folder / parent, 0700);
                }
                const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
                if (!fd)
                    throwSystemError(FileRole::destination, "create " + file.string());
                writeAll(fd.get(), bytes, file);
                if (::fchmod(fd.get(), permitted(found->second, 0644)) != 0)
                    throwSystemError(FileRole::destination, "chmod " + file.string());
            },
            stop);
        // Deepest first, so that a folder's own mode never keeps its children from being set. A folder
        // without an entry of its own stays private, and the bundle's signature check refuses it.
        std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [path, mode] : folders)
            makeFolder(path, path == bundle ? BundleSignature::bundleFolderMode : mode);
    } catch (const QuilletError& error) {
        if (error.code() == QuilletError::Code::insufficientSpace)
            throw UpdateFailure(UpdateError::insufficientSpace, error.detail());
        throw UpdateFailure(UpdateError::damaged, error.detail());
    }
    throwIfStopRequested(stop);
    const auto version = BundleSignature::information(bundle, "version");
    const auto build = BundleSignature::information(bundle, "build");
    if (version != entry.version || build != std::to_string(entry.build))
        throw UpdateFailure(UpdateError::damaged, "the bundle is another version than the feed announced");
    return bundle;
}

} // namespace Quillet::UpdateArchive
