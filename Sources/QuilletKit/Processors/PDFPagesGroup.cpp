#include "Processors/PDFTaskGroups.h"

#include "Processors/PDFProcessor.h"
#include "Processors/PDFTasks.h"

namespace Quillet::PDFTaskGroups {

std::string runPages(const JobRequest& request,
    const PDFOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    using O = PDFOptions;
    namespace T = PDFTasks;
    return T::groupRun(Group::pages, request, options, transaction, progress, stop,
        [&](PDFProcessor::PDFDocument& document, const T::Run& context) {
            if (const auto* c = std::get_if<O::Split>(&options.value))
                return T::split(document, c->pagesPerFile, context);
            if (const auto* c = std::get_if<O::Extract>(&options.value))
                return T::extract(document, c->pages, context);
            if (const auto* c = std::get_if<O::Remove>(&options.value))
                return T::remove(document, c->pages, context);
            if (const auto* c = std::get_if<O::Rotate>(&options.value))
                return T::rotate(document, c->pages, c->degrees, context);
            if (const auto* c = std::get_if<O::Reorder>(&options.value))
                return T::reorder(document, c->pages, context);
            if (const auto* c = std::get_if<O::Crop>(&options.value))
                return T::crop(document, c->insetPercent, context);
            const auto& protect = std::get<O::Protect>(options.value);
            return T::protect(document, protect.password, context);
        });
}

} // namespace Quillet::PDFTaskGroups
