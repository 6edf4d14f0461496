#include "Stores/StoreFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Core/JSONReader.h"
#include "Core/JSONWriter.h"
#include "Core/SystemError.h"
#include "Files/FileSafety.h"

namespace Quillet {

StoreFile::StoreFile(std::filesystem::path file, std::int64_t maximumBytes, StoreWriter write)
    : m_file(std::move(file)), m_maximumBytes(maximumBytes), m_write(std::move(write))
{ }

std::optional<nlohmann::json> StoreFile::load() const
{
    const std::string path = FileSafety::standardized(m_file);
    struct stat status
    {
    };
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throwSystemError(FileRole::input, "cannot examine " + path, QuilletError::Code::unreadableInput);
    }
    const auto bytes = FileSafety::read(m_file, m_maximumBytes);
    return JSONReader::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string StoreFile::encoded(const nlohmann::json& value)
{
    try {
        return JSONWriter::storedState(value);
    } catch (const std::invalid_argument& error) {
        throw QuilletError(QuilletError::Code::outputFailed, error.what());
    }
}

void StoreFile::save(const nlohmann::json& document) const
{
    const std::string text = encoded(document);
    if (text.size() > static_cast<std::size_t>(m_maximumBytes))
        throw QuilletError(QuilletError::Code::workloadTooLarge,
            "encoded " + m_file.filename().string() + " of " + std::to_string(text.size()) + " bytes");
    m_write(m_file, std::as_bytes(std::span(text.data(), text.size())));
}

} // namespace Quillet
