#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

#include "Catalog/JobRecords.h"
#include "Files/OutputTransaction.h"

// The three tasks the workflow executor performs itself rather than through a processor. Each
// writes its outputs through `transaction`, verifies them and returns the run's summary sentence;
// each throws QuilletError or CancellationError only.
namespace Quillet::BuiltInTasks {

// PNG copies whose longer side is at most `edge`, named "NNN-<base>.png".
std::string resize(const JobRequest& request,
    std::int64_t edge,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop);

// All inputs' pages in order, as "Combined.pdf".
std::string mergePDF(const JobRequest& request,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop);

// The SHA-256 manifest of every input.
std::string checksum(const JobRequest& request,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop);

} // namespace Quillet::BuiltInTasks
