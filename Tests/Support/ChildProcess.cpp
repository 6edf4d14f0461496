/*
 * Runs test checks in forked children, so that dropped privileges, mounts and memory limits never
 * affect the test process itself. Each public function passes runInChild a body that prepares the
 * child and then calls runCheck. The message travels back through a pipe and the verdict through
 * the exit status, which the parent turns into a ChildOutcome. A preparation that is refused ends
 * as skipped, not as failed.
 */
#include "Support/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace QuilletTest {

namespace {

constexpr int skipExit = 77;
constexpr int failExit = 1;

// The child writes its message to the pipe and exits with 0, 1 or 77.
ChildOutcome runInChild(const std::function<int(int reportFD)>& body)
{
    int pipeFDs[2];
    if (::pipe(pipeFDs) != 0)
        return {ChildOutcome::Kind::failed, "pipe failed"};
    const pid_t pid = ::fork();
    if (pid < 0)
        return {ChildOutcome::Kind::failed, "fork failed"};
    if (pid == 0) {
        ::close(pipeFDs[0]);
        // Stays in place if the body throws, so an escaped exception counts as a failure. The
        // child must not return into its copy of the test runner, and _exit also avoids flushing
        // output buffers inherited from the parent a second time.
        int code = failExit;
        try {
            code = body(pipeFDs[1]);
        } catch (...) { }
        ::_exit(code);
    }
    ::close(pipeFDs[1]);
    std::string message;
    char buffer[512];
    ssize_t count = 0;
    // Reads to the end before waiting, because a child with a message larger than the pipe's
    // buffer would otherwise block while the parent waits for it. The end is seen only because the
    // parent has closed its own write end.
    while ((count = ::read(pipeFDs[0], buffer, sizeof buffer)) > 0)
        message.append(buffer, static_cast<std::size_t>(count));
    ::close(pipeFDs[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    // A child killed by a signal, for example after a crash, has no exit status and counts as
    // failed.
    if (!WIFEXITED(status))
        return {ChildOutcome::Kind::failed, "child ended abnormally: " + message};
    switch (WEXITSTATUS(status)) {
    case 0:
        return {ChildOutcome::Kind::passed, message};
    case skipExit:
        return {ChildOutcome::Kind::skipped, message};
    default:
        return {ChildOutcome::Kind::failed, message};
    }
}

void report(int fd, const std::string& message)
{
    std::size_t offset = 0;
    while (offset < message.size()) {
        // A write may take only part of the message, so the loop goes on from the offset. On an
        // error the rest is dropped, but the exit status still carries the verdict.
        const ssize_t count = ::write(fd, message.data() + offset, message.size() - offset);
        if (count <= 0)
            return;
        offset += static_cast<std::size_t>(count);
    }
}

// Writes `text` to one of the process's own /proc files (the maps of a new user namespace).
bool writeProcFile(const char* file, const std::string& text)
{
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The kernel expects an id map in a single write, so a short write is a failure and is not
    // continued.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

int runCheck(int fd, const ChildCheck& check)
{
    std::string failure;
    try {
        failure = check();
    } catch (const std::exception& error) {
        failure = std::string("exception: ") + error.what();
    } catch (...) {
        failure = "unknown exception";
    }
    report(fd, failure);
    return failure.empty() ? 0 : failExit;
}

} // namespace

ChildOutcome runAsUnprivileged(const ChildCheck& check)
{
    return runInChild([&](int fd) {
        // The order matters: after setuid the process may no longer change its groups. A run that
        // is not root skips the drop and keeps its own user.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            report(fd, std::string("cannot drop to user 65534: ") + std::strerror(errno));
            return skipExit;
        }
        return runCheck(fd, check);
    });
}

ChildOutcome runOnPrivateMount(const std::filesystem::path& mountPoint,
    const std::string& fileSystem,
    const std::string& options,
    const ChildCheck& check)
{
    // For example, "size=1m" becomes "size=1m,mode=0700".
    const std::string allOptions = options.empty() ? std::string("mode=0700") : options + ",mode=0700";
    auto outcome = runInChild([&](int fd) {
        std::string refusals;
        const auto refused = [&](const std::string& what) { refusals += what + ": " + std::strerror(errno) + "; "; };
        const auto mounted = [&] {
            if (::mount(fileSystem.c_str(), mountPoint.c_str(), fileSystem.c_str(), 0, allOptions.c_str()) == 0)
                return true;
            refused("mount " + fileSystem);
            return false;
        };

        // A private mount namespace: the mount vanishes with the child.
        if (::unshare(CLONE_NEWNS) == 0) {
            // Making every mount private first keeps the new one from spreading back to the
            // parent's namespace.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && mounted())
                return runCheck(fd, check);
            // A failed mount has already recorded its reason, so an empty text means that the step
            // before it failed.
            if (refusals.empty())
                refused("private mounts");
        } else {
            refused("mount namespace");
            // Without privilege, a user namespace of our own may still mount tmpfs and ramfs; this user
            // keeps its identity in it.
            const auto uid = ::geteuid();
            // Both ids are read before unshare, since a new user namespace shows the overflow id
            // until its maps are written.
            const auto gid = ::getegid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
                // An unprivileged process may write gid_map only after setgroups is denied. For
                // user 1000 the map reads "1000 1000 1": one id, the same inside and outside.
                if (writeProcFile("/proc/self/setgroups", "deny")
                    && writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1")
                    && writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")
                    && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && mounted())
                    return runCheck(fd, check);
                refused("user namespace mount");
            } else {
                refused("user namespace");
            }
            // Root without namespaces mounts in the shared namespace; the parent unmounts it again.
            if (uid == 0 && mounted())
                return runCheck(fd, check);
        }
        report(fd, "no mount for this test (" + refusals + "give the tests CAP_SYS_ADMIN or user namespaces)");
        return skipExit;
    });
    // Only a mount made without a private namespace is still there; any other call fails harmlessly.
    ::umount2(mountPoint.c_str(), MNT_DETACH);
    return outcome;
}

ChildOutcome runWithMemoryLimit(std::size_t bytes, const ChildCheck& check)
{
    return runInChild([&](int fd) {
#if defined(__SANITIZE_ADDRESS__)
        report(fd, "the address sanitizer reserves more address space than any useful limit");
        return skipExit;
#endif
        // The hard limit is lowered as well, so an unprivileged check cannot raise the soft one
        // again.
        const rlimit limit{bytes, bytes};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
            report(fd, std::string("cannot limit the address space: ") + std::strerror(errno));
            return skipExit;
        }
        return runCheck(fd, check);
    });
}

} // namespace QuilletTest
