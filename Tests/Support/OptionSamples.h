#pragma once

#include <string>
#include <vector>

#include "Catalog/WorkflowOptions.h"

namespace Quillet::Testing {

// One valid options value of each shape the tasks accept, with the task it belongs to: every task
// once, and qrCodes twice (generate and read).
struct OptionSample
{
    std::string name;
    WorkflowID task;
    WorkflowOptions options;

    friend void PrintTo(const OptionSample& sample, std::ostream* os) { *os << sample.name; }
};

const std::vector<OptionSample>& validOptionSamples();

} // namespace Quillet::Testing
