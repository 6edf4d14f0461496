#include "Runs/DurableExecutor.h"

#include "Catalog/CountedSentences.h"
#include "Core/Cancellation.h"
#include "Core/DecodingError.h"
#include "Core/JSONReader.h"
#include "Core/QuilletError.h"
#include "Core/SystemError.h"
#include "Files/AtomicWrite.h"
#include "Files/FileSafety.h"
#include "Files/PrivateCleanup.h"
#include "Files/ResultWriter.h"
#include "Files/SHA256.h"
#include "Files/SafeNames.h"
#include "Platform/FileCalls.h"
#include "Processors/FilePlanning.h"
#include "Processors/OrderedWork.h"
#include "Stores/Recipes.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillet {

namespace {

namespace fs = std::filesystem;
using Code = QuilletError::Code;

constexpr std::array<WorkflowID, 19> independentTasks = {
    WorkflowID::resizeImages,
    WorkflowID::convertImages,
    WorkflowID::compressImages,
    WorkflowID::cropImages,
    WorkflowID::transformImages,
    WorkflowID::inspectImages,
    WorkflowID::stripImageMetadata,
    WorkflowID::watermarkImages,
    WorkflowID::transcodeVideo,
    WorkflowID::resizeVideo,
    WorkflowID::trimMedia,
    WorkflowID::removeAudio,
    WorkflowID::extractAudio,
    WorkflowID::convertAudio,
    WorkflowID::exportFrames,
    WorkflowID::adjustLoudness,
    WorkflowID::imageOCR,
    WorkflowID::textCleanup,
    WorkflowID::renderTextPDF,
};

// The input bytes of per-file runs in progress at once (see SideBySide): screenshots go four at a
// time; a camera photo, whose picture and encoded copy take some 150 MB, or a video goes alone.
constexpr std::int64_t perFileBudget = 4 << 20;

constexpr std::string_view savedAndVerified = "Saved and verified";
constexpr std::string_view otherFailure = "Could not process this file. Check its format and try again.";

// Errors that end a run per file instead of failing one input.
bool aborts(const QuilletError& error)
{
    switch (error.code()) {
    case Code::unsafePath:
    case Code::insufficientSpace:
    case Code::unavailableDestination:
    case Code::inputChanged:
    case Code::outputFailed:
        return true;
    default:
        return false;
    }
}

// One file to publish: where an inner run left it, its name in the result folder, and the inner run's
// record of it.
struct Pair
{
    fs::path source;
    std::string name;
    OutputTransaction::FileRecord finished;
};

struct Outcome
{
    std::vector<Pair> pairs;
    std::string summary;
    std::vector<JobItemResult> items;
};

// Reports an inner run's progress as part `index` of `count`: "Step 2 of 3 · …", "File 1 of 4 · …".
ProgressCallback partOf(const ProgressCallback& progress, std::string_view word, std::int64_t index, std::int64_t count)
{
    if (!progress)
        return {};
    return [&progress, word = std::string(word), index, count](const JobProgress& inner) {
        progress(JobProgress{(inner.fraction + static_cast<double>(index)) / static_cast<double>(count),
            word + " " + std::to_string(index + 1) + " of " + std::to_string(count) + " \u00b7 " + inner.message});
    };
}

JobRequest
innerRequest(WorkflowID id, std::vector<fs::path> inputs, const WorkflowOptions& options, const fs::path& folder)
{
    return JobRequest{UUID::random(), id, std::move(inputs), folder, options};
}

std::string itemFolder(std::int64_t position)
{
    char name[32];
    std::snprintf(name, sizeof name, "Item %03lld/", static_cast<long long>(position));
    return name;
}

// Runs `work`, which writes only in the private workspace: a full disk met there is the workspace's,
// and the user is told which disk to free.
template <typename Work> decltype(auto) inWorkspace(Work&& work)
{
    try {
        return std::forward<Work>(work)();
    } catch (const QuilletError& error) {
        if (error.code() == Code::insufficientSpace)
            throw QuilletError::workspaceSpace(error.detail());
        throw;
    }
}

// Removes the job's private folder when the run ends, however it ends.
class JobFolder
{
public:
    explicit JobFolder(fs::path path) : m_path(std::move(path)) { }
    ~JobFolder()
    {
        try {
            PrivateCleanup::remove(m_path);
        } catch (...) {
            // A folder that cannot be removed now is swept at the next start.
        }
    }
    JobFolder(const JobFolder&) = delete;
    JobFolder& operator=(const JobFolder&) = delete;
    const fs::path& path() const noexcept { return m_path; }

private:
    fs::path m_path;
};

// The workspace (created 0700 with its missing parents) with a fresh, private job folder in it; a
// left-over one of an earlier attempt is removed first.
void createJobFolder(const fs::path& workspace, const std::string& name)
{
    const UniqueFd parent
        = AtomicWrite::openCreatingFolders(FileSafety::standardized(workspace), FileRole::destination);
    PrivateCleanup::remove(workspace / name);
    if (::mkdirat(parent.get(), name.c_str(), 0700) != 0)
        throwSystemError(FileRole::destination, "job folder");
}

// Runs of one job id take turns: two at once would remove each other's job and staging folders.
// One lock file sits in the private workspace, one beside the staging name in the destination, so
// that runs meet wherever they share a folder. A lock is an flock: it dies with its process, and a
// file a killed run left is taken over. Its holder removes it before unlocking, so a waiter that
// then holds a removed file opens the name again.
class JobLock
{
public:
    static constexpr auto pollInterval = std::chrono::milliseconds(20);

    static std::string workspaceName(const std::string& jobName) { return jobName + ".lock"; }
    static std::string destinationName(const std::string& jobName) { return ".quillet-" + jobName + ".lock"; }

    // The workspace's lock; the workspace is created (0700) when missing.
    static JobLock inWorkspace(const fs::path& workspace, const std::string& jobName, const std::stop_token& stop)
    {
        return JobLock(
            AtomicWrite::openCreatingFolders(FileSafety::standardized(workspace)), workspaceName(jobName), stop);
    }

    // The destination's lock, beside the staging name.
    static JobLock inDestination(const fs::path& destination, const std::string& jobName, const std::stop_token& stop)
    {
        return JobLock(openFolder(destination), destinationName(jobName), stop);
    }

    // Removes the lock file `name` that a killed run left in `folder`, unless a run holds it.
    static void removeIfLeft(const fs::path& folder, const std::string& name) noexcept
    {
        try {
            const UniqueFd folderFD = openFolder(folder);
            const UniqueFd fd(::openat(folderFD.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && isNamedBy(folderFD.get(), name, fd.get()))
                ::unlinkat(folderFD.get(), name.c_str(), 0);
        } catch (...) {
            // Left for the next run of the job, which takes it over.
        }
    }

    JobLock(JobLock&&) noexcept = default;
    ~JobLock()
    {
        if (m_folder)
            ::unlinkat(m_folder.get(), m_name.c_str(), 0);
    }
    JobLock(const JobLock&) = delete;
    JobLock& operator=(const JobLock&) = delete;

private:
    JobLock(UniqueFd folder, std::string name, const std::stop_token& stop)
        : m_folder(std::move(folder)), m_name(std::move(name))
    {
        while (true) {
            UniqueFd fd(::openat(m_folder.get(), m_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!fd)
                throw QuilletError(
                    FileCalls::isOutOfSpace(errno) ? Code::insufficientSpace : Code::unavailableDestination,
                    "job lock: " + std::string(std::strerror(errno)));
            // Waiting stays cancellable: the other run may take long.
            while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
                if (errno != EWOULDBLOCK && errno != EINTR)
                    throw QuilletError(Code::outputFailed, "job lock: " + std::string(std::strerror(errno)));
                throwIfStopRequested(stop);
                std::this_thread::sleep_for(pollInterval);
            }
            struct stat held
            {
            };
            if (::fstat(fd.get(), &held) != 0)
                throw QuilletError(Code::outputFailed, "job lock: " + std::string(std::strerror(errno)));
            if (!isNamedBy(m_folder.get(), m_name, fd.get()))
                continue;
            if (!S_ISREG(held.st_mode) || held.st_uid != ::geteuid())
                throw QuilletError(Code::unsafePath, "job lock is not ours");
            m_fd = std::move(fd);
            return;
        }
    }

    static UniqueFd openFolder(const fs::path& folder)
    {
        const std::string path = FileSafety::standardized(folder);
        UniqueFd fd = FileCalls::openNoFollow(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (!fd)
            throwSystemError(FileRole::destination, "open " + path, Code::unavailableDestination);
        FileSafety::validateDescriptor(fd.get(), path);
        return fd;
    }

    // Whether `name` in `folderFD` is still the file open as `fd`.
    static bool isNamedBy(int folderFD, const std::string& name, int fd)
    {
        struct stat held
        {
        };
        struct stat named
        {
        };
        return ::fstat(fd, &held) == 0 && ::fstatat(folderFD, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
    }

    UniqueFd m_folder;
    std::string m_name;
    UniqueFd m_fd; // closed after the unlink, which releases the lock
};

// Whether a run (in any process) holds the job lock `name` in `workspace`.
bool isLockHeld(const fs::path& workspace, const std::string& name)
{
    const UniqueFd fd(::open((workspace / name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// A destination that is missing or not a folder is the destination's problem, not an input's.
void requireDestinationFolder(const fs::path& destination)
{
    try {
        FileSafety::validatePath(destination);
    } catch (const QuilletError& error) {
        if (error.code() == Code::unreadableInput)
            throw QuilletError(Code::unavailableDestination, error.detail());
        throw;
    }
    struct stat status
    {
    };
    if (::stat(destination.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw QuilletError(Code::unavailableDestination, "destination is not a folder");
}

// The folder on `inner`'s resolved path (itself included) that is the folder `outer`, if any. Judged by
// the folders, not their names: every folder up to the root is compared by device and inode.
std::optional<fs::path> ancestorThatIs(const fs::path& inner, const struct stat& outer)
{
    const auto resolved = FileCalls::canonicalPath(inner.string());
    if (!resolved)
        throw QuilletError(Code::unavailableDestination, "cannot resolve " + inner.string());
    for (fs::path folder = *resolved;; folder = folder.parent_path()) {
        struct stat status
        {
        };
        if (::stat(folder.c_str(), &status) == 0 && status.st_dev == outer.st_dev && status.st_ino == outer.st_ino)
            return folder;
        if (folder == folder.parent_path())
            return std::nullopt;
    }
}

// A destination in the workspace would be emptied with the job folder (the user's files and the
// result with it); a workspace in the destination mixes the private folders with the user's. A
// workspace behind a hidden folder of the destination is out of the user's sight, so the home folder
// stays a destination while the workspace is in ~/.local/share.
void refuseOverlap(const fs::path& workspace, const fs::path& destination)
{
    struct stat workspaceStatus
    {
    };
    struct stat destinationStatus
    {
    };
    if (::stat(workspace.c_str(), &workspaceStatus) != 0)
        throwSystemError(FileRole::destination, "workspace");
    if (::stat(destination.c_str(), &destinationStatus) != 0)
        throwSystemError(FileRole::destination, "destination", Code::unavailableDestination);
    if (ancestorThatIs(destination, workspaceStatus))
        throw QuilletError(Code::unavailableDestination, "the destination lies in the workspace");
    const auto holder = ancestorThatIs(workspace, destinationStatus);
    if (!holder)
        return;
    const fs::path inside = fs::path(FileCalls::canonicalPath(workspace.string()).value_or(workspace.string()))
                                .lexically_relative(*holder);
    const bool hidden = std::any_of(inside.begin(), inside.end(),
        [](const fs::path& part) { return part.native().size() > 1 && part.native().front() == '.' && part != ".."; });
    if (!hidden)
        throw QuilletError(Code::unavailableDestination, "the workspace lies in the destination");
}

// Only a folder this user made as the transaction makes it can be an earlier attempt's result: in a
// shared destination anybody could create one with the job's name.
struct stat ownFolderStatus(const fs::path& folder)
{
    struct stat status
    {
    };
    if (::lstat(folder.c_str(), &status) != 0)
        throw QuilletError(Code::recoveryConflict, "result folder cannot be examined");
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 0077) != 0)
        throw QuilletError(Code::unsafePath, "result folder is not ours");
    return status;
}

// The checks of a recipe run before its job folder exists: the recipe itself, its first step's
// task, the input count and bytes, and the first task's preflight (for each input when it takes one).
void preflightRecipe(const JobRequest& request,
    const Recipe& recipe,
    const WorkflowExecutor& executor,
    const std::stop_token& stop)
{
    recipe.validate();
    if (recipe.steps.empty() || recipe.steps.front().workflowID != request.workflowID)
        throw QuilletError(Code::incompatibleRecipe, "the first step is another task");
    // The count and each size are checked before anything is added, so the sum cannot overflow.
    if (static_cast<std::int64_t>(request.inputs.size()) > DurableExecutor::maximumRecipeInputs)
        throw QuilletError(Code::workloadTooLarge, "too many recipe inputs");
    std::int64_t total = 0;
    for (const auto& input : request.inputs) {
        const std::int64_t size = FileSafety::inputSize(input);
        if (size > DurableExecutor::maximumRecipeBytes - total)
            throw QuilletError(Code::workloadTooLarge, "recipe inputs over the byte limit");
        total += size;
    }
    if (WorkflowCatalog::definition(request.workflowID).maximumInputs() == 1) {
        for (const auto& input : request.inputs)
            executor.preflight(innerRequest(request.workflowID, {input}, request.options, request.destination), stop);
    } else {
        executor.preflight(request, stop);
    }
}

// The progress a job reports, except that a report of completion is held back until the next report or
// until the job's result is published: an inner run is complete when its folder in the job folder is,
// and the job only when its own folder is.
class HeldCompletion
{
public:
    explicit HeldCompletion(const ProgressCallback& progress) : m_progress(progress) { }

    ProgressCallback callback()
    {
        if (!m_progress)
            return {};
        return [this](const JobProgress& value) {
            if (m_held)
                m_progress(*std::exchange(m_held, std::nullopt));
            if (value.fraction >= 1.0)
                m_held = value;
            else
                m_progress(value);
        };
    }

    // Called once the result is published.
    void release()
    {
        if (m_held)
            m_progress(*std::exchange(m_held, std::nullopt));
    }

private:
    const ProgressCallback& m_progress;
    std::optional<JobProgress> m_held;
};

// What every inner run of a job shares: they write into the job folder, whose results are moved (or,
// across file systems, copied) into the destination's transaction, which flushes them; a crash before
// that discards the job folder and runs the job again.
struct InnerRuns
{
    const WorkflowExecutor& executor;
    const fs::path& folder;
    const ProgressCallback& progress;
    const std::stop_token& stop;

    WorkflowExecutor::HandedOnRun run(WorkflowID id,
        std::vector<fs::path> inputs,
        const WorkflowOptions& options,
        const ProgressCallback& reported) const
    {
        return runIn(executor, folder, id, std::move(inputs), options, reported);
    }

    // A new folder `name` in the job's folder, for one inner run to publish into: its result's name is
    // then free at the first try.
    fs::path newFolder(const std::string& name) const
    {
        fs::path into = folder / name;
        inWorkspace([&] {
            if (::mkdir(into.c_str(), 0700) != 0)
                throwSystemError(FileRole::destination, "run folder " + name);
        });
        return into;
    }

    WorkflowExecutor::HandedOnRun runIn(const WorkflowExecutor& by,
        const fs::path& into,
        WorkflowID id,
        std::vector<fs::path> inputs,
        const WorkflowOptions& options,
        const ProgressCallback& reported) const
    {
        return inWorkspace(
            [&] { return by.runHandingOn(innerRequest(id, std::move(inputs), options, into), reported, stop); });
    }
};

// The inner runs of a job per file, a few at once, handed over on the calling thread in input order
// as if they ran one after another: the run due reports its progress as it goes, a run ahead of it
// once it is due. At most twice the lanes are started ahead of the run due, so finished runs waiting
// for their turn hold only their folders. What the runs in progress hold in memory grows with their
// inputs' sizes: a run starts while those sizes stay within `budget`, and the run due always starts,
// so large inputs go one at a time. Threads are made in the constructor and joined on
// destruction.
template <typename Item> class SideBySide
{
public:
    using Work = std::function<Item(std::int64_t index, const ProgressCallback& report)>;

    SideBySide(std::vector<std::int64_t> weights,
        std::int64_t budget,
        std::int64_t lanes,
        const std::stop_token& stop,
        Work work)
        : m_stop(stop)
        , m_work(std::move(work))
        , m_weights(std::move(weights))
        , m_slots(m_weights.size())
        , m_budget(budget)
        , m_window(2 * lanes)
    {
        for (std::int64_t i = 0; i < lanes; ++i)
            m_threads.emplace_back([this] { run(); });
    }

    ~SideBySide()
    {
        {
            std::lock_guard lock(m_mutex);
            m_abandoned = true;
        }
        m_changed.notify_all();
        m_threads.clear(); // joins
    }

    SideBySide(const SideBySide&) = delete;
    SideBySide& operator=(const SideBySide&) = delete;

    // Input `index`'s item, passing its reports to `progress` meanwhile; rethrows what its work threw.
    Item take(std::int64_t index, const ProgressCallback& progress)
    {
        Slot& slot = m_slots[static_cast<std::size_t>(index)];
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return slot.isDone || !slot.reports.empty(); });
            const bool isDone = slot.isDone;
            auto reports = std::exchange(slot.reports, {});
            lock.unlock();
            if (progress)
                for (const auto& value : reports)
                    progress(value);
            lock.lock();
            if (isDone && slot.reports.empty())
                break;
        }
        m_due = index + 1;
        lock.unlock();
        m_changed.notify_all();
        if (slot.error)
            std::rethrow_exception(slot.error);
        return std::move(*slot.item);
    }

private:
    struct Slot
    {
        std::optional<Item> item;
        std::exception_ptr error;
        std::vector<JobProgress> reports;
        bool isDone = false;
    };

    void run()
    {
        const auto count = static_cast<std::int64_t>(m_slots.size());
        for (;;) {
            std::int64_t index = 0;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_abandoned || m_next >= count
                        || (m_next < m_due + m_window && (m_next == m_due || m_held + weight(m_next) <= m_budget));
                });
                if (m_abandoned || m_next >= count)
                    return;
                index = m_next++;
                m_held += weight(index);
            }
            Slot& slot = m_slots[static_cast<std::size_t>(index)];
            const ProgressCallback report = [this, &slot](const JobProgress& value) {
                {
                    std::lock_guard lock(m_mutex);
                    slot.reports.push_back(value);
                }
                m_changed.notify_all();
            };
            std::optional<Item> item;
            std::exception_ptr error;
            try {
                throwIfStopRequested(m_stop);
                item.emplace(m_work(index, report));
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(m_mutex);
                slot.item = std::move(item);
                slot.error = error;
                slot.isDone = true;
                m_held -= weight(index);
            }
            m_changed.notify_all();
        }
    }

    std::int64_t weight(std::int64_t index) const { return m_weights[static_cast<std::size_t>(index)]; }

    const std::stop_token& m_stop;
    const Work m_work;
    const std::vector<std::int64_t> m_weights;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;
    const std::int64_t m_budget;
    const std::int64_t m_window;
    std::int64_t m_held = 0;
    std::int64_t m_next = 0;
    std::int64_t m_due = 0;
    bool m_abandoned = false;
    // Last, so that the threads are joined before anything they use goes away.
    std::vector<std::jthread> m_threads;
};

// The executor of inner runs side by side: the job's write and move primitives need not be safe to
// call from two threads, so the runs take turns at them.
WorkflowExecutor takingTurns(const WorkflowExecutor& executor, const std::shared_ptr<std::mutex>& turn)
{
    return WorkflowExecutor(
        executor.capacityQuery(),
        [write = executor.writeFunction(), turn](int fd, const std::byte* bytes, std::int64_t count) {
            std::lock_guard lock(*turn);
            return write(fd, bytes, count);
        },
        [move = executor.moveFunction(), turn](auto&&... arguments) {
            std::lock_guard lock(*turn);
            return move(std::forward<decltype(arguments)>(arguments)...);
        });
}

// The inner run's record of its output `index`; an empty one (which makes the output copied and hashed
// again) should the two lists ever differ.
OutputTransaction::FileRecord finishedOutput(const WorkflowExecutor::HandedOnRun& run, std::size_t index)
{
    if (run.files.size() != run.result.outputs.size())
        return {};
    return run.files[index];
}

// Each step takes the previous step's outputs (the first the job's inputs), one at a time when its
// task takes one file; the folders of consumed intermediate results are removed as it goes. A run
// of one file publishes into a folder of its own, so that its folder name is free at the first try.
Outcome runRecipe(const JobRequest& request, const Recipe& recipe, const InnerRuns& inner)
{
    Outcome outcome;
    const auto steps = static_cast<std::int64_t>(recipe.steps.size());
    std::vector<fs::path> current = request.inputs;
    std::vector<OutputTransaction::FileRecord> keptRecords; // of the last step's outputs
    std::vector<fs::path> currentFolders; // holding the last step's results
    for (std::int64_t k = 0; k < steps; ++k) {
        throwIfStopRequested(inner.stop);
        const auto& step = recipe.steps[static_cast<std::size_t>(k)];
        std::vector<std::vector<fs::path>> groups;
        keptRecords.clear();
        const bool isPerFile = WorkflowCatalog::definition(step.workflowID).maximumInputs() == 1;
        if (isPerFile) {
            for (const auto& input : current)
                groups.push_back({input});
        } else {
            groups.push_back(current);
        }
        std::vector<fs::path> kept;
        std::vector<fs::path> folders;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const fs::path into = isPerFile
                ? inner.newFolder("Step " + std::to_string(k + 1) + "." + std::to_string(g + 1))
                : inner.folder;
            auto run = inner.runIn(inner.executor, into, step.workflowID, std::move(groups[g]), step.options,
                partOf(inner.progress, "Step", k, steps));
            folders.push_back(isPerFile ? into : run.result.directory);
            for (std::size_t index = 0; index < run.result.outputs.size(); ++index) {
                if (run.result.outputs[index].filename() != FilePlanning::nameMapName) {
                    kept.push_back(std::move(run.result.outputs[index]));
                    keptRecords.push_back(finishedOutput(run, index));
                }
            }
        }
        for (const auto& folder : currentFolders)
            PrivateCleanup::remove(folder);
        current = std::move(kept);
        currentFolders = std::move(folders);
    }
    std::set<std::string> used;
    for (std::size_t index = 0; index < current.size(); ++index) {
        const fs::path& file = current[index];
        // Without a record (nothing a step made), the file is copied, never moved.
        auto finished = index < keptRecords.size() ? keptRecords[index] : OutputTransaction::FileRecord{};
        outcome.pairs.push_back({file, SafeNames::unique(file.filename().string(), used), std::move(finished)});
    }
    outcome.summary = CountedSentences::completedSteps(steps);
    return outcome;
}

// One inner run per input, a few side by side, each result in its own item folder; an input that
// fails is recorded and the others go on, except for the errors that end the whole run. Results,
// reports and the error that ends the run are taken in input order, as when the runs go one by one.
// Each run publishes into a folder of its own, so that its folder name is free at the first try.
Outcome runPerFile(const JobRequest& request, const InnerRuns& inner)
{
    struct FileRun
    {
        std::optional<WorkflowExecutor::HandedOnRun> run;
        std::string failure;
    };
    const auto count = static_cast<std::int64_t>(request.inputs.size());
    const auto lanes = OrderedWork::lanes(count);
    const WorkflowExecutor executor
        = lanes > 1 ? takingTurns(inner.executor, std::make_shared<std::mutex>()) : inner.executor;
    const auto work = [&](std::int64_t i, const ProgressCallback& reported) {
        const fs::path into = inner.newFolder(fs::path(itemFolder(i + 1)).parent_path().string());
        FileRun file;
        try {
            file.run = inner.runIn(executor, into, request.workflowID, {request.inputs[static_cast<std::size_t>(i)]},
                request.options, reported);
        } catch (const CancellationError&) {
            throw;
        } catch (const QuilletError& error) {
            if (aborts(error))
                throw;
            file.failure = error.description();
        } catch (...) {
            file.failure = std::string(otherFailure);
        }
        return file;
    };

    Outcome outcome;
    std::int64_t failed = 0;
    const auto take = [&](std::int64_t i, FileRun file) {
        const std::string name = request.inputs[static_cast<std::size_t>(i)].filename().string();
        if (!file.run) {
            ++failed;
            outcome.items.push_back(JobItemResult{i, name, JobState::failed, std::move(file.failure)});
            return;
        }
        const auto& run = *file.run;
        for (std::size_t index = 0; index < run.result.outputs.size(); ++index) {
            const fs::path& output = run.result.outputs[index];
            outcome.pairs.push_back(
                {output, itemFolder(i + 1) + output.filename().string(), finishedOutput(run, index)});
        }
        outcome.items.push_back(JobItemResult{i, name, JobState::succeeded, std::string(savedAndVerified)});
    };
    if (lanes > 1) {
        std::vector<std::int64_t> sizes;
        for (const auto& input : request.inputs) {
            try {
                sizes.push_back(FileSafety::inputSize(input));
            } catch (const QuilletError&) {
                sizes.push_back(perFileBudget); // its own run reports what is wrong with it
            }
        }
        SideBySide<FileRun> runs(std::move(sizes), perFileBudget, lanes, inner.stop, work);
        for (std::int64_t i = 0; i < count; ++i) {
            throwIfStopRequested(inner.stop);
            take(i, runs.take(i, partOf(inner.progress, "File", i, count)));
        }
    } else {
        for (std::int64_t i = 0; i < count; ++i) {
            throwIfStopRequested(inner.stop);
            take(i, work(i, partOf(inner.progress, "File", i, count)));
        }
    }
    if (outcome.pairs.empty())
        throw QuilletError(Code::outputVerificationFailed, "every input failed");
    outcome.summary = CountedSentences::perFileOutcome(count - failed, failed);
    return outcome;
}

// One inner run of all the inputs; its outputs keep their places in its result folder.
Outcome runOnce(const JobRequest& request, const InnerRuns& inner)
{
    Outcome outcome;
    auto run = inner.run(request.workflowID, request.inputs, request.options, inner.progress);
    for (std::size_t index = 0; index < run.result.outputs.size(); ++index) {
        const fs::path& output = run.result.outputs[index];
        outcome.pairs.push_back(
            {output, output.lexically_relative(run.result.directory).string(), finishedOutput(run, index)});
    }
    outcome.summary = std::move(run.result.summary);
    return outcome;
}

// Moves the outcome's files into the transaction (copies them where the job folder lies on another file
// system), with the digests taken as they were written, adds the receipt of them and publishes the
// result folder.
JobResult publishOutcome(const JobRequest& request,
    const Outcome& outcome,
    OutputTransaction& transaction,
    const OutputTransaction::MoveFunction& move,
    const std::stop_token& stop)
{
    DurableExecutor::Receipt receipt{1, request.id, request.workflowID, outcome.summary, {}, outcome.items};
    for (const auto& pair : outcome.pairs) {
        // The receipt describes the bytes as written, not a later read of them.
        const auto record
            = transaction.moveIn(pair.source, pair.finished, pair.name, DurableExecutor::copyLimit, stop, move);
        if (request.workflowID == WorkflowID::extractZIP)
            transaction.quarantine(pair.name);
        receipt.files.push_back(ChecksumEntry{pair.name, record.bytes, record.sha256});
    }
    transaction.write(FileProcessor::json(receipt), DurableExecutor::receiptName, stop);
    const std::string jobName = request.id.uppercaseString();
    auto publication
        = transaction.publish(WorkflowCatalog::definition(request.workflowID).title + " \u2014 " + jobName, true, stop);

    JobResult result{publication.folder, {}, outcome.summary, outcome.items};
    for (const auto& entry : receipt.files)
        result.outputs.push_back(publication.folder / entry.name);
    return result;
}

} // namespace

DurableExecutor::DurableExecutor(std::filesystem::path workspace, WorkflowExecutor executor)
    : m_workspace(std::move(workspace)), m_executor(std::move(executor))
{ }

bool DurableExecutor::isIndependent(WorkflowID id) noexcept
{
    return std::ranges::find(independentTasks, id) != independentTasks.end();
}

std::string DurableExecutor::folderName(const JobRequest& request)
{
    return "Quillet \u2014 " + WorkflowCatalog::definition(request.workflowID).title + " \u2014 "
        + request.id.uppercaseString();
}

std::optional<JobResult> DurableExecutor::recover(const JobRequest& request, std::stop_token stop) const
{
    const auto lock
        = inWorkspace([&] { return JobLock::inWorkspace(m_workspace, request.id.uppercaseString(), stop); });
    return recoverLocked(request, stop);
}

std::optional<JobResult> DurableExecutor::recoverLocked(const JobRequest& request, const std::stop_token& stop) const
{
    requireDestinationFolder(request.destination);
    refuseOverlap(m_workspace, request.destination);
    const fs::path candidate = request.destination / folderName(request);
    struct stat status
    {
    };
    if (::lstat(candidate.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw QuilletError(Code::recoveryConflict, "result folder cannot be examined");
    }
    FileSafety::validatePath(candidate);
    const struct stat before = ownFolderStatus(candidate);
    const auto bytes = FileSafety::read(candidate / receiptName, receiptReadLimit, stop);
    Receipt receipt;
    try {
        receipt = receiptFromJSON(
            JSONReader::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    } catch (const DecodingError& error) {
        throw QuilletError(Code::recoveryConflict, error.what());
    }
    const auto fileCount = static_cast<std::int64_t>(receipt.files.size());
    if (receipt.version != 1 || receipt.jobID != request.id || receipt.workflowID != request.workflowID || fileCount < 1
        || fileCount > maximumReceiptFiles)
        throw QuilletError(Code::recoveryConflict, "receipt of another job or version");

    JobResult result{candidate, {}, receipt.summary, receipt.items};
    for (const auto& entry : receipt.files) {
        SafeNames::components(entry.name);
        const fs::path file = candidate / entry.name;
        if (FileSafety::inputSize(file) != entry.bytes)
            throw QuilletError(Code::recoveryConflict, "size differs from the receipt");
        if (FilePlanning::digest(file, stop) != entry.sha256)
            throw QuilletError(Code::recoveryConflict, "digest differs from the receipt");
        result.outputs.push_back(file);
    }
    const struct stat after = ownFolderStatus(candidate);
    if (after.st_dev != before.st_dev || after.st_ino != before.st_ino)
        throw QuilletError(Code::unsafePath, "result folder replaced while read");
    // The process that published this may have ended before removing its private folder and its
    // lock in the destination.
    JobFolder leftOver(m_workspace / request.id.uppercaseString());
    JobLock::removeIfLeft(request.destination, JobLock::destinationName(request.id.uppercaseString()));
    return result;
}

JobResult DurableExecutor::run(const JobRequest& request,
    const Recipe* recipe,
    const ProgressCallback& progress,
    std::stop_token stop) const
{
    const std::string jobName = request.id.uppercaseString();
    // Held until every folder of this run is gone: the members below are destroyed first.
    const auto lock = inWorkspace([&] { return JobLock::inWorkspace(m_workspace, jobName, stop); });
    if (auto recovered = recoverLocked(request, stop))
        return *recovered;
    // A run with another workspace meets this one only in the destination; it may have published
    // while this one waited.
    const auto destinationLock = JobLock::inDestination(request.destination, jobName, stop);
    if (auto recovered = recoverLocked(request, stop))
        return *recovered;
    // An earlier attempt's staging folder goes before any check can fail: left, it would stay for
    // ever, and its partial output counts against the free space the checks ask for.
    PrivateCleanup::remove(request.destination / (".quillet-" + jobName));

    if (recipe)
        preflightRecipe(request, *recipe, m_executor, stop);
    else
        m_executor.preflight(request, stop);

    inWorkspace([&] { createJobFolder(m_workspace, jobName); });
    // From here on every way out removes the job folder, and the transaction its staging folder.
    const JobFolder jobFolder(m_workspace / jobName);
    HeldCompletion completion(progress);
    const ProgressCallback reported = completion.callback();
    const InnerRuns inner{m_executor, jobFolder.path(), reported, stop};
    OutputTransaction transaction(request.destination, jobName, m_executor.writeFunction());

    Outcome outcome;
    if (recipe) {
        outcome = runRecipe(request, *recipe, inner);
    } else if (isIndependent(request.workflowID) && request.inputs.size() >= 2) {
        outcome = runPerFile(request, inner);
        transaction.write(FileProcessor::json(outcome.items), runReportName, stop);
    } else {
        outcome = runOnce(request, inner);
    }
    auto result = publishOutcome(request, outcome, transaction, m_executor.moveFunction(), stop);
    completion.release();
    return result;
}

int DurableExecutor::sweepWorkspace(const std::filesystem::path& workspace)
{
    std::error_code error;
    int removed = 0;
    // Incremented with an error code: a folder that fails midway ends the sweep, never throws.
    for (fs::directory_iterator entry(workspace, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // A killed run leaves its lock file. A run of another process holds its lock, and its
        // folders are left to it.
        if (name.ends_with(".lock") && UUID::parse(std::string_view(name).substr(0, name.size() - 5))) {
            if (!isLockHeld(workspace, name) && ::unlink(entry->path().c_str()) == 0)
                ++removed;
            continue;
        }
        if (!UUID::parse(name) || isLockHeld(workspace, name + ".lock"))
            continue;
        try {
            PrivateCleanup::remove(entry->path());
            ++removed;
        } catch (...) {
            // Not ours, or not removable now: left for the user, never followed.
        }
    }
    return removed;
}

nlohmann::json toJSON(const DurableExecutor::Receipt& receipt)
{
    nlohmann::json files = nlohmann::json::array();
    for (const auto& entry : receipt.files)
        files.push_back(toJSON(entry));
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : receipt.items)
        items.push_back(toJSON(item));
    return nlohmann::json{
        {"version", receipt.version},
        {"jobID", receipt.jobID.uppercaseString()},
        {"workflowID", rawValue(receipt.workflowID)},
        {"summary", receipt.summary},
        {"files", std::move(files)},
        {"items", std::move(items)},
    };
}

DurableExecutor::Receipt receiptFromJSON(const nlohmann::json& json)
{
    const JSONReader reader(json);
    reader.requireObject();
    DurableExecutor::Receipt receipt;
    receipt.version = reader["version"].integer();
    receipt.jobID = reader["jobID"].rawValue([](std::string_view text) { return UUID::parse(text); }, "UUID");
    receipt.workflowID = reader["workflowID"].rawValue(workflowIDFromRaw, "WorkflowID");
    receipt.summary = reader["summary"].string();
    for (const auto& element : reader["files"].elements())
        receipt.files.push_back(checksumEntryFromJSON(element));
    for (const auto& element : reader["items"].elements())
        receipt.items.push_back(jobItemResultFromJSON(element));
    return receipt;
}

} // namespace Quillet
