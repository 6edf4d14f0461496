#include "Processors/PDFTaskGroups.h"

#include "Core/QuilletError.h"
#include "Processors/PDFProcessor.h"
#include "Processors/PDFTasks.h"

namespace Quillet::PDFTaskGroups {

std::string runText(const JobRequest& request,
    const PDFOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    using O = PDFOptions;
    namespace T = PDFTasks;
    if (group(options) != Group::text)
        throw QuilletError(QuilletError::Code::invalidOptions, "not a task of this group");
    const T::Run context{request, transaction, progress, stop};
    PDFProcessor::PDFDocument document = T::readOnlyInput(request, stop);
    if (const auto* c = std::get_if<O::Fill>(&options.value))
        return T::fill(document, c->fields, context);
    return T::extractText(document, context);
}

} // namespace Quillet::PDFTaskGroups
