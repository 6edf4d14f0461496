#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace QuilletTest {

// Writes `content` to `file`, replacing it.
void writeFile(const std::filesystem::path& file, std::string_view content);
// The whole content of `file`.
std::string readFile(const std::filesystem::path& file);
// The same for bytes.
void writeBytes(const std::filesystem::path& file, const std::vector<std::byte>& content);
std::vector<std::byte> readBytes(const std::filesystem::path& file);
// The bytes of a text.
std::vector<std::byte> bytesOf(std::string_view text);
// The names in a folder, sorted.
std::vector<std::string> entries(const std::filesystem::path& folder);

} // namespace QuilletTest
