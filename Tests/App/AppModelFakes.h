#pragma once

#include "FilePlanner.h"
#include "ProgramLauncher.h"
#include "StorageLocation.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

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

} // namespace QuilletTest
