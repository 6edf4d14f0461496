#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Catalog/Catalog.h"
#include "Catalog/JobRecords.h"
#include "Files/AtomicWrite.h"
#include "Platform/ReferenceDate.h"
#include "Platform/UUID.h"
#include "Stores/StoreFile.h"

namespace Quillet {

class JSONReader;

// One entry of the activity history.
struct ActivityRecord
{
    // An empty record; decoding fills it.
    ActivityRecord() = default;
    // A record started now, without a result folder.
    ActivityRecord(UUID id, WorkflowID workflowID, JobState state, std::string summary);

    UUID id;
    WorkflowID workflowID = WorkflowID::mergePDF;
    Date startedAt{};
    JobState state = JobState::queued;
    std::string summary;
    // Bookmark of the folder that holds the result folder.
    std::optional<std::vector<std::byte>> outputBookmark;
    std::optional<std::string> outputDirectoryName;

    bool operator==(const ActivityRecord&) const = default;
};

// Members named after the fields; absent optionals are left out.
nlohmann::json toJSON(const ActivityRecord& record);
// Throws DecodingError.
ActivityRecord activityRecordFromJSON(const JSONReader& reader);

// The activity history: one JSON array of records, no version and no envelope (the application
// keeps it as "Activity.json" in its storage folder).
class ActivityStore
{
public:
    static constexpr std::size_t maximumRecords = 100;
    // Far above 100 records of the longest bookmarks and names; the cap keeps a huge or endless file
    // from being read whole at start-up.
    static constexpr std::int64_t maximumFileBytes = 10'000'000;
    static constexpr std::string_view interruptedSummary
        = "Interrupted when Quillet closed. Check the destination before starting a new run.";

    // The history keeps default permissions, so by default it is written with AtomicWrite::write.
    explicit ActivityStore(
        std::filesystem::path file,
        StoreWriter write
        = [](const std::filesystem::path& f, std::span<const std::byte> d) { AtomicWrite::write(f, d); });

    const std::filesystem::path& file() const noexcept { return m_store.file(); }

    // The records in file order, any number of them; empty when no file exists. Running records
    // become interrupted with `interruptedSummary`; all others, queued ones too, are returned as
    // stored. Throws what StoreFile::load throws (capped at 10,000,000 bytes, no link on the way, a
    // regular file only), DecodingError for a document of the wrong shape. Never changes the file.
    std::vector<ActivityRecord> load() const;

    // Writes the first 100 records. Throws workloadTooLarge for a text over the cap, with nothing
    // written, or what the writer throws (the previous file stays).
    void save(const std::vector<ActivityRecord>& records) const;

private:
    StoreFile m_store;
};

} // namespace Quillet
