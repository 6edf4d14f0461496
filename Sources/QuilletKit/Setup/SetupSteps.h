#pragma once

#include "Core/QuilletError.h"
#include "Setup/ApplicationInstaller.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace Quillet {

inline constexpr std::string_view setupBundleName = "Quillet Setup.app";
// The main program inside an application bundle, the one running copies are recognised by.
inline constexpr std::string_view applicationProgram = "Contents/bin/Quillet";
// The system-wide folder for application bundles, used only when this user can write it.
inline constexpr std::string_view systemApplicationsFolder = "/opt";
inline constexpr std::string_view versionWithoutInformation = "1.0.0";

// Running copies of the main application did not quit in time. Its description is the fixed sentence the
// setup program shows (translated where shown).
class RunningCopiesFailure : public QuilletError
{
public:
    explicit RunningCopiesFailure(std::string detail = {});
};

// The folders the setup program works with, every one without a symbolic link on its way, so that a home
// reached through a link (/home -> /var/home) still passes the engine's link-free checks.
struct SetupFolders
{
    std::filesystem::path home;
    // The XDG data folder: the desktop entry goes into its "applications", trashed items into its "Trash".
    std::filesystem::path dataHome;
    LocalDataFolders localData;

    // The canonical forms of the given folders; a part that does not exist yet is kept as given after the
    // canonical form of the part that does. An empty XDG folder takes its default under the home folder.
    static SetupFolders resolve(const std::filesystem::path& home,
        const std::filesystem::path& dataHome = {},
        const std::filesystem::path& configHome = {},
        const std::filesystem::path& cacheHome = {},
        const std::filesystem::path& stateHome = {});

    // home + "Applications".
    std::filesystem::path personalApplications() const;
};

// What the setup program installs or removes, decided from its own bundle: an installer carrying
// "Quillet.app" in its resources installs that copy; the copy inside an application bundle's
// Contents/Helpers removes the application bundle three levels above it.
struct SetupMode
{
    bool uninstall = false;
    std::filesystem::path source;
    // Update mode: the setup program inside an installed bundle replaces that bundle with the unpacked
    // update `source`; `folder` is the installed bundle's folder.
    bool update = false;
    std::filesystem::path folder;

    static SetupMode of(const std::filesystem::path& setupBundle);
    static SetupMode forUpdate(const std::filesystem::path& setupBundle, const std::filesystem::path& update);
};

// The "version" of Contents/Info.json, or "1.0.0" when it is missing or not text. Never throws.
std::string bundleVersion(const std::filesystem::path& bundle);

// The default destination: the system-wide folder when `files` reports it writable, else the personal one.
std::filesystem::path defaultLocation(const SetupFolders& folders, InstallerFiles& files);

// The setup program's actions, synchronous, for a worker thread. Throws what the engine throws,
// RunningCopiesFailure, or QuilletError for a failed folder creation or desktop entry.
class SetupSteps
{
public:
    // `installer`, `files` and `folders` must outlive the steps; `identifier` names the desktop entry.
    SetupSteps(const ApplicationInstaller& installer,
        InstallerFiles& files,
        const SetupFolders& folders,
        std::string identifier,
        std::chrono::milliseconds patience = std::chrono::seconds(10));

    // Checks an installation before anything changes: the source's signature, the personal folder (created
    // when it is the destination and missing, without its parents), the destination folder, and a copy
    // already there. True when that copy exists and will be replaced.
    bool prepareInstall(const std::filesystem::path& source, const std::filesystem::path& location) const;

    // Asks the copies started from the replaced bundle (when `replacing`) to quit, installs, and writes the
    // desktop entry. Once the engine has installed, a failure of the entry is not thrown but left in
    // `entryFailure` of the result, like a staging folder that could not be removed.
    struct Installed
    {
        InstalledCopy copy;
        std::string entryFailure;
    };
    Installed install(const std::filesystem::path& source, const std::filesystem::path& location, bool replacing) const;

    // Validates `source` as an installed copy, asks its running copies to quit, moves it to the Trash and
    // removes its desktop entry; with `removeData`, moves the local data to the Trash as well. Failures after
    // the move to the Trash are not thrown but returned: the application is in the Trash by then.
    struct Removed
    {
        bool localDataRemoved = true;
        std::string entryFailure;
    };
    Removed uninstall(const std::filesystem::path& source, bool removeData) const;

private:
    void stopRunningCopies(const std::filesystem::path& bundle) const;
    void createDataHome() const;

    const ApplicationInstaller& m_installer;
    InstallerFiles& m_files;
    const SetupFolders& m_folders;
    std::string m_identifier;
    std::chrono::milliseconds m_patience;
};

} // namespace Quillet
