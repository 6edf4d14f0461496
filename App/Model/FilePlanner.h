#pragma once

#include "Processors/FilePlanning.h"

#include <filesystem>
#include <functional>
#include <stop_token>
#include <vector>

// Computes a rename or organise plan; called on a background thread with copies of its arguments.
// Throws as FilePlanning::plan. The real program passes `standardFilePlanner()`; tests pass one they steer.
using FilePlanner = std::function<std::vector<Quillet::FilePlanEntry>(const std::vector<std::filesystem::path>& inputs,
    const Quillet::FileOptions& options,
    std::stop_token stop)>;

inline FilePlanner standardFilePlanner()
{
    return [](const std::vector<std::filesystem::path>& inputs, const Quillet::FileOptions& options,
               std::stop_token stop) { return Quillet::FilePlanning::plan(inputs, options, std::move(stop)); };
}
