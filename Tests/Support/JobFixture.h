#pragma once

#include "Catalog/JobRecords.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace QuilletTest {

// A private folder with "inputs" and an existing "destination", and requests that use them.
class JobFixture : public testing::Test
{
protected:
    // Writes an input under "inputs" (sub-folders as needed).
    std::filesystem::path file(const std::string& name, const std::vector<std::byte>& bytes);
    // A sparse input of exactly `size` bytes, for checks that read sizes, not contents.
    std::filesystem::path sized(const std::string& name, std::int64_t size);
    // A request to the destination with a new identifier and the task's default options.
    Quillet::JobRequest request(Quillet::WorkflowID id,
        std::vector<std::filesystem::path> inputs,
        std::optional<Quillet::WorkflowOptions> options = {}) const;
    // The names in a folder; empty when it does not exist.
    static std::set<std::string> entries(const std::filesystem::path& folder);

    TemporaryDirectory m_folder;
    std::filesystem::path m_inputs = m_folder.path() / "inputs";
    std::filesystem::path m_destination = m_folder.path() / "destination";

    JobFixture() { std::filesystem::create_directories(m_destination); }
};

} // namespace QuilletTest
