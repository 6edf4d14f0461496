#pragma once

#include "Core/QuilletError.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace Quillet {

// Why the installer refused or could not finish an installation, update or removal. In declaration order.
enum class InstallationError { rollback, unsafePath, unrelatedApp, invalidSignature, locationUnavailable };

inline constexpr std::array allInstallationErrors{InstallationError::rollback, InstallationError::unsafePath,
    InstallationError::unrelatedApp, InstallationError::invalidSignature, InstallationError::locationUnavailable};

// The English sentence the installer shows (translated where shown). `supportAddress` (the build's support
// e-mail address) completes `rollback`, `websiteHost` (the product site's host name) `invalidSignature`;
// without them those sentences end before the missing name, so that nothing empty is offered.
std::string description(InstallationError error, std::string_view supportAddress, std::string_view websiteHost);

// The thrown form of an InstallationError. A QuilletError, so every library call still throws only that;
// its description() is the sentence without build settings, `error()` what the installer composes from.
class InstallationFailure : public QuilletError
{
public:
    explicit InstallationFailure(InstallationError error, std::string detail = {});
    // `rollback`, with the staging folder that was kept on disk with the previous copy inside.
    static InstallationFailure rollback(std::filesystem::path stagingFolder, std::string detail = {});

    InstallationError error() const noexcept { return m_error; }
    // Empty except for `rollback`.
    const std::filesystem::path& stagingFolder() const noexcept { return m_stagingFolder; }

private:
    InstallationError m_error;
    std::filesystem::path m_stagingFolder;
};

} // namespace Quillet
