#include "Processors/PDFTaskGroups.h"

#include "Processors/PDFProcessor.h"
#include "Processors/PDFTasks.h"

namespace Quillet::PDFTaskGroups {

std::string runText(const JobRequest& request,
    const PDFOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    namespace T = PDFTasks;
    return T::groupRun(Group::text, request, options, transaction, progress, stop,
        [&](PDFProcessor::PDFDocument& document, const T::Run& context) {
            if (const auto* c = std::get_if<PDFOptions::Fill>(&options.value))
                return T::fill(document, c->fields, context);
            return T::extractText(document, context);
        });
}

} // namespace Quillet::PDFTaskGroups
