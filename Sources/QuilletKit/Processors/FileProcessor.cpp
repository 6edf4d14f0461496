#include "Processors/FileProcessor.h"

#include "Core/QuilletError.h"

namespace Quillet::FileProcessor {

// The family's tasks are not in this build yet: say so rather than blame the user's files.
std::string
run(const JobRequest&, const FileOptions&, OutputTransaction&, const ProgressCallback&, const std::stop_token&)
{
    throw QuilletError(QuilletError::Code::unknownWorkflow, "this build has no processor for the task");
}

} // namespace Quillet::FileProcessor
