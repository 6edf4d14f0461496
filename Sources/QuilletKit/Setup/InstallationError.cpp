/*
 * Gives each installation error its general QuilletError code and its sentence for the user. The
 * constructor combines both into the base class, and `rollback` also attaches the staging folder.
 */
#include "Setup/InstallationError.h"

namespace Quillet {

namespace {

QuilletError::Code generalCode(InstallationError error)
{
    // There is no default case, so compilers can warn when a new enumerator is not handled; the
    // return after the switch serves values outside the enumeration.
    switch (error) {
    case InstallationError::rollback:
        return QuilletError::Code::outputFailed;
    case InstallationError::unsafePath:
        return QuilletError::Code::unsafePath;
    case InstallationError::unrelatedApp:
    case InstallationError::invalidSignature:
        return QuilletError::Code::unsupportedInput;
    case InstallationError::locationUnavailable:
        return QuilletError::Code::unavailableDestination;
    }
    return QuilletError::Code::outputFailed;
}

} // namespace

// Contact details are optional: with an empty `supportAddress` or `websiteHost` the sentence is
// complete without them. Only the rollback and signature texts use them.
std::string description(InstallationError error, std::string_view supportAddress, std::string_view websiteHost)
{
    switch (error) {
    case InstallationError::rollback: {
        std::string sentence = "Installation could not finish. The previous copy has been preserved in a backup "
                               "folder beside Quillet.";
        if (!supportAddress.empty())
            sentence += " Contact " + std::string(supportAddress) + " for help.";
        return sentence;
    }
    case InstallationError::unsafePath:
        return "This location can\u2019t be used safely. Choose your Applications folder.";
    case InstallationError::unrelatedApp:
        return "Another item named Quillet.app is already here. It has been left untouched. Choose a different "
               "folder.";
    case InstallationError::invalidSignature:
        if (websiteHost.empty())
            return "This copy of Quillet could not be verified. Download a fresh copy.";
        return "This copy of Quillet could not be verified. Download a fresh copy from " + std::string(websiteHost)
            + ".";
    case InstallationError::locationUnavailable:
        return "This folder isn\u2019t writable. Choose your personal Applications folder; no administrator password "
               "is needed.";
    }
    return {};
}

// The stored text is built without address or host; a caller that wants them in the sentence has
// to call `description` itself.
InstallationFailure::InstallationFailure(InstallationError error, std::string detail)
    : QuilletError(generalCode(error), Quillet::description(error, {}, {}), std::move(detail)), m_error(error)
{ }

// Use this instead of the constructor for a failed rollback, since the constructor takes no folder
// and the caller could not say where the old copy lies.
InstallationFailure InstallationFailure::rollback(std::filesystem::path stagingFolder, std::string detail)
{
    InstallationFailure failure(InstallationError::rollback, std::move(detail));
    failure.m_stagingFolder = std::move(stagingFolder);
    return failure;
}

} // namespace Quillet
