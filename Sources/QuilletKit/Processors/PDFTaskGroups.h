#pragma once

#include <stop_token>
#include <string>

#include "Catalog/JobRecords.h"
#include "Catalog/WorkflowOptions.h"
#include "Core/Overloaded.h"
#include "Files/OutputTransaction.h"

// The PDF tasks by the libraries they need, so that a task loads only its own: `pages` need qpdf and
// poppler-cpp alone, `text` also poppler-glib, `drawing` also cairo, pango, vips and tesseract.
namespace Quillet::PDFTaskGroups {

enum class Group {
    pages,
    text,
    drawing,
};

// Every task has its own line, so a new one cannot be forgotten.
inline Group group(const PDFOptions& options)
{
    using O = PDFOptions;
    return std::visit(Overloaded{
                          [](const O::Split&) { return Group::pages; },
                          [](const O::Extract&) { return Group::pages; },
                          [](const O::Remove&) { return Group::pages; },
                          [](const O::Rotate&) { return Group::pages; },
                          [](const O::Reorder&) { return Group::pages; },
                          [](const O::Crop&) { return Group::pages; },
                          [](const O::Protect&) { return Group::pages; },
                          [](const O::ExtractText&) { return Group::text; },
                          [](const O::Fill&) { return Group::text; },
                          [](const O::FromImages&) { return Group::drawing; },
                          [](const O::ToImages&) { return Group::drawing; },
                          [](const O::Compress&) { return Group::drawing; },
                          [](const O::Number&) { return Group::drawing; },
                          [](const O::Watermark&) { return Group::drawing; },
                          [](const O::OCR&) { return Group::drawing; },
                      },
        options.value);
}

// As PDFProcessor::run, for the tasks of one group; invalidOptions for a task of another group.
std::string runPages(const JobRequest& request,
    const PDFOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop);
std::string runText(const JobRequest& request,
    const PDFOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop);

} // namespace Quillet::PDFTaskGroups
