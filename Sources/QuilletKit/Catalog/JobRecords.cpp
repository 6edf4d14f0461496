#include "Catalog/JobRecords.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Core/JSONReader.h"

namespace Quillet {

nlohmann::json toJSON(const JobItemResult& item)
{
    return nlohmann::json{
        {"id", item.id},
        {"name", item.name},
        {"state", std::string(rawValue(item.state))},
        {"message", item.message},
    };
}

JobItemResult jobItemResultFromJSON(const JSONReader& reader)
{
    return JobItemResult{
        .id = reader["id"].integer(),
        .name = reader["name"].string(),
        .state = reader["state"].enumeration<JobState>(),
        .message = reader["message"].string(),
    };
}

JobItemResult jobItemResultFromJSON(const nlohmann::json& json)
{
    return jobItemResultFromJSON(JSONReader(json));
}

bool JobResult::partiallySucceeded() const noexcept
{
    return std::ranges::any_of(items, [](const JobItemResult& item) { return item.state == JobState::failed; });
}

void report(const ProgressCallback& progress, double fraction, std::string message)
{
    if (progress)
        progress(JobProgress{fraction, std::move(message)});
}

} // namespace Quillet
