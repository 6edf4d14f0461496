#include "Setup/RunningCopies.h"

#include "Core/SystemError.h"
#include "Platform/FileCalls.h"
#include "Platform/FolderListing.h"
#include "Platform/UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace Quillet::RunningCopies {

namespace {

bool runs(pid_t pid, const std::string& program)
{
    const std::string folder = "/proc/" + std::to_string(pid);
    struct stat status
    {
    };
    if (::stat(folder.c_str(), &status) != 0 || status.st_uid != ::getuid())
        return false;
    // A link that cannot be read gives no value, which equals no path.
    return FileCalls::linkTarget(folder + "/exe") == program;
}

} // namespace

std::vector<pid_t> find(const std::filesystem::path& program)
{
    const std::string path = program.lexically_normal().string();
    std::vector<pid_t> found;
    UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc)
        throwSystemError(FileRole::input, "open /proc", QuilletError::Code::unreadableInput);
    FolderListing processes(std::move(proc), FileRole::input, "/proc", QuilletError::Code::unreadableInput);
    while (const auto item = processes.next()) {
        const std::string& name = *item;
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid != ::getpid() && runs(pid, path))
            found.push_back(pid);
    }
    return found;
}

bool stop(const std::filesystem::path& program, std::chrono::milliseconds patience)
{
    const std::string path = program.lexically_normal().string();
    std::vector<pid_t> running;
    try {
        running = find(program);
    } catch (const QuilletError&) {
        // Copies that cannot be seen cannot be told to quit.
        return false;
    }
    std::vector<UniqueFd> waiting;
    for (const pid_t pid : running) {
        UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        // Checked again through the held pidfd's process: the number may have been reused since `find`.
        if (!pidfd || !runs(pid, path))
            continue;
        if (::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGTERM, nullptr, 0) != 0 && errno == ESRCH)
            continue;
        waiting.push_back(std::move(pidfd));
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!waiting.empty()) {
        // Once the time is out this is one more look without waiting, so a copy that ended during the
        // last wait still counts as ended.
        const auto left = std::max(std::chrono::milliseconds(0),
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
        std::vector<pollfd> polled;
        for (const auto& fd : waiting)
            polled.push_back({fd.get(), POLLIN, 0});
        if (::poll(polled.data(), polled.size(), static_cast<int>(left.count())) < 0 && errno != EINTR)
            return false;
        std::vector<UniqueFd> still;
        for (std::size_t index = 0; index < polled.size(); ++index)
            if ((polled[index].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                still.push_back(std::move(waiting[index]));
        waiting = std::move(still);
        if (!waiting.empty() && left.count() == 0)
            return false;
    }
    return true;
}

} // namespace Quillet::RunningCopies
