#pragma once

#include "Catalog/JobRecords.h"
#include "Stores/InputStamp.h"
#include "Stores/Recipes.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

// Everything one queued job needs on its worker thread; copies, so the worker shares nothing with
// the model.
struct JobRun
{
    // The private workspace the executor works in.
    std::filesystem::path workspace;
    Quillet::JobRequest request;
    // The stamps taken when the job was queued, one per request input.
    std::vector<Quillet::InputStamp> stamps;
    std::optional<Quillet::Recipe> recipe;
};

// Runs one job on the calling (worker) thread and returns its published result. Throws
// CancellationError once `stop` is seen, QuilletError for the engine's failures (inputChanged when an
// input differs from its stamp), or any other error the engine passes on. `progress` may be called on
// any thread the engine uses. The real program passes `durableJobRunner()`; tests pass one they steer.
using JobRunner = std::function<
    Quillet::JobResult(const JobRun& run, const Quillet::ProgressCallback& progress, std::stop_token stop)>;

// Recovers a result an earlier attempt published; otherwise compares fresh stamps of the inputs with
// the queued ones and runs the job with the durable executor.
JobRunner durableJobRunner();
