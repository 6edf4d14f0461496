#include "Stores/ActivityStore.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "Core/JSONReader.h"
#include "Stores/StoredCoding.h"

namespace Quillet {

ActivityRecord::ActivityRecord(UUID id, WorkflowID workflowID, JobState state, std::string summary)
    : id(id)
    , workflowID(workflowID)
    , startedAt(std::chrono::system_clock::now())
    , state(state)
    , summary(std::move(summary))
{ }

nlohmann::json toJSON(const ActivityRecord& record)
{
    nlohmann::json json{
        {"id", StoredCoding::uuid(record.id)},
        {"workflowID", StoredCoding::workflowID(record.workflowID)},
        {"startedAt", StoredCoding::date(record.startedAt)},
        {"state", std::string(rawValue(record.state))},
        {"summary", record.summary},
    };
    if (record.outputBookmark)
        json["outputBookmark"] = StoredCoding::bytes(*record.outputBookmark);
    if (record.outputDirectoryName)
        json["outputDirectoryName"] = *record.outputDirectoryName;
    return json;
}

ActivityRecord activityRecordFromJSON(const JSONReader& reader)
{
    reader.requireObject();
    ActivityRecord record;
    record.id = StoredCoding::uuid(reader["id"]);
    record.workflowID = StoredCoding::workflowID(reader["workflowID"]);
    record.startedAt = StoredCoding::date(reader["startedAt"]);
    record.state = reader["state"].enumeration<JobState>();
    record.summary = reader["summary"].string();
    if (auto bookmark = reader.optional("outputBookmark"))
        record.outputBookmark = StoredCoding::bytes(*bookmark);
    if (auto name = reader.optional("outputDirectoryName"))
        record.outputDirectoryName = name->string();
    return record;
}

ActivityStore::ActivityStore(std::filesystem::path file, StoreWriter write)
    : m_store(std::move(file), maximumFileBytes, std::move(write))
{ }

std::vector<ActivityRecord> ActivityStore::load() const
{
    const auto document = m_store.load();
    if (!document)
        return {};
    std::vector<ActivityRecord> records;
    for (const auto& element : JSONReader(*document).elements()) {
        auto record = activityRecordFromJSON(element);
        if (record.state == JobState::running) {
            record.state = JobState::interrupted;
            record.summary = interruptedSummary;
        }
        records.push_back(std::move(record));
    }
    return records;
}

void ActivityStore::save(const std::vector<ActivityRecord>& records) const
{
    auto array = nlohmann::json::array();
    for (std::size_t i = 0; i < records.size() && i < maximumRecords; ++i)
        array.push_back(toJSON(records[i]));
    m_store.save(array);
}

} // namespace Quillet
