#include "Model/JobRunner.h"

#include "Core/QuilletError.h"
#include "Runs/DurableExecutor.h"

using namespace Quillet;

JobRunner durableJobRunner()
{
    return [](const JobRun& run, const ProgressCallback& progress, std::stop_token stop) {
        const DurableExecutor executor(run.workspace);
        // A retried job whose earlier attempt already published is recognised, not run again.
        if (auto recovered = executor.recover(run.request, stop))
            return std::move(*recovered);

        // Checked only when recovery found nothing, so a recovered result is returned without
        // comparing stamps here. A different count or order also counts as changed.
        std::vector<InputStamp> fresh;
        fresh.reserve(run.request.inputs.size());
        for (const auto& input : run.request.inputs)
            fresh.push_back(InputStamp::of(input));
        if (fresh != run.stamps)
            throw QuilletError(QuilletError::Code::inputChanged);

        return executor.run(run.request, run.recipe ? &*run.recipe : nullptr, progress, std::move(stop));
    };
}
