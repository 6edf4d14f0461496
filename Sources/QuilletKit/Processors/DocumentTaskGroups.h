#pragma once

#include <stop_token>
#include <string>

#include "Catalog/JobRecords.h"
#include "Catalog/WorkflowOptions.h"
#include "Core/Overloaded.h"
#include "Files/OutputTransaction.h"

// The document tasks by the libraries they need, so that a task loads only its own: `text` reads and
// writes text alone, `drawing` also needs cairo, pango, vips, tesseract, qrencode and zxing.
namespace Quillet::DocumentTaskGroups {

enum class Group {
    text,
    drawing,
};

// Every task has its own line, so a new one cannot be forgotten.
inline Group group(const DocumentOptions& options)
{
    using O = DocumentOptions;
    return std::visit(Overloaded{
                          [](const O::ImageOCR&) { return Group::drawing; },
                          [](const O::Diff&) { return Group::text; },
                          [](const O::Cleanup&) { return Group::text; },
                          [](const O::RenderPDF&) { return Group::drawing; },
                          [](const O::QRGenerate&) { return Group::drawing; },
                          [](const O::QRRead&) { return Group::drawing; },
                      },
        options.value);
}

// As DocumentProcessor::run, for the tasks of the text group; invalidOptions for any other task.
std::string runText(const JobRequest& request,
    const DocumentOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop);

} // namespace Quillet::DocumentTaskGroups
