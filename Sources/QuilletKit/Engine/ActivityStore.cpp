#include "Engine/ActivityStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <nlohmann/json.hpp>

#include "Core/JSONReader.h"
#include "Core/JSONWriter.h"
#include "Core/QuilletError.h"
#include "Engine/StoreFiles.h"
#include "Engine/StoredCoding.h"
#include "Platform/UniqueFd.h"

namespace Quillet {

namespace {

[[noreturn]] void unreadable(const std::filesystem::path& file, int error)
{
    throw QuilletError(
        QuilletError::Code::unreadableInput, "cannot read " + file.string() + ": " + std::strerror(error));
}

// The whole file, or nothing when it does not exist.
std::optional<std::string> readWhole(const std::filesystem::path& file)
{
    // Non-blocking, so a FIFO put in the file's place cannot stall start-up before it is refused.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT)
            return std::nullopt;
        unreadable(file, errno);
    }
    struct stat status
    {
    };
    if (::fstat(fd.get(), &status) != 0)
        unreadable(file, errno);
    if (!S_ISREG(status.st_mode))
        throw QuilletError(QuilletError::Code::unsupportedInput, file.string() + " is not a regular file");
    std::string text;
    char buffer[65536];
    for (;;) {
        auto count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            unreadable(file, errno);
        }
        if (count == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace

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
    : m_file(std::move(file)), m_write(std::move(write))
{ }

std::vector<ActivityRecord> ActivityStore::load() const
{
    auto text = readWhole(m_file);
    if (!text)
        return {};
    auto document = JSONReader::parse(*text);
    std::vector<ActivityRecord> records;
    for (const auto& element : JSONReader(document).elements()) {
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
    StoreFiles::write(m_write, m_file, JSONWriter::storedState(array));
}

} // namespace Quillet
