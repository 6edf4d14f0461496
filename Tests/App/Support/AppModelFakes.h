#pragma once

#include "Common/ProgramLauncher.h"
#include "Common/UserDefaults.h"
#include "Model/AccessScopes.h"
#include "Model/AppModel.h"
#include "Model/FilePanels.h"
#include "Model/FilePlanner.h"
#include "Model/FileRevealer.h"
#include "Model/JobRunner.h"
#include "Model/PreviewMaker.h"
#include "Model/StorageLocation.h"

#include "Discovery/LanguageModelProvider.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Stores/RecipeStore.h"
#include "Support/RecipeSamples.h"
#include "Support/TemporaryDirectory.h"

namespace QuilletTest {

// A storage folder the test chooses.
class FakeStorageLocation final : public StorageLocation
{
public:
    explicit FakeStorageLocation(std::filesystem::path folder) : m_folder(std::move(folder)) { }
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

// A planner whose call for the rename prefix "First-" waits until the test releases it (chosen by its
// options, not by arrival: two requests in quick succession reach the pool in either order); every call
// plans each input as rename prefix + its name, so the test can tell which request a plan answers.
class SteeredPlanner
{
public:
    FilePlanner planner()
    {
        return [this](const std::vector<std::filesystem::path>& inputs, const Quillet::FileOptions& options,
                   std::stop_token stop) {
            const auto* rename = std::get_if<Quillet::FileOptions::Rename>(&options.value);
            const bool first = rename && rename->settings.prefix == "First-";
            if (first) {
                std::unique_lock lock(m_mutex);
                m_released.wait(lock, [this] { return m_release; });
            }
            std::vector<Quillet::FilePlanEntry> plan;
            for (std::size_t index = 0; index < inputs.size(); ++index) {
                const auto name = inputs[index].filename().string();
                plan.push_back(
                    {static_cast<std::int64_t>(index), name, (rename ? rename->settings.prefix : "") + name, 1});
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
            if (m_endings.size() <= index) {
                ++m_stopsSeen;
                throw Quillet::CancellationError();
            }
            const Ending ending = m_endings[index];
            lock.unlock();
            if (const auto* fail = std::get_if<RunFails>(&ending))
                throw Quillet::QuilletError(fail->code);
            if (std::holds_alternative<RunCrashes>(ending))
                throw std::runtime_error("disk on fire");
            const auto& succeed = std::get<RunSucceeds>(ending);
            return Quillet::JobResult{
                run.request.destination / succeed.folder, {}, "Done " + succeed.folder, succeed.items};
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

    // How many calls ended because their job was asked to stop.
    std::size_t stopsSeen()
    {
        std::lock_guard lock(m_mutex);
        return m_stopsSeen;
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
        const Ending crash{std::in_place_type<RunCrashes>};
        while (m_endings.size() < m_started.size() + 64)
            m_endings.push_back(crash);
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::vector<Quillet::JobRequest> m_started;
    std::vector<Quillet::ProgressCallback> m_progress;
    std::deque<Ending> m_endings;
    std::size_t m_stopsSeen = 0;
};

// Records every panel request; a panel stays open until the test answers it.
class FakeFilePanels final : public FilePanels
{
public:
    using Done = std::function<void(std::optional<QList<QUrl>>)>;

    std::vector<PanelRequest> requests;

    void open(const PanelRequest& request, Done done) override
    {
        requests.push_back(request);
        m_pending.push_back(std::move(done));
    }

    std::vector<SavePanelRequest> saveRequests;

    void save(const SavePanelRequest& request, std::function<void(std::optional<QUrl>)> done) override
    {
        saveRequests.push_back(request);
        m_pendingSaves.push_back(std::move(done));
    }

    // Closes the oldest open save panel with `chosen` (nothing: cancelled).
    void answerSave(std::optional<std::filesystem::path> chosen)
    {
        if (m_pendingSaves.empty())
            throw std::logic_error("no open save panel");
        auto done = std::move(m_pendingSaves.front());
        m_pendingSaves.pop_front();
        done(chosen ? std::optional(QUrl::fromLocalFile(QString::fromStdString(chosen->string()))) : std::nullopt);
    }

    // Closes the oldest open panel with `chosen` (nothing: cancelled).
    void answer(std::optional<QList<QUrl>> chosen)
    {
        if (m_pending.empty())
            throw std::logic_error("no open panel");
        Done done = std::move(m_pending.front());
        m_pending.pop_front();
        done(std::move(chosen));
    }

    void choose(const std::vector<std::filesystem::path>& items)
    {
        QList<QUrl> urls;
        for (const auto& item : items)
            urls.append(QUrl::fromLocalFile(QString::fromStdString(item.string())));
        answer(urls);
    }

    std::size_t open() const { return m_pending.size(); }

private:
    std::deque<Done> m_pending;
    std::deque<std::function<void(std::optional<QUrl>)>> m_pendingSaves;
};

// Counts starts and stops per item; items in `refused` cannot be started.
class CountingAccessScopes final : public AccessScopes
{
public:
    std::set<std::filesystem::path> refused;
    std::map<std::filesystem::path, int> starts;
    std::map<std::filesystem::path, int> stops;

    bool startAccess(const QUrl& item) override
    {
        const std::filesystem::path path = item.toLocalFile().toStdString();
        if (refused.contains(path))
            return false;
        ++starts[path];
        return true;
    }

    void stopAccess(const QUrl& item) override { ++stops[item.toLocalFile().toStdString()]; }

    // Accesses started and not yet stopped.
    int held(const std::filesystem::path& item) const
    {
        const auto start = starts.find(item);
        const auto stop = stops.find(item);
        return (start == starts.end() ? 0 : start->second) - (stop == stops.end() ? 0 : stop->second);
    }

    bool balanced() const
    {
        for (const auto& [item, count] : starts)
            if (held(item) != 0)
                return false;
        return stops.size() <= starts.size();
    }
};

class RecordingRevealer final : public FileRevealer
{
public:
    // Every item asked for, and each request's items.
    std::vector<std::filesystem::path> revealed;
    std::vector<std::vector<std::filesystem::path>> requests;
    // What the desktop answers, after the event loop turned once.
    bool shows = true;

    void reveal(const std::vector<std::filesystem::path>& items, Done done) override
    {
        revealed.insert(revealed.end(), items.begin(), items.end());
        requests.push_back(items);
        QTimer::singleShot(0, [done = std::move(done), shown = shows] { done(shown); });
    }
};

// Previews that answer by the file's name: "pages-3.pdf" has pages 1 to 3, an image's thumbnail is its
// name's bytes. Names in `held` wait until the test releases them (stop requests are ignored, so a
// superseded preview still returns); names in `failing` throw the given error.
class SteeredPreviews
{
public:
    PreviewMaker maker()
    {
        return PreviewMaker{
            [this](const std::filesystem::path& file, std::stop_token) {
                wait(file);
                const std::string name = file.stem().string();
                const auto dash = name.rfind('-');
                const int count = dash == std::string::npos ? 1 : std::stoi(name.substr(dash + 1));
                Quillet::DocumentPreview preview;
                for (int page = 1; page <= count; ++page)
                    preview.pages.push_back(Quillet::PDFPreviewPage{page, {std::byte{1}}, 10, 10});
                return preview;
            },
            [this](const std::filesystem::path& file, std::stop_token) {
                wait(file);
                const std::string name = file.filename().string();
                std::vector<std::byte> bytes;
                for (const char c : name)
                    bytes.push_back(static_cast<std::byte>(c));
                return bytes;
            },
        };
    }

    void hold(const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        m_held.insert(name);
    }

    void release(const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        m_held.erase(name);
        m_changed.notify_all();
    }

    void fail(const std::string& name, std::function<void()> thrower)
    {
        std::lock_guard lock(m_mutex);
        m_failing[name] = std::move(thrower);
    }

    // Names whose preview returned or threw, in that order.
    std::vector<std::string> finished()
    {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }

    void releaseAll()
    {
        std::lock_guard lock(m_mutex);
        m_held.clear();
        m_changed.notify_all();
    }

private:
    void wait(const std::filesystem::path& file)
    {
        const std::string name = file.filename().string();
        std::function<void()> thrower;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return !m_held.contains(name); });
            m_finished.push_back(name);
            if (const auto failing = m_failing.find(name); failing != m_failing.end())
                thrower = failing->second;
        }
        if (thrower)
            thrower();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::string> m_held;
    std::map<std::string, std::function<void()>> m_failing;
    std::vector<std::string> m_finished;
};

// A model provider whose every call waits until the test answers it, ignoring stop requests, so a
// superseded call still returns late. Each answer picks the candidate at the given position.
class SlowProvider final : public Quillet::LanguageModelProvider
{
public:
    struct Call
    {
        std::string query;
        std::string locale;
        std::vector<Quillet::WorkflowID> candidates;
    };

    std::string name() const override { return "Slow model"; }

    Quillet::IntentProposal propose(std::string_view query,
        std::string_view locale,
        const std::vector<Quillet::WorkflowID>& candidates,
        std::stop_token) override
    {
        std::unique_lock lock(m_mutex);
        m_calls.push_back(Call{std::string(query), std::string(locale), candidates});
        const std::size_t index = m_calls.size() - 1;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_answers.contains(index); });
        const std::size_t pick = m_answers[index];
        ++m_returned;
        m_changed.notify_all();
        Quillet::IntentProposal proposal;
        proposal.workflowID = std::string(Quillet::rawValue(candidates.at(pick)));
        return proposal;
    }

    // Lets call `index` return the candidate at `pick`.
    void answer(std::size_t index, std::size_t pick)
    {
        std::lock_guard lock(m_mutex);
        m_answers[index] = pick;
        m_changed.notify_all();
    }

    std::vector<Call> calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    std::size_t returned()
    {
        std::lock_guard lock(m_mutex);
        return m_returned;
    }

    // Answers every call, so a test that fails early never hangs.
    void releaseAll()
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t index = 0; index < 64; ++index)
            m_answers.try_emplace(index, 0);
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
    std::map<std::size_t, std::size_t> m_answers;
    std::size_t m_returned = 0;
};

// A private storage and settings folder and a launcher that opens nothing: what every model a test builds stands on.
struct ModelFolder
{
    TemporaryDirectory root;
    std::filesystem::path storage = root.path() / "data" / "Quillet";
    FakeStorageLocation location{storage};
    UserDefaults defaults{QString::fromStdString((root.path() / "config").string())};
    FakeProgramLauncher launcher;
    BuildSettings settings;

    // Writes `count` valid recipes ("Stored 1", "Stored 2", ...) as the saved recipes a model on this folder
    // reads at start-up, and returns them.
    std::vector<Quillet::Recipe> storeRecipes(std::size_t count)
    {
        std::vector<Quillet::Recipe> recipes;
        for (std::size_t index = 0; index < count; ++index)
            recipes.push_back(Quillet::Testing::recipeOf(
                "Stored " + std::to_string(index + 1), {Quillet::WorkflowID::ocrPDF, Quillet::WorkflowID::mergePDF}));
        std::filesystem::create_directories(storage);
        Quillet::RecipeStore(storage / "Recipes-v1.json").save(recipes);
        return recipes;
    }

    // The folder's services with `panels` and no updater; everything else the model's own.
    AppServices basicServices(std::shared_ptr<FilePanels> panels = {})
    {
        return AppServices{
            .storage = location,
            .defaults = defaults,
            .buildSettings = settings,
            .makeUpdater = {},
            .launcher = launcher,
            .applicationBundle = QStringLiteral("/opt/Quillet.app"),
            .panels = std::move(panels),
        };
    }
};

// A model folder with an inputs and an output folder and a job runner the test ends, for the tests of the job
// queue. Whatever is built from `services()` must be destroyed before it.
struct QueueFolder : ModelFolder
{
    // Long enough for any healthy run; only guards a broken queue from hanging the suite.
    static constexpr int patience = 30'000;

    std::filesystem::path inputs = root.path() / "inputs";
    std::filesystem::path destination = root.path() / "out";
    UpdateController::UpdaterFactory makeUpdater;
    LatchedRunner latch;

    QueueFolder()
    {
        std::filesystem::create_directories(inputs);
        std::filesystem::create_directories(destination);
    }

    ~QueueFolder() { latch.releaseAll(); }

    // `runner` none: the latched runner.
    AppServices services(JobRunner runner = {})
    {
        return AppServices{location, defaults, settings, makeUpdater, launcher, QStringLiteral("/opt/Quillet.app"),
            standardFilePlanner(), runner ? std::move(runner) : latch.runner()};
    }
};

// One model over a private storage folder with every seam faked: panels the test answers, counted
// access, recorded reveals, steered previews, a slow model provider and a latched job runner.
struct ModelHarness : ModelFolder
{
    std::filesystem::path files = root.path() / "files";
    LatchedRunner latch;
    SteeredPreviews steered;
    std::shared_ptr<FakeFilePanels> panels = std::make_shared<FakeFilePanels>();
    std::shared_ptr<CountingAccessScopes> access = std::make_shared<CountingAccessScopes>();
    std::shared_ptr<RecordingRevealer> revealer = std::make_shared<RecordingRevealer>();
    std::shared_ptr<SlowProvider> provider = std::make_shared<SlowProvider>();
    // None: the model's own resolver and start-up sweep.
    decltype(AppServices::interpret) interpret;
    decltype(AppServices::sweepWorkspace) sweepWorkspace;
    std::unique_ptr<AppModel> model;

    ModelHarness() { std::filesystem::create_directories(files); }

    ~ModelHarness()
    {
        latch.releaseAll();
        steered.releaseAll();
        provider->releaseAll();
        model.reset();
    }

    // `previews` none: the real preview service. `runner` none: the latched runner.
    AppModel& make(bool steeredPreviews = false, JobRunner runner = {})
    {
        AppServices services = basicServices(panels);
        services.planFiles = standardFilePlanner();
        services.runJob = runner ? std::move(runner) : latch.runner();
        services.access = access;
        services.revealer = revealer;
        services.previews = steeredPreviews ? steered.maker() : standardPreviewMaker();
        services.languageModel = provider;
        if (interpret)
            services.interpret = interpret;
        if (sweepWorkspace)
            services.sweepWorkspace = sweepWorkspace;
        model = std::make_unique<AppModel>(services);
        return *model;
    }

    // A file under `files` with the given content.
    std::filesystem::path file(const std::string& name, std::string_view content = "contents")
    {
        auto path = files / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

inline QUrl urlOf(const std::filesystem::path& item)
{
    return QUrl::fromLocalFile(QString::fromStdString(item.string()));
}

inline QList<QUrl> urlsOf(const std::vector<std::filesystem::path>& items)
{
    QList<QUrl> urls;
    for (const auto& item : items)
        urls.append(urlOf(item));
    return urls;
}

} // namespace QuilletTest
