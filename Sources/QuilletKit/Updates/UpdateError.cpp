#include "Updates/UpdateError.h"

namespace Quillet {

std::string description(UpdateError error)
{
    switch (error) {
    case UpdateError::unreachable:
        return "Quillet could not reach the update server. Check your internet connection and try again later.";
    case UpdateError::invalidFeed:
        return "The update information could not be read. Try again later.";
    case UpdateError::damaged:
        return "The downloaded update could not be verified and was deleted. Try again later.";
    case UpdateError::insufficientSpace:
        return "There isn\u2019t enough free space for the update. Free some space and try again.";
    case UpdateError::cannotInstall:
        return "This copy of Quillet can\u2019t update itself. Install the new version with Quillet Setup.";
    case UpdateError::jobsActive:
        return "Finish or cancel running tasks in Quillet, then install the update.";
    }
    return {};
}

} // namespace Quillet
