#pragma once

#include "FilePlanner.h"
#include "JobRunner.h"
#include "ProgramLauncher.h"
#include "StorageLocation.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <deque>
#include <mutex>
#include <variant>
#include <vector>

#include "Engine/Cancellation.h"
#include "Engine/QuilletError.h"

namespace QuilletTest {

// A storage folder the test chooses.
class FakeStorageLocation final : public StorageLocation
{
public:
    explicit FakeStorageLocation(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    QString storageFolder() const override { return QString::fromStdString(m_folder.string()); }

private:
    std::filesystem::path m_folder;
};

// Records what it was asked to open and answers `opens` on the next turn of the event loop.
class FakeProgramLauncher final : public ProgramLauncher
{
public:
    bool opens = true;
    QStringList opened;

    void open(const QString& applicationBundle, std::function<void(bool)> done) override
    {
        opened.append(applicationBundle);
        QTimer::singleShot(0, [done = std::move(done), answer = opens] { done(answer); });
    }
};

// A planner whose first call waits until the test releases it; every call plans each input as
// rename prefix + its name, so the test can tell which request a plan answers.
class SteeredPlanner
{
public:
    FilePlanner planner()
    {
        return [this](const std::vector<std::filesystem::path>& inputs, const Quillet::FileOptions& options,
                   std::stop_token stop) {
            bool first = false;
            {
                std::unique_lock lock(m_mutex);
                first = ++m_calls == 1;
                if (first)
                    m_released.wait(lock, [this] { return m_release; });
            }
            std::vector<Quillet::FilePlanEntry> plan;
            const auto* rename = std::get_if<Quillet::FileOptions::Rename>(&options.value);
            for (std::size_t index = 0; index < inputs.size(); ++index) {
                const auto name = inputs[index].filename().string();
                plan.push_back({static_cast<std::int64_t>(index), name, (rename ? rename->settings.prefix : "") + name, 1});
            }
            if (first) {
                firstSawStop = stop.stop_requested();
                firstReturned = true;
            }
            return plan;
        };
    }

    void releaseFirst()
    {
        {
            std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_released.notify_all();
    }

    std::atomic<bool> firstSawStop = false;
    std::atomic<bool> firstReturned = false;

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    int m_calls = 0;
    bool m_release = false;
};

// How a test ends a waiting run: with a result in a folder of this name, or by throwing.
struct RunSucceeds
{
    std::string folder = "Result";
    std::vector<Quillet::JobItemResult> items = {};
};
struct RunFails
{
    Quillet::QuilletError::Code code;
};
struct RunCrashes
{
};

// A job runner whose every call waits until the test finishes it (or the job is asked to stop, which
// ends it as canceled). Records each run's request and progress callback in start order.
class LatchedRunner
{
public:
    using Ending = std::variant<RunSucceeds, RunFails, RunCrashes>;

    JobRunner runner()
    {
        return [this](const JobRun& run, const Quillet::ProgressCallback& progress, std::stop_token stop) {
            std::unique_lock lock(m_mutex);
            m_started.push_back(run.request);
            m_progress.push_back(progress);
            m_changed.notify_all();
            const std::size_t index = m_started.size() - 1;
            m_changed.wait(lock, stop, [&] { return m_endings.size() > index; });
            if (m_endings.size() <= index)
                throw Quillet::CancellationError();
            const Ending ending = m_endings[index];
            lock.unlock();
            if (const auto* fail = std::get_if<RunFails>(&ending))
                throw Quillet::QuilletError(fail->code);
            if (std::holds_alternative<RunCrashes>(ending))
                throw std::runtime_error("disk on fire");
            const auto& succeed = std::get<RunSucceeds>(ending);
            return Quillet::JobResult{run.request.destination / succeed.folder, {}, "Done " + succeed.folder, succeed.items};
        };
    }

    // Ends the oldest call not yet ended (it may still be waiting to start).
    void finishNext(Ending ending = RunSucceeds{})
    {
        std::lock_guard lock(m_mutex);
        m_endings.push_back(std::move(ending));
        m_changed.notify_all();
    }

    std::vector<Quillet::JobRequest> started()
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }

    Quillet::ProgressCallback progressOf(std::size_t index)
    {
        std::lock_guard lock(m_mutex);
        return m_progress.at(index);
    }

    // Lets every waiting call end, so a test that fails early never hangs.
    void releaseAll()
    {
        std::lock_guard lock(m_mutex);
        while (m_endings.size() < m_started.size() + 64)
            m_endings.push_back(RunCrashes{});
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::vector<Quillet::JobRequest> m_started;
    std::vector<Quillet::ProgressCallback> m_progress;
    std::deque<Ending> m_endings;
};

} // namespace QuilletTest
