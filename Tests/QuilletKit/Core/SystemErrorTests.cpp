/*
 * Checks how an errno value becomes a QuilletError. The result depends on the number, on the role
 * of the file involved and on a fallback code from the caller. The first test passes the number
 * directly, and the second sets errno and lets the throwing variant pick it up.
 */
#include "Core/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using namespace Quillet;

namespace {

using Code = QuilletError::Code;

// One mapping. EACCES shows why the role matters: it gives unreadableInput for an input and
// unavailableDestination for a destination, but the fallback for storage.
struct Case
{
    const char* name;
    int error;
    FileRole role;
    // The caller's fallback. Rows that test a real mapping set it to a code other than the
    // expected one, so falling back cannot pass for mapping.
    Code otherwise;
    Code expected;
};

TEST(SystemError, mapsEachErrorNumberAsTheCallingPlaceNamesIt)
{
    const std::vector<Case> cases = {
        {"fullDiskAnywhere", ENOSPC, FileRole::storage, Code::outputFailed, Code::insufficientSpace},
        {"quotaOnTheDestination", EDQUOT, FileRole::destination, Code::unsafePath, Code::insufficientSpace},
        {"linkOnTheWayOfAnInput", ELOOP, FileRole::input, Code::unreadableInput, Code::unsafePath},
        {"inputRefused", EACCES, FileRole::input, Code::outputFailed, Code::unreadableInput},
        {"inputNotPermitted", EPERM, FileRole::input, Code::outputFailed, Code::unreadableInput},
        {"destinationRefused", EACCES, FileRole::destination, Code::outputFailed, Code::unavailableDestination},
        {"destinationNotPermitted", EPERM, FileRole::destination, Code::unsafePath, Code::unavailableDestination},
        {"destinationReadOnly", EROFS, FileRole::destination, Code::outputFailed, Code::unavailableDestination},
        {"storageRefusedIsTheCallersCode", EACCES, FileRole::storage, Code::outputFailed, Code::outputFailed},
        {"readOnlyInputIsTheCallersCode", EROFS, FileRole::input, Code::unreadableInput, Code::unreadableInput},
        {"anythingElseOnAnInput", EIO, FileRole::input, Code::unreadableInput, Code::unreadableInput},
        {"anythingElseOnTheDestination", EIO, FileRole::destination, Code::outputFailed, Code::outputFailed},
    };
    for (const auto& c : cases) {
        const auto error = systemError(c.error, c.role, "open x", c.otherwise);
        EXPECT_EQ(error.code(), c.expected) << c.name;
        // The user still sees the fixed sentence; the operation and the system's own text go into
        // the detail.
        EXPECT_EQ(error.description(), QuilletError(c.expected).description()) << c.name;
        EXPECT_EQ(error.detail(), std::string("open x: ") + std::strerror(c.error)) << c.name;
    }
}

TEST(SystemError, throwsForTheCurrentErrorNumberWithOutputFailedByDefault)
{
    for (auto [error, expected] : {std::pair{ENOSPC, Code::insufficientSpace}, std::pair{EBUSY, Code::outputFailed}}) {
        // Set directly before the call, since the number is not passed as an argument and other
        // library calls may change it.
        errno = error;
        try {
            throwSystemError(FileRole::destination, "rename");
        } catch (const QuilletError& thrown) {
            EXPECT_EQ(thrown.code(), expected);
            // Uses the local copy, because errno may have changed by now.
            EXPECT_EQ(thrown.detail(), std::string("rename: ") + std::strerror(error));
        }
    }
}

} // namespace
