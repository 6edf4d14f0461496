/*
 * Runs one command in a forked child and gathers everything it prints through a pipe. The parent
 * reads the pipe to its end before it reaps the child, so a tool that prints more than the pipe
 * can hold doesn't block.
 */
#include "Support/ExternalTools.h"

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace QuilletTest {

ToolResult runTool(const std::vector<std::string>& arguments, const std::filesystem::path& folder)
{
    ToolResult result;
    int pipe[2];
    // With no arguments or no pipe, the default status of -1 goes back with empty output.
    if (arguments.empty() || ::pipe2(pipe, O_CLOEXEC) != 0)
        return result;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        return result;
    }
    if (child == 0) {
        // Only async-signal-safe calls until exec.
        const int input = ::open("/dev/null", O_RDONLY);
        // The duplicates on 0, 1 and 2 lose the close-on-exec flag and survive into the tool,
        // while the original descriptors close at exec.
        if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(pipe[1], 1) < 0 || ::dup2(pipe[1], 2) < 0
            || ::chdir(folder.c_str()) != 0)
            ::_exit(127);
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe[1]);
    std::array<char, 4096> buffer;
    // The parent's write end is closed by now; otherwise read would never report the end.
    while (true) {
        const ssize_t count = ::read(pipe[0], buffer.data(), buffer.size());
        if (count > 0)
            result.output.append(buffer.data(), static_cast<std::size_t>(count));
        else if (count == 0 || errno != EINTR)
            break;
    }
    ::close(pipe[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    // A child killed by a signal keeps status -1.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

} // namespace QuilletTest
