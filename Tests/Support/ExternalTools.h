#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace QuilletTest {

// What a command-line tool run by a test printed and how it ended.
struct ToolResult
{
    int status = -1; // the exit status; -1 when it could not be started or did not exit normally
    std::string output; // standard output and standard error together
};

// Runs `arguments` (the program is looked up in PATH) in `folder`, with no standard input, and
// waits for it to end.
ToolResult runTool(const std::vector<std::string>& arguments, const std::filesystem::path& folder);

} // namespace QuilletTest
