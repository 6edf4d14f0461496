#include "Files/ResultWriter.h"

#include "Core/JSONWriter.h"
#include "Core/QuilletError.h"

#include <stdexcept>

namespace Quillet::FileProcessor {

std::vector<std::byte> json(const nlohmann::json& value)
{
    std::string text;
    try {
        text = JSONWriter::resultFile(value);
    } catch (const std::invalid_argument& error) {
        throw QuilletError(QuilletError::Code::outputFailed, error.what());
    }
    const auto* first = reinterpret_cast<const std::byte*>(text.data());
    return std::vector<std::byte>(first, first + text.size());
}

} // namespace Quillet::FileProcessor
