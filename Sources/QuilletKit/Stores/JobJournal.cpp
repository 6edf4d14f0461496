#include "Stores/JobJournal.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Core/JSONReader.h"
#include "Core/QuilletError.h"

namespace Quillet {

namespace {

bool isUnfinished(const StoredJob& job) noexcept
{
    return job.state == JobState::queued || job.state == JobState::running;
}

// The bytes of the envelope around the jobs: {"jobs":[ ... ],"version":1}, with a comma between jobs.
std::size_t envelopeSize(std::size_t jobCount)
{
    static const std::size_t empty
        = StoreFile::encoded(nlohmann::json{{"jobs", nlohmann::json::array()}, {"version", JobJournal::currentVersion}})
              .size();
    return empty + (jobCount > 0 ? jobCount - 1 : 0);
}

// The encoded jobs that save writes, in list order.
std::vector<nlohmann::json> select(const std::vector<StoredJob>& jobs)
{
    std::vector<std::size_t> kept(jobs.size());
    std::iota(kept.begin(), kept.end(), std::size_t{0});

    // Drops the oldest finished job still kept and gives its position; nothing when only unfinished
    // jobs are left.
    auto dropOldestFinished = [&]() -> std::optional<std::size_t> {
        auto oldest = std::find_if(kept.rbegin(), kept.rend(), [&](std::size_t i) { return !isUnfinished(jobs[i]); });
        if (oldest == kept.rend())
            return std::nullopt;
        auto position = *oldest;
        kept.erase(std::next(oldest).base());
        return position;
    };

    while (kept.size() > JobJournal::maximumJobs)
        if (!dropOldestFinished())
            kept.resize(JobJournal::maximumJobs);

    std::vector<nlohmann::json> encoded(jobs.size());
    std::vector<std::size_t> sizes(jobs.size());
    std::size_t total = 0;
    for (auto i : kept) {
        encoded[i] = toJSON(jobs[i]);
        sizes[i] = StoreFile::encoded(encoded[i]).size();
        total += sizes[i];
    }
    while (envelopeSize(kept.size()) + total > static_cast<std::size_t>(JobJournal::maximumFileBytes)) {
        auto dropped = dropOldestFinished();
        if (!dropped)
            throw QuilletError(
                QuilletError::Code::workloadTooLarge, "the queued and running jobs alone pass the journal's size cap");
        total -= sizes[*dropped];
    }

    std::vector<nlohmann::json> selected;
    for (auto i : kept)
        selected.push_back(std::move(encoded[i]));
    return selected;
}

} // namespace

JobJournal::JobJournal(std::filesystem::path file, StoreWriter write)
    : m_store(std::move(file), maximumFileBytes, std::move(write))
{ }

std::vector<StoredJob> JobJournal::load() const
{
    const auto document = m_store.load();
    if (!document)
        return {};
    JSONReader envelope(*document);
    envelope.requireObject();
    // The version is checked before the jobs are decoded: another version may give them another shape.
    auto version = envelope["version"].integer();
    if (version != currentVersion)
        throw QuilletError(QuilletError::Code::recoveryConflict, "journal version " + std::to_string(version));
    auto elements = envelope["jobs"].elements();
    if (elements.size() > maximumJobs)
        throw QuilletError(QuilletError::Code::recoveryConflict, std::to_string(elements.size()) + " jobs");

    std::vector<StoredJob> jobs;
    jobs.reserve(elements.size());
    for (const auto& element : elements) {
        auto job = storedJobFromJSON(element);
        if (isUnfinished(job)) {
            job.state = JobState::interrupted;
            job.summary = interruptedSummary;
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

void JobJournal::save(const std::vector<StoredJob>& jobs) const
{
    m_store.save(nlohmann::json{{"jobs", nlohmann::json(select(jobs))}, {"version", currentVersion}});
}

} // namespace Quillet
