#include "Stores/ProtectedStore.h"

#include "Files/AtomicWrite.h"

namespace Quillet::ProtectedStore {

void write(std::span<const std::byte> data, const std::filesystem::path& file)
{
    AtomicWrite::write(file, data, AtomicWrite::Options{.mode = 0600, .privateFolder = true, .primitive = {}});
}

void storeWriter(const std::filesystem::path& file, std::span<const std::byte> data)
{
    write(data, file);
}

} // namespace Quillet::ProtectedStore
