#pragma once

#include <stdexcept>
#include <string>

namespace Quillet {

// Why an update check, download or hand-off did not go ahead. Each case has one English sentence that says
// what to do (translated where shown).
enum class UpdateError {
    // The feed or the archive could not be fetched: no connection, a certificate, a status other than 200,
    // a redirect, the time limit, or a server that stalled.
    unreachable,
    // The feed is not the expected document, or names an address that may not be contacted.
    invalidFeed,
    // The archive's size or signature differs from the feed's, or it does not unpack into the announced copy.
    damaged,
    // The disk is full.
    insufficientSpace,
    // This copy cannot replace itself: it does not run from an installed bundle, or its setup program
    // could not be started.
    cannotInstall,
    // A job is queued or running.
    jobsActive,
};

std::string description(UpdateError error);

// Thrown by the update steps; `detail` is for tests and never shown.
class UpdateFailure : public std::runtime_error
{
public:
    UpdateFailure(UpdateError error, const std::string& detail) : std::runtime_error(detail), m_error(error) { }
    UpdateError error() const noexcept { return m_error; }

private:
    UpdateError m_error;
};

} // namespace Quillet
