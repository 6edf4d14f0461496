#include "Setup/SetupSteps.h"

#include "Setup/BundleSignature.h"
#include "Setup/DesktopEntry.h"
#include "Setup/RunningCopies.h"

namespace Quillet {

namespace fs = std::filesystem;

namespace {

// The canonical form of the longest existing prefix, with the rest appended as given.
fs::path canonicalFolder(const fs::path& folder)
{
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(folder, error);
    if (error)
        return folder.lexically_normal();
    // A trailing slash leaves an empty last component: "/home/u/data/" becomes "/home/u/data". The
    // root has no relative part and stays as it is.
    if (resolved.has_relative_path() && resolved.filename().empty())
        resolved = resolved.parent_path();
    return resolved;
}

// A relative folder is treated like an empty one, because the XDG rules accept only absolute
// paths.
fs::path orDefault(const fs::path& folder, const fs::path& fallback)
{
    return canonicalFolder(folder.empty() || folder.is_relative() ? fallback : folder);
}

} // namespace

// The sentence promises that nothing has been removed, so this may be thrown only before a bundle
// is moved, as install and uninstall do.
RunningCopiesFailure::RunningCopiesFailure(std::string detail)
    : QuilletError(Code::unavailableDestination,
        "Finish or cancel running tasks in Quillet, then try again. Nothing has been removed.",
        std::move(detail))
{ }

SetupFolders SetupFolders::resolve(const fs::path& home,
    const fs::path& dataHome,
    const fs::path& configHome,
    const fs::path& cacheHome,
    const fs::path& stateHome)
{
    SetupFolders folders;
    // Resolved first, because the defaults for the XDG folders are built from it.
    folders.home = canonicalFolder(home);
    const auto defaults = LocalDataFolders::defaults(folders.home);
    folders.dataHome = orDefault(dataHome, defaults.data);
    folders.localData = {folders.dataHome, orDefault(configHome, defaults.config), orDefault(cacheHome, defaults.cache),
        orDefault(stateHome, defaults.state)};
    return folders;
}

fs::path SetupFolders::personalApplications() const
{
    return home / "Applications";
}

SetupMode SetupMode::of(const fs::path& setupBundle)
{
    const fs::path bundle = canonicalFolder(setupBundle);
    const fs::path enclosed = bundle / "Contents/Resources" / applicationBundleName;
    std::error_code error;
    if (fs::symlink_status(enclosed, error).type() != fs::file_type::not_found && !error)
        return {false, enclosed, false, {}};
    return {true, bundle.parent_path().parent_path().parent_path(), false, {}};
}

SetupMode SetupMode::forUpdate(const fs::path& setupBundle, const fs::path& update)
{
    const fs::path installed = canonicalFolder(setupBundle).parent_path().parent_path().parent_path();
    return {false, update.lexically_normal(), true, installed.parent_path()};
}

std::string bundleVersion(const fs::path& bundle)
{
    return BundleSignature::information(bundle, "version").value_or(std::string(versionWithoutInformation));
}

fs::path defaultLocation(const SetupFolders& folders, InstallerFiles& files)
{
    const fs::path system(systemApplicationsFolder);
    return files.isWritable(system) ? system : folders.personalApplications();
}

SetupSteps::SetupSteps(const ApplicationInstaller& installer,
    InstallerFiles& files,
    const SetupFolders& folders,
    std::string identifier,
    std::chrono::milliseconds patience)
    : m_installer(installer)
    , m_files(files)
    , m_folders(folders)
    , m_identifier(std::move(identifier))
    , m_patience(patience)
{ }

bool SetupSteps::prepareInstall(const fs::path& source, const fs::path& location) const
{
    m_installer.validateExisting(source);
    const fs::path folder = location.lexically_normal();
    // Comes before validateLocation so that the personal folder is in place when it is checked.
    // Another missing folder is not created. The comparison is by text, so `location` must be
    // written like personalApplications(), without a trailing slash.
    if (folder == m_folders.personalApplications() && !m_files.exists(folder))
        m_files.createDirectory(folder, 0755);
    m_installer.validateLocation(folder);
    const fs::path destination = folder / applicationBundleName;
    if (!m_files.exists(destination))
        return false;
    m_installer.validateExisting(destination);
    return true;
}

SetupSteps::Installed SetupSteps::install(const fs::path& source, const fs::path& location, bool replacing) const
{
    // Must precede the replacement: the exe link in /proc follows a renamed file, so copies could
    // no longer be found under this path.
    if (replacing)
        stopRunningCopies(location.lexically_normal() / applicationBundleName);
    Installed installed{m_installer.install(source, location), {}};
    const fs::path& bundle = installed.copy.location;
    const fs::path icon = bundle / "Contents/Resources/Quillet.svg";
    try {
        // The entry is written below the data folder, which therefore has to exist first.
        createDataHome();
        // Follows the installation because it names the program and icon at their final place; an
        // icon that the bundle lacks is passed as an empty path.
        DesktopEntry::write(
            m_folders.dataHome, m_identifier, bundle / applicationProgram, m_files.exists(icon) ? icon : fs::path());
    } catch (const QuilletError& error) {
        installed.entryFailure = error.detail();
    }
    return installed;
}

SetupSteps::Removed SetupSteps::uninstall(const fs::path& source, bool removeData) const
{
    m_installer.validateExisting(source);
    stopRunningCopies(source);
    // If this throws, the desktop entry is still there and keeps pointing to the bundle.
    m_installer.moveToTrash(source);
    Removed removed;
    try {
        DesktopEntry::remove(m_folders.dataHome, m_identifier);
    } catch (const QuilletError& error) {
        removed.entryFailure = error.detail();
    }
    if (removeData) {
        try {
            ApplicationInstaller::trashLocalData(m_folders.localData, m_files);
        } catch (const QuilletError&) {
            // Only the fact is kept, not the detail. The flag also stays true when removal of the
            // data was not requested.
            removed.localDataRemoved = false;
        }
    }
    return removed;
}

void SetupSteps::createDataHome() const
{
    // The XDG data folder of a fresh account may not exist yet; the base directory rules make it 0700.
    if (m_files.exists(m_folders.dataHome))
        return;
    std::error_code error;
    // Missing parents are created as well, but only the last folder is set to 0700. A folder that
    // existed before keeps its mode.
    fs::create_directories(m_folders.dataHome, error);
    if (!error)
        fs::permissions(m_folders.dataHome, fs::perms::owner_all, error);
    if (error)
        throw QuilletError(QuilletError::Code::unavailableDestination, "cannot create " + m_folders.dataHome.string());
}

void SetupSteps::stopRunningCopies(const fs::path& bundle) const
{
    const fs::path program = bundle.lexically_normal() / applicationProgram;
    if (!RunningCopies::stop(program, m_patience))
        throw RunningCopiesFailure(program.string());
}

} // namespace Quillet
