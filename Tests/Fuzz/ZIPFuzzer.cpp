// Feeds arbitrary bytes to the structural check and the decoder. Whatever they accept must obey the
// rules they promise; anything else must be a QuilletError, never a crash, a hang or a leak.

#include "Core/QuilletError.h"
#include "Files/SafeNames.h"
#include "Processors/ArchiveProcessor.h"
#include "Processors/ZIPValidator.h"

#include <cstdint>
#include <cstdlib>
#include <span>

using namespace Quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    std::int64_t declared = 0;
    try {
        declared = ArchiveProcessor::directoryCount(bytes);
        if (declared < 1 || declared > ZIPValidator::maximumEntries)
            std::abort();
    } catch (const QuilletError&) { }
    try {
        std::uint64_t total = 0;
        const std::int64_t files
            = ArchiveProcessor::decode(bytes, [&](const std::string& path, std::span<const std::byte> file) {
                  const auto components = SafeNames::components(path);
                  if (components.empty() || components.size() > ArchiveProcessor::maximumDepth)
                      std::abort();
                  for (const auto& component : components) {
                      if (component.front() == '.')
                          std::abort();
                  }
                  total += file.size();
                  if (total > static_cast<std::uint64_t>(ArchiveProcessor::maximumExpansion) * size)
                      std::abort();
              });
        // Nothing decodes that the structural check refused, and never more files than entries.
        if (declared == 0 || files < 1 || files > declared)
            std::abort();
    } catch (const QuilletError&) { }
    return 0;
}
