#pragma once

#include <stop_token>
#include <string>

#include "Catalog/JobRecords.h"
#include "Catalog/WorkflowOptions.h"
#include "Files/OutputTransaction.h"

namespace Quillet::MediaProcessor {

// Performs one task of the family: reads the request's inputs, writes every output through
// `transaction`, verifies what it wrote and returns the run's summary sentence. `progress` is called
// on this thread and not kept. Throws QuilletError or CancellationError only; what it staged is left
// to the transaction, which removes it unless it is published.
std::string run(const JobRequest& request,
    const MediaOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop);

} // namespace Quillet::MediaProcessor
