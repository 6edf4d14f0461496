#pragma once

#include "Setup/InstallerFiles.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace Quillet {

inline constexpr std::string_view applicationBundleName = "Quillet.app";
inline constexpr std::string_view stagingPrefix = ".Quillet-install-";

// Where the main application keeps its local data: the XDG base folders, each with "Quillet" inside.
struct LocalDataFolders
{
    std::filesystem::path data;
    std::filesystem::path config;
    std::filesystem::path cache;
    std::filesystem::path state;

    // The XDG defaults under `home`: .local/share, .config, .cache and .local/state.
    static LocalDataFolders defaults(const std::filesystem::path& home);
};

// What an installation left: the installed bundle, and a staging folder that could not be removed after a
// successful installation (empty when none), which the caller reports.
struct InstalledCopy
{
    std::filesystem::path location;
    std::filesystem::path leftOverStaging;
};

// Puts "Quillet.app" into a folder, replaces an older copy, removes a copy and the application's local
// data. Keeps no state; every call is synchronous. Everything thrown is an InstallationFailure, the error
// of `verify` unchanged, or the QuilletError of a failed file operation.
class ApplicationInstaller
{
public:
    // `verify` succeeds only for a trusted copy of the main application. `files` must outlive the engine.
    ApplicationInstaller(InstallerFiles& files, std::function<void(const std::filesystem::path&)> verify);

    // Throws unsafePath (not absolute, the root, a link on the way, not a folder) or locationUnavailable.
    void validateLocation(const std::filesystem::path& folder) const;
    // Throws unrelatedApp (another name, a link on the way, not a folder) or the error of `verify`.
    void validateExisting(const std::filesystem::path& item) const;

    // Installs or replaces "Quillet.app" in `folder` with a copy of `source`, assembled and verified in a
    // hidden staging folder there. Up to the moment the old copy is moved aside a failure leaves the
    // destination as it was; after it, the previous state is put back, and when that fails too
    // InstallationFailure::rollback is thrown and the staging folder with the old copy stays on disk.
    InstalledCopy install(const std::filesystem::path& source, const std::filesystem::path& folder) const;

    // Validates `item` as an installed copy and moves it to the Trash.
    void moveToTrash(const std::filesystem::path& item) const;

    // The four local-data locations of the main application, in removal order.
    static std::vector<std::filesystem::path> localDataLocations(const LocalDataFolders& folders);
    // Moves those of the locations that exist to the Trash; a link on the way of one throws unsafePath, the
    // first failure stops. Locations handled before a failure stay in the Trash.
    static void trashLocalData(const LocalDataFolders& folders, InstallerFiles& files);

private:
    InstallerFiles& m_files;
    std::function<void(const std::filesystem::path&)> m_verify;
};

} // namespace Quillet
