/*
 * Moves whole files between disk and memory for tests, as text or as bytes. The byte versions are
 * thin layers over the text ones, so both share the same binary mode and the same exceptions on
 * failure.
 */
#include "Support/FileFixtures.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace QuilletTest {

void writeFile(const std::filesystem::path& file, std::string_view content)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::ostringstream content;
    // For an empty file this insertion sets the fail bit on the string stream, yet str() still
    // returns an empty string, so an empty file isn't an error.
    content << in.rdbuf();
    return content.str();
}

void writeBytes(const std::filesystem::path& file, const std::vector<std::byte>& content)
{
    writeFile(file, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

std::vector<std::byte> readBytes(const std::filesystem::path& file)
{
    return bytesOf(readFile(file));
}

std::vector<std::byte> bytesOf(std::string_view text)
{
    std::vector<std::byte> bytes(text.size());
    std::transform(text.begin(), text.end(), bytes.begin(), [](char c) { return static_cast<std::byte>(c); });
    return bytes;
}

std::vector<std::string> entries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so sorting is what lets a test compare the result
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace QuilletTest
