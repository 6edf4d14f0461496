/*
 * Finds and stops real processes by the path of the program they run. The fixture puts copies of
 * sleep into two bundles, and a helper object forks a child that executes one of them. A test has
 * to wait until the child shows up in the search before it asks for a stop, because a freshly
 * forked child is still running the test program.
 */
#include "Setup/RunningCopies.h"

#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace Quillet;
using namespace QuilletTest;
namespace fs = std::filesystem;

namespace {

// A child running a copy of sleep(1) at `program`, reaped on destruction.
class Copy
{
public:
    // An ignored signal stays ignored across exec, so it is set before the program starts. If exec
    // fails, _exit ends the child without running the exit handlers inherited from the test
    // process.
    Copy(const fs::path& program, bool ignoresTerminate)
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            if (ignoresTerminate)
                ::signal(SIGTERM, SIG_IGN);
            ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // SIGKILL also ends a child that ignores SIGTERM, and waitpid then clears its process entry.
    ~Copy()
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    // A second owner would signal and reap the same process again.
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

    pid_t pid() const noexcept { return m_pid; }

private:
    pid_t m_pid = -1;
};

class RunningCopiesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Two separate files with identical contents, so that the path alone tells them apart.
        for (const auto& program : {program(), otherProgram()}) {
            fs::create_directories(program.parent_path());
            fs::copy_file("/bin/sleep", program);
            fs::permissions(program, fs::perms(0755));
        }
    }

    fs::path program() const { return m_folder.path() / "Quillet.app/Contents/bin/quillet"; }
    fs::path otherProgram() const { return m_folder.path() / "Other/Quillet.app/Contents/bin/quillet"; }

    // Waits until the child has started the program (the condition, not a fixed time).
    static void awaitStart(const Copy& copy, const fs::path& program)
    {
        // Once the path matches, exec has happened, and with it the signal setting made before it.
        for (;;) {
            const auto found = RunningCopies::find(program);
            if (std::find(found.begin(), found.end(), copy.pid()) != found.end())
                return;
            std::this_thread::yield();
        }
    }

    // Outlives the Copy objects in a test body, so the programs are deleted after their processes
    // have ended.
    TemporaryDirectory m_folder;
};

TEST_F(RunningCopiesTest, withNothingRunningReturnsAtOnce)
{
    EXPECT_TRUE(RunningCopies::find(program()).empty());
    EXPECT_TRUE(RunningCopies::stop(program()));
}

TEST_F(RunningCopiesTest, aCopyThatQuitsLetsTheActionGoOn)
{
    Copy copy(program(), false);
    awaitStart(copy, program());
    EXPECT_TRUE(RunningCopies::stop(program()));
    // Copy has not reaped its child yet, so a process that has ended but still has an entry must
    // not be found.
    EXPECT_TRUE(RunningCopies::find(program()).empty());
}

TEST_F(RunningCopiesTest, aCopyThatIgnoresTheRequestFailsOnceThePatienceRunsOut)
{
    Copy copy(program(), true);
    awaitStart(copy, program());
    // The short patience replaces the default so that the failing case ends quickly.
    EXPECT_FALSE(RunningCopies::stop(program(), std::chrono::milliseconds(200)));
    EXPECT_EQ(RunningCopies::find(program()), std::vector<pid_t>{copy.pid()});
}

TEST_F(RunningCopiesTest, aCopyStartedFromAnotherBundleIsLeftAlone)
{
    Copy other(otherProgram(), false);
    awaitStart(other, otherProgram());
    EXPECT_TRUE(RunningCopies::find(program()).empty());
    EXPECT_TRUE(RunningCopies::stop(program()));
    // The stop above was for the first bundle's path, so the other process has to be still
    // running.
    EXPECT_EQ(RunningCopies::find(otherProgram()), std::vector<pid_t>{other.pid()});
}

} // namespace
