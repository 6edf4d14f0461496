#pragma once

#include <filesystem>
#include <string_view>

namespace Quillet {

// A private folder for one update (0700, a fresh name under a parent only this user can enter), removed
// with everything inside when the object ends unless `release` handed it on. Throws QuilletError for a
// parent that cannot be made, is a link, or is not this user's.
class UpdateFolder
{
public:
    static constexpr std::string_view prefix = "update-";

    explicit UpdateFolder(const std::filesystem::path& parent);
    ~UpdateFolder();
    UpdateFolder(const UpdateFolder&) = delete;
    UpdateFolder& operator=(const UpdateFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return m_path; }
    // The folder is someone else's to remove from now on.
    void release() noexcept { m_released = true; }

    // True when `folder` has the shape this class makes: a name with `prefix`, a folder of this user's
    // without any link, mode 0700, in a parent of this user's that others cannot write. Never throws.
    static bool isUpdateFolder(const std::filesystem::path& folder) noexcept;
    // Removes the update folders an earlier run left under `parent`. Never throws.
    static void sweep(const std::filesystem::path& parent) noexcept;

private:
    std::filesystem::path m_path;
    bool m_released = false;
};

} // namespace Quillet
