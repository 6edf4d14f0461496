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
    // The same checks as PDFProcessor::run, in the same order.
    if (request.inputs.size() != 1)
        throw QuilletError(QuilletError::Code::unsupportedInput, "the PDF tasks take exactly one input");
    const T::Run context{request, transaction, progress, stop};
    PDFProcessor::PDFDocument document = PDFProcessor::read(request.inputs.front(), stop);
    if (const auto* c = std::get_if<O::Fill>(&options.value))
        return T::fill(document, c->fields, context);
    return T::extractText(document, context);
}

} // namespace Quillet::PDFTaskGroups
