#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace QuilletTest {

// What a check run in a child process reported.
struct ChildOutcome
{
    enum class Kind { passed, failed, skipped };
    Kind kind = Kind::failed;
    std::string message; // why it failed or was skipped
};

// A check run in a child: returns an empty string when it holds, else what went wrong. Exceptions
// escaping it count as failures.
using ChildCheck = std::function<std::string()>;

// Runs `check` in a forked child that first drops to the unprivileged user and group 65534, so that
// permission checks apply even when the tests run as root. Skipped when the drop is not possible.
ChildOutcome runAsUnprivileged(const ChildCheck& check);

// Runs `check` in a forked child where a file system of type `fileSystem` ("tmpfs" with options such
// as "size=1m" or "size=1m,nr_inodes=8" for a small disk; "ramfs" for one without extended
// attributes) is mounted on `mountPoint`, an existing empty folder, and removed again afterwards. The
// mount is made in a private mount namespace; where that is refused, in a user namespace of the
// child's own; where that is refused too and the tests run as root, in the shared namespace (and
// unmounted when the child ends). Skipped, saying what was refused, when no way is left.
ChildOutcome runOnPrivateMount(const std::filesystem::path& mountPoint,
    const std::string& fileSystem,
    const std::string& options,
    const ChildCheck& check);

// Runs `check` in a forked child whose address space is limited to `bytes` (RLIMIT_AS), so that a
// runaway allocation fails there instead of exhausting the machine.
ChildOutcome runWithMemoryLimit(std::size_t bytes, const ChildCheck& check);

} // namespace QuilletTest

// Turns a child's outcome into a test result in the calling test.
#define QUILLET_EXPECT_CHILD(outcome)                                                                                  \
    do {                                                                                                               \
        const auto quilletOutcome = (outcome);                                                                         \
        if (quilletOutcome.kind == QuilletTest::ChildOutcome::Kind::skipped)                                           \
            GTEST_SKIP() << quilletOutcome.message;                                                                    \
        EXPECT_EQ(quilletOutcome.kind, QuilletTest::ChildOutcome::Kind::passed) << quilletOutcome.message;             \
    } while (false)
