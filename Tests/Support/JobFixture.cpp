/*
 * Fills the input folder of a test and builds job requests that point at its destination folder.
 * Inputs are created first, and the paths returned are then passed to the request.
 */
#include "Support/JobFixture.h"

#include "Support/FileFixtures.h"

namespace QuilletTest {

namespace fs = std::filesystem;

fs::path JobFixture::file(const std::string& name, const std::vector<std::byte>& bytes)
{
    // A name such as "a/b.png" makes the sub-folder "a" first.
    auto path = m_inputs / name;
    fs::create_directories(path.parent_path());
    writeBytes(path, bytes);
    return path;
}

fs::path JobFixture::sized(const std::string& name, std::int64_t size)
{
    // The file starts empty and is then extended, so even a huge size needs no buffer and hardly
    // any disk space.
    auto path = file(name, {});
    fs::resize_file(path, static_cast<std::uintmax_t>(size));
    return path;
}

Quillet::JobRequest JobFixture::request(Quillet::WorkflowID id,
    std::vector<fs::path> inputs,
    std::optional<Quillet::WorkflowOptions> options) const
{
    return Quillet::JobRequest{Quillet::UUID::random(), id, std::move(inputs), m_destination,
        options ? *options : Quillet::defaultOptions(id)};
}

std::set<std::string> JobFixture::entries(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code ignored;
    // With an error code, opening a missing folder gives an end iterator instead of an exception,
    // so the loop doesn't run.
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace QuilletTest
