// The job queue: one job at a time on the model's pool, oldest queued first, its outcome back on the model's
// thread; the journal and the activity list written as jobs move.
#include "Common/TextConversion.h"
#include "Model/AppModel.h"
#include "Model/AppModelBackground.h"

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Files/FileSafety.h"
#include "Runs/WorkflowExecutor.h"

#include <algorithm>
#include <utility>
#include <variant>

using namespace Quillet;
namespace fs = std::filesystem;

namespace {

// Whether an input is over the per-file limit; a file that can no longer be measured is not.
bool anyInputOverFileLimit(const JobRequest& request)
{
    for (const auto& input : request.inputs) {
        try {
            if (FileSafety::inputSize(input) > WorkflowExecutor::maximumInputBytes)
                return true;
        } catch (const QuilletError&) { }
    }
    return false;
}

} // namespace

// The error's own sentence, or, where the general one would leave the user guessing, the limit that applies:
// the per-file or the total size limit, or a trim outside a recording.
std::string AppModel::failureSentence(const QuilletError& error, const JobRequest& request)
{
    using Code = QuilletError::Code;
    // Checksums and folder sizes have limits of their own.
    if (error.code() == Code::workloadTooLarge && request.workflowID != WorkflowID::checksum
        && request.workflowID != WorkflowID::folderSizes) {
        if (anyInputOverFileLimit(request))
            return std::string(fileSizeLimit);
        if (request.inputs.size() <= static_cast<std::size_t>(WorkflowExecutor::maximumInputs))
            return std::string(totalSizeLimit);
    }
    // The options were checked before the job was queued; what the run can still refuse is a range outside
    // the recording.
    if (error.code() == Code::invalidOptions && request.workflowID == WorkflowID::trimMedia)
        return std::string(trimRangeRule);
    return error.description();
}

StoredJob* AppModel::liveJob(const UUID& id)
{
    const auto entry = std::find_if(m_jobs.begin(), m_jobs.end(), [&](const StoredJob& job) { return job.id == id; });
    return entry == m_jobs.end() ? nullptr : &*entry;
}

void AppModel::run()
{
    if (!canRun())
        return;
    const WorkflowDefinition task = *m_workflow;
    const fs::path destination = *m_destination;
    try {
        WorkflowOptions options = currentOptions();
        const UUID id = UUID::random();
        std::optional<Recipe> recipe = m_recipe;
        if (recipe && !recipe->steps.empty())
            recipe->steps.front().options = options;

        // Generating a QR code reads no file: an image chosen while reading stays in the selection for a
        // switch back, but the job neither records, stamps nor hands it to the run.
        const bool readsInputs = task.id != WorkflowID::qrCodes || m_qrReading;
        const std::vector<fs::path> inputs = readsInputs ? m_inputs : std::vector<fs::path>{};

        // An input's root is the item the user granted it through: itself, or a folder it lies in.
        std::vector<ScopedReference> references;
        std::vector<InputStamp> stamps;
        for (const auto& input : inputs) {
            const std::string item = input.string();
            const auto grant = std::find_if(m_grants.begin(), m_grants.end(),
                [&](const fs::path& granted) { return granted == input || item.starts_with(granted.string() + "/"); });
            references.emplace_back(grant == m_grants.end() ? input : *grant, input);
        }
        for (const auto& input : inputs)
            stamps.push_back(InputStamp::of(input));
        ScopedReference destinationReference(destination, destination);

        std::vector<StoredJob> next;
        next.reserve(m_jobs.size() + 1);
        next.emplace_back(id, task.id, std::move(references), std::move(stamps), std::move(destinationReference),
            options, std::move(recipe));
        next.insert(next.end(), m_jobs.begin(), m_jobs.end());
        m_journal.save(next);
        setJobs(std::move(next));

        m_transientOptions.insert_or_assign(id, std::move(options));
        m_workspaceJobID = id;
        setIsRunning(true);
        setResult(std::nullopt);
        setErrorMessage(std::nullopt);
        setPassword(QString());
        if (!m_activeJobID)
            setProgress(JobProgress{0, std::string(preparingMessage)});
    } catch (...) {
        setErrorMessage(failureMessage(recordFailure));
        return;
    }
    startNext();
}

void AppModel::startNext()
{
    if (m_activeJobID)
        return;
    const auto queued = std::find_if(
        m_jobs.rbegin(), m_jobs.rend(), [](const StoredJob& job) { return job.state == JobState::queued; });
    if (queued == m_jobs.rend())
        return;
    const UUID id = queued->id;

    std::optional<WorkflowOptions> options;
    if (const auto held = m_transientOptions.find(id); held != m_transientOptions.end())
        options = held->second;
    else
        options = queued->options;
    if (!options) {
        emit willChange();
        queued->state = JobState::interrupted;
        queued->summary = std::string(passwordNeededSummary);
        emit jobsChanged();
        if (m_workspaceJobID == id)
            setIsRunning(false);
        saveJobs();
        startNext();
        return;
    }

    std::optional<JobRun> work;
    try {
        const auto destination = queued->destination.resolve();
        if (m_access->startAccess(QUrl::fromLocalFile(QString::fromStdString(destination.root.string()))))
            m_activeScopes.push_back(destination.root);
        std::vector<fs::path> inputs;
        for (const auto& reference : queued->inputs) {
            const auto input = reference.resolve();
            if (m_access->startAccess(QUrl::fromLocalFile(QString::fromStdString(input.root.string()))))
                m_activeScopes.push_back(input.root);
            inputs.push_back(input.item);
        }
        work.emplace(
            JobRun{m_jobWorkspace, JobRequest{id, queued->workflowID, std::move(inputs), destination.item, *options},
                queued->stamps, queued->recipe});

        std::vector<StoredJob> next = m_jobs;
        StoredJob& entry = *std::find_if(next.begin(), next.end(), [&](const StoredJob& job) { return job.id == id; });
        entry.state = JobState::running;
        entry.summary = std::string(runningSummary);
        m_journal.save(next);
        setJobs(std::move(next));
    } catch (...) {
        failStart(id);
        return;
    }

    setActiveJobID(id);
    std::stop_source stop;
    m_worker = stop;
    // The worker reads and writes no model state: it hands progress and its outcome back by queued
    // invocation, and the destructor waits for it before the model goes away.
    // Every outcome is applied: `complete` looks the job up by its identifier.
    runInBackground([] { return true; }, genericRunFailure,
        [this, id, work = std::move(*work), runJob = m_runJob, stop = stop.get_token()]() -> JobOutcome {
            const ProgressCallback progress = [this, id](const JobProgress& value) {
                QMetaObject::invokeMethod(
                    this, [this, id, value] { applyProgress(id, value); }, Qt::QueuedConnection);
            };
            try {
                return runJob(work, progress, stop);
            } catch (const CancellationError&) {
                return JobFailure{true, qText(canceledSummary)};
            } catch (const QuilletError& error) {
                return JobFailure{false, qText(failureSentence(error, work.request))};
            }
        },
        [this, id](JobOutcome outcome) { complete(id, std::move(outcome)); },
        [this, id](QString message) {
            complete(id, JobFailure{false, std::move(message)});
        });
}

void AppModel::stopJobAccess()
{
    const auto scopes = std::exchange(m_activeScopes, {});
    for (const auto& root : scopes)
        m_access->stopAccess(QUrl::fromLocalFile(QString::fromStdString(root.string())));
}

void AppModel::failStart(const UUID& id)
{
    stopJobAccess();
    if (StoredJob* entry = liveJob(id)) {
        emit willChange();
        entry->state = JobState::failed;
        entry->summary = std::string(startFailure);
        emit jobsChanged();
    }
    // The job never runs: its options (a password among them) go now.
    m_transientOptions.erase(id);
    if (m_workspaceJobID == id) {
        setIsRunning(false);
        setErrorMessage(qText(startFailure));
    }
    saveJobs();
    startNext();
}

void AppModel::applyProgress(const UUID& id, JobProgress value)
{
    if (m_activeJobID != id)
        return;
    setProgress(std::move(value));
}

void AppModel::complete(const UUID& id, JobOutcome outcome)
{
    StoredJob* entry = liveJob(id);
    const bool shown = m_workspaceJobID == id;
    if (auto* result = std::get_if<JobResult>(&outcome)) {
        if (entry) {
            emit willChange();
            entry->state = result->partiallySucceeded() ? JobState::partiallySucceeded : JobState::succeeded;
            entry->summary = result->summary;
            entry->items = result->items;
            entry->outputDirectoryName = result->directory.filename().string();
            entry->endedAt = std::chrono::system_clock::now();
            emit jobsChanged();
        }
        if (shown) {
            setResult(std::move(*result));
            setIsRunning(false);
        }
    } else {
        auto& failure = std::get<JobFailure>(outcome);
        if (entry) {
            emit willChange();
            entry->state = failure.canceled ? JobState::canceled : JobState::failed;
            entry->summary = utf8(failure.message);
            entry->endedAt = std::chrono::system_clock::now();
            emit jobsChanged();
        }
        if (shown) {
            setErrorMessage(failure.message);
            setIsRunning(false);
        }
    }
    setActiveJobID(std::nullopt);
    m_worker.reset();
    m_transientOptions.erase(id);
    stopJobAccess();
    saveJobs();
    startNext();
}

void AppModel::saveJobs()
{
    // A journal that could not be read stays as it is, so the user can still recover it.
    if (!m_journalLoaded) {
        reportStorageFailure(qText(journalNotice));
        return;
    }
    try {
        m_journal.save(m_jobs);
    } catch (...) {
        reportStorageFailure(qText(journalNotice));
    }
}

void AppModel::cancelAll()
{
    std::vector<UUID> queued;
    for (const auto& job : m_jobs)
        if (job.state == JobState::queued)
            queued.push_back(job.id);
    for (const auto& id : queued)
        cancel(id);
    if (m_activeJobID)
        cancel(*m_activeJobID);
}

void AppModel::cancel(std::optional<UUID> id)
{
    const std::optional<UUID> target = id ? id : (m_workspaceJobID ? m_workspaceJobID : m_activeJobID);
    if (!target)
        return;
    if (target == m_activeJobID) {
        if (m_worker)
            m_worker->request_stop();
        setProgress(JobProgress{m_progress.fraction, std::string(cancelingMessage)});
        return;
    }
    StoredJob* entry = liveJob(*target);
    if (!entry || entry->state != JobState::queued)
        return;
    emit willChange();
    entry->state = JobState::canceled;
    entry->summary = std::string(canceledBeforeStart);
    emit jobsChanged();
    m_transientOptions.erase(*target);
    if (target == m_workspaceJobID)
        setIsRunning(false);
    saveJobs();
}

void AppModel::retry(const StoredJob& job)
{
    // Judged by the live entry: the caller's copy may be stale, and re-queuing a job that has since
    // started or finished would run it twice.
    StoredJob* entry = liveJob(job.id);
    if (!entry || !entry->canRetry())
        return;
    if (entry->state == JobState::partiallySucceeded) {
        // Only the failed files come back, in a fresh workspace; the entry itself stays as it is.
        const StoredJob partial = *entry;
        select(WorkflowCatalog::definition(partial.workflowID));
        std::vector<fs::path> failed;
        for (const auto& item : partial.items) {
            if (item.state != JobState::failed || item.id < 0
                || static_cast<std::size_t>(item.id) >= partial.inputs.size())
                continue;
            try {
                const auto resolved = partial.inputs[static_cast<std::size_t>(item.id)].resolve();
                keepAccess(resolved.root);
                failed.push_back(resolved.item);
            } catch (...) {
                // Gone or replaced since the run: left out without a message.
            }
        }
        setInputs(std::move(failed));
        setErrorMessage(qText(partialRetryMessage));
        refreshPreview();
        // Rename and organise runs need a plan of the inputs again before Run is enabled.
        refreshFilePlan();
        // The Activity section covers the workspace: show it, or the files just added could never be seen.
        if (m_section == AppSection::activity)
            setSection(AppSection::home);
        return;
    }
    std::vector<StoredJob> next = m_jobs;
    StoredJob& requeued
        = *std::find_if(next.begin(), next.end(), [&](const StoredJob& stored) { return stored.id == job.id; });
    requeued.state = JobState::queued;
    requeued.summary = std::string(retrySummary);
    try {
        m_journal.save(next);
    } catch (...) {
        requeued.state = JobState::interrupted;
        setJobs(std::move(next));
        reportStorageFailure(qText(retryNotice));
        return;
    }
    setJobs(std::move(next));
    startNext();
}

void AppModel::persist()
{
    try {
        m_store.save(m_activity);
    } catch (...) {
        reportStorageFailure(qText(persistNotice));
    }
}

void AppModel::clearActivity()
{
    // An unread journal is never replaced by an empty one.
    if (hasActiveJobs() || !m_journalLoaded)
        return;
    setActivity({});
    setJobs({});
    m_transientOptions.clear();
    persist();
    saveJobs();
}
