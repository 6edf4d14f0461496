#include "Engine/ResultWriter.h"

#include "Core/JSONWriter.h"

namespace Quillet::FileProcessor {

std::vector<std::byte> json(const nlohmann::json& value)
{
    const std::string text = JSONWriter::resultFile(value);
    const auto* first = reinterpret_cast<const std::byte*>(text.data());
    return std::vector<std::byte>(first, first + text.size());
}

} // namespace Quillet::FileProcessor
