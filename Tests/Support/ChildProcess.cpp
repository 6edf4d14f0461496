#include "Support/ChildProcess.h"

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
    while ((count = ::read(pipeFDs[0], buffer, sizeof buffer)) > 0)
        message.append(buffer, static_cast<std::size_t>(count));
    ::close(pipeFDs[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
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
        const ssize_t count = ::write(fd, message.data() + offset, message.size() - offset);
        if (count <= 0)
            return;
        offset += static_cast<std::size_t>(count);
    }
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
    return runInChild([&](int fd) {
        if (::unshare(CLONE_NEWNS) != 0) {
            report(fd, std::string("no private mount namespace (needs privilege): ") + std::strerror(errno));
            return skipExit;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            report(fd, std::string("cannot make mounts private: ") + std::strerror(errno));
            return skipExit;
        }
        const std::string allOptions = options.empty() ? std::string("mode=0700") : options + ",mode=0700";
        if (::mount(fileSystem.c_str(), mountPoint.c_str(), fileSystem.c_str(), 0, allOptions.c_str()) != 0) {
            report(fd, "cannot mount " + fileSystem + ": " + std::strerror(errno));
            return skipExit;
        }
        return runCheck(fd, check);
    });
}

ChildOutcome runWithMemoryLimit(std::size_t bytes, const ChildCheck& check)
{
    return runInChild([&](int fd) {
#if defined(__SANITIZE_ADDRESS__)
        report(fd, "the address sanitizer reserves more address space than any useful limit");
        return skipExit;
#endif
        const rlimit limit{bytes, bytes};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
            report(fd, std::string("cannot limit the address space: ") + std::strerror(errno));
            return skipExit;
        }
        return runCheck(fd, check);
    });
}

} // namespace QuilletTest
