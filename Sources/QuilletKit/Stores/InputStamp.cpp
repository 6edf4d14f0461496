#include "Stores/InputStamp.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include <nlohmann/json.hpp>

#include "Core/JSONReader.h"
#include "Core/SystemError.h"
#include "Files/FileSafety.h"
#include "Platform/ReferenceDate.h"

namespace Quillet {

InputStamp::InputStamp(std::int64_t bytes, double modified, std::string resourceID)
    : bytes(bytes), modified(modified), resourceID(std::move(resourceID))
{ }

InputStamp InputStamp::of(const std::filesystem::path& input)
{
    FileSafety::validatePath(input);
    struct stat status
    {
    };
    if (::lstat(input.c_str(), &status) != 0)
        throwSystemError(FileRole::input, "cannot examine " + input.string(), QuilletError::Code::unreadableInput);
    using namespace std::chrono;
    Date modified(duration_cast<Date::duration>(seconds(status.st_mtim.tv_sec) + nanoseconds(status.st_mtim.tv_nsec)));
    return InputStamp(S_ISDIR(status.st_mode) ? -1 : static_cast<std::int64_t>(status.st_size),
        ReferenceDate::secondsSinceReferenceDate(modified),
        std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino));
}

nlohmann::json toJSON(const InputStamp& stamp)
{
    return nlohmann::json{{"bytes", stamp.bytes}, {"modified", stamp.modified}, {"resourceID", stamp.resourceID}};
}

InputStamp inputStampFromJSON(const JSONReader& reader)
{
    reader.requireObject();
    return InputStamp(reader["bytes"].integer(), reader["modified"].number(), reader["resourceID"].string());
}

} // namespace Quillet
