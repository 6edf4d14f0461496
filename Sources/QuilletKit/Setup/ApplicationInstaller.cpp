/*
 * Installs an application bundle through a private staging folder, and moves the bundle or its
 * local data to the trash. An installation copies and verifies the bundle in staging, sets any
 * previous copy aside there, then moves the new one into place and verifies it again. A failure
 * after that point moves things back. Paths are normalised and checked for symbolic links before
 * items are replaced or trashed.
 */
#include "Setup/ApplicationInstaller.h"

#include "Platform/FileCalls.h"
#include "Platform/UUID.h"
#include "Setup/InstallationError.h"

#include <sys/stat.h>

#include <optional>

namespace Quillet {

namespace fs = std::filesystem;

namespace {

// Works on the text of the path alone, without looking at the disk. "/opt/apps/" normalises with
// an empty last part, so its parent "/opt/apps" is taken; the root has no relative part and stays
// as it is.
fs::path standardized(const fs::path& location)
{
    fs::path normal = location.lexically_normal();
    if (normal.has_relative_path() && normal.filename().empty())
        normal = normal.parent_path();
    return normal;
}

// True when `location` is a folder reached without any symbolic link on its way.
bool isLinkFreeFolder(const fs::path& location)
{
    // A link anywhere on the way makes the resolved path differ from the given one. The input must
    // already be standardized, as a trailing slash would also make them differ.
    const auto resolved = FileCalls::canonicalPath(location.string());
    struct stat status
    {
    };
    return resolved && *resolved == location.string() && ::lstat(location.c_str(), &status) == 0
        && S_ISDIR(status.st_mode);
}

// Removes the staging folder when the operation ends, unless it was kept for a rollback that failed.
class Staging
{
public:
    Staging(InstallerFiles& files, fs::path folder) : m_files(files), m_folder(std::move(folder)) { }
    ~Staging()
    {
        if (!m_kept)
            m_files.removeAll(m_folder);
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    const fs::path& folder() const noexcept { return m_folder; }
    void keep() noexcept { m_kept = true; }
    // Removes it now; false when something could not be removed.
    bool remove() noexcept
    {
        // Set first, so that the destructor does not try again, whatever the result.
        m_kept = true;
        return m_files.removeAll(m_folder);
    }

private:
    InstallerFiles& m_files;
    fs::path m_folder;
    bool m_kept = false;
};

} // namespace

LocalDataFolders LocalDataFolders::defaults(const fs::path& home)
{
    return {home / ".local/share", home / ".config", home / ".cache", home / ".local/state"};
}

ApplicationInstaller::ApplicationInstaller(InstallerFiles& files, std::function<void(const fs::path&)> verify)
    : m_files(files), m_verify(std::move(verify))
{ }

void ApplicationInstaller::validateLocation(const fs::path& folder) const
{
    const fs::path location = standardized(folder);
    // The root counts as one path element and "/opt" as two, so a folder directly under the root
    // is the shortest accepted.
    const bool shapeIsSafe = location.is_absolute() && location != location.root_path()
        && std::distance(location.begin(), location.end()) >= 2;
    if (!shapeIsSafe || !isLinkFreeFolder(location))
        throw InstallationFailure(InstallationError::unsafePath, location.string());
    if (!m_files.isWritable(location))
        throw InstallationFailure(InstallationError::locationUnavailable, location.string());
}

// Accepts an item only under the expected bundle name, as a real folder, and if m_verify does not
// throw.
void ApplicationInstaller::validateExisting(const fs::path& item) const
{
    const fs::path location = standardized(item);
    if (location.filename() != applicationBundleName || !location.is_absolute() || !isLinkFreeFolder(location))
        throw InstallationFailure(InstallationError::unrelatedApp, location.string());
    m_verify(location);
}

InstalledCopy ApplicationInstaller::install(const fs::path& source, const fs::path& folder) const
{
    validateLocation(folder);
    m_verify(source);
    const fs::path destination = standardized(folder) / applicationBundleName;
    // The bundle is being installed onto itself: it is only validated, since going on would move
    // the source away.
    if (standardized(source) == destination) {
        validateExisting(destination);
        return {destination, {}};
    }
    const bool hasPrevious = m_files.exists(destination);
    if (hasPrevious)
        validateExisting(destination);

    // Staging lies beside the destination, and its random name keeps it apart from other runs'
    // folders.
    const fs::path stagingFolder
        = standardized(folder) / (std::string(stagingPrefix) + UUID::random().uppercaseString());
    m_files.createDirectory(stagingFolder, 0700);
    // Created only after the folder exists, so a failed creation does not lead to a removal.
    Staging staging(m_files, stagingFolder);
    const fs::path newCopy = stagingFolder / applicationBundleName;
    const fs::path previous = stagingFolder / "Previous.app";
    m_files.copyTree(source, newCopy);
    m_verify(newCopy);
    // Copying takes time, so the location and the destination are checked again just before
    // anything there is moved.
    validateLocation(folder);
    if (hasPrevious) {
        validateExisting(destination);
        m_files.move(destination, previous);
    } else if (m_files.exists(destination)) {
        throw InstallationFailure(InstallationError::unrelatedApp, "an item appeared at " + destination.string());
    }

    bool movedIntoPlace = false;
    try {
        m_files.move(newCopy, destination);
        // Set between the move and the verification: if the move throws, nothing of ours is at the
        // destination; if the verification throws, the new copy has to be taken out.
        movedIntoPlace = true;
        m_verify(destination);
    } catch (...) {
        // Only what this call moved is moved again: an item someone else put at the destination stays.
        try {
            // The rejected copy must leave the destination before the previous one can return to
            // it.
            if (movedIntoPlace)
                m_files.move(destination, stagingFolder / "Failed.app");
            if (hasPrevious)
                m_files.move(previous, destination);
        } catch (const QuilletError& rollbackError) {
            // Staging may now hold the only previous copy, so its destructor must not delete it;
            // the exception carries the folder's path.
            staging.keep();
            throw InstallationFailure::rollback(stagingFolder, rollbackError.detail());
        }
        throw;
    }
    // The installation has succeeded even if staging could not be cleared; the second field then
    // names the folder left behind, and is empty otherwise.
    if (!staging.remove())
        return {destination, stagingFolder};
    return {destination, {}};
}

void ApplicationInstaller::moveToTrash(const fs::path& item) const
{
    validateExisting(item);
    m_files.moveToTrash(standardized(item));
}

std::vector<fs::path> ApplicationInstaller::localDataLocations(const LocalDataFolders& folders)
{
    return {folders.data / "Quillet", folders.config / "Quillet", folders.cache / "Quillet", folders.state / "Quillet"};
}

// Handles the folders in order and skips those that do not exist. A throw stops the loop, and
// folders already moved to the trash stay there.
void ApplicationInstaller::trashLocalData(const LocalDataFolders& folders, InstallerFiles& files)
{
    for (const auto& location : localDataLocations(folders)) {
        const fs::path item = standardized(location);
        if (!files.exists(item))
            continue;
        const auto resolved = FileCalls::canonicalPath(item.string());
        // A link in a parent, such as a linked ".config", is refused too, so the trash never
        // receives an item reached through a link.
        if (!resolved || *resolved != item.string())
            throw InstallationFailure(InstallationError::unsafePath, item.string());
        files.moveToTrash(item);
    }
}

} // namespace Quillet
