// Runs one job through the durable executor, for checks and benchmarks (not shipped to users):
//
//   quillet-run --task RAW-ID [--options JSON] --destination DIR [--workspace DIR] [--job-id UUID] [--] INPUT...
//
// Everything after "--" is an input, even a name that starts with "--".
// Progress goes to standard error, the published folder's absolute path is the last line on standard
// output. Exit 0 on success, 1 with the error's message on standard error when the job fails, 2 for
// bad arguments (an empty folder or input name among them), 130 when Ctrl-C (SIGINT) canceled the
// job: it stops as the window's Cancel stops it, its folders removed and nothing published. The
// same --job-id makes a second call recover the first call's result.
// For crash tests only: --kill-at-write N kills the process with SIGKILL before the job's Nth write
// call or move of a finished output into the result (0: in the free-space check, before any folder
// exists).

#include "Core/Cancellation.h"
#include "Core/JSONReader.h"
#include "Core/QuilletError.h"
#include "Runs/DurableExecutor.h"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>
#include <pthread.h>
#include <unistd.h>

using namespace Quillet;
namespace fs = std::filesystem;

namespace {

int usage(const std::string& problem)
{
    std::cerr
        << "quillet-run: " << problem << "\n"
        << "usage: quillet-run --task RAW-ID [--options JSON] --destination DIR [--workspace DIR] [--job-id UUID] "
           "[--] INPUT...\n";
    return 2;
}

fs::path defaultWorkspace()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return fs::path(data) / "Quillet" / "Workspaces";
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/tmp") / ".local" / "share" / "Quillet" / "Workspaces";
}

constexpr int canceledStatus = 130; // 128 + SIGINT, as shells report an interrupted command

// Turns SIGINT into a stop request, the way Cancel stops a job. Called before any thread exists, so
// every later thread inherits the blocked signal and only the waiting thread takes it. Also when the
// caller started this with SIGINT ignored (a background job of a script): an interrupted job must
// never publish.
std::stop_source stopOnInterrupt()
{
    std::stop_source source;
    ::signal(SIGINT, SIG_DFL);
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    if (::pthread_sigmask(SIG_BLOCK, &interrupt, nullptr) != 0)
        return source;
    std::thread([interrupt, source]() mutable {
        int received = 0;
        while (::sigwait(&interrupt, &received) != 0) { }
        source.request_stop();
    }).detach();
    return source;
}

// An absolute, normalised path; nothing for an empty argument.
std::optional<fs::path> pathArgument(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    return fs::absolute(text).lexically_normal();
}

[[noreturn]] void killSelf()
{
    ::kill(::getpid(), SIGKILL);
    std::abort();
}

} // namespace

int main(int argc, char** argv)
{
    const std::stop_source interrupted = stopOnInterrupt();
    std::optional<WorkflowID> task;
    std::optional<std::string> optionsText;
    std::optional<fs::path> destination;
    fs::path workspace = defaultWorkspace();
    UUID jobID = UUID::random();
    std::optional<long> killAt;
    std::vector<fs::path> inputs;

    bool onlyInputs = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (onlyInputs) {
            auto input = pathArgument(argument);
            if (!input)
                return usage("an input cannot be an empty name");
            inputs.push_back(*input);
            continue;
        }
        if (argument == "--") {
            onlyInputs = true;
            continue;
        }
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (argument == "--task") {
            auto raw = value();
            task = raw ? workflowIDFromRaw(*raw) : std::nullopt;
            if (!task)
                return usage("--task needs a task identifier such as files.checksum");
        } else if (argument == "--options") {
            if (!(optionsText = value()))
                return usage("--options needs a JSON value");
        } else if (argument == "--destination") {
            auto path = value();
            if (!path || !(destination = pathArgument(*path)))
                return usage("--destination needs a folder");
        } else if (argument == "--workspace") {
            auto path = value();
            auto folder = path ? pathArgument(*path) : std::nullopt;
            if (!folder)
                return usage("--workspace needs a folder");
            workspace = *folder;
        } else if (argument == "--job-id") {
            auto text = value();
            auto parsed = text ? UUID::parse(*text) : std::nullopt;
            if (!parsed)
                return usage("--job-id needs a UUID");
            jobID = *parsed;
        } else if (argument == "--kill-at-write") {
            auto text = value();
            char* end = nullptr;
            if (text)
                killAt = std::strtol(text->c_str(), &end, 10);
            if (!text || text->empty() || *end != '\0')
                return usage("--kill-at-write needs a number");
        } else if (argument.starts_with("--")) {
            return usage("unknown option " + argument);
        } else {
            auto input = pathArgument(argument);
            if (!input)
                return usage("an input cannot be an empty name");
            inputs.push_back(*input);
        }
    }
    if (!task || !destination)
        return usage("--task and --destination are required");

    try {
        WorkflowOptions options = defaultOptions(*task);
        if (optionsText) {
            const auto json = JSONReader::parse(*optionsText);
            options = workflowOptionsFromJSON(json);
        }
        const JobRequest request{jobID, *task, inputs, *destination, options};

        long writes = 0;
        auto capacity = [&](const fs::path& folder) {
            if (killAt && *killAt == 0)
                killSelf();
            return availableCapacity(folder);
        };
        auto writeBytes = [&, write = OutputTransaction::defaultWriteFunction()](
                              int fd, const std::byte* bytes, std::int64_t count) {
            if (killAt && ++writes == *killAt)
                killSelf();
            return write(fd, bytes, count);
        };
        auto moveFiles = [&, move = OutputTransaction::defaultMoveFunction()](
                             int fromFD, const std::string& from, int toFD, const std::string& to) {
            if (killAt && ++writes == *killAt)
                killSelf();
            return move(fromFD, from, toFD, to);
        };
        const DurableExecutor executor(workspace, WorkflowExecutor(capacity, writeBytes, moveFiles));
        const std::stop_token stop = interrupted.get_token();
        auto result = executor.recover(request, stop);
        if (!result) {
            result = executor.run(
                request, nullptr,
                [](const JobProgress& progress) {
                    std::cerr << std::lround(progress.fraction * 100) << "% " << progress.message << '\n';
                },
                stop);
        }
        std::cerr << result->summary << '\n';
        std::cout << result->directory.string() << '\n';
        return 0;
    } catch (const CancellationError&) {
        std::cerr << "Canceled safely. Originals preserved.\n";
        return canceledStatus;
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
}
