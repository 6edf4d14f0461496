#include "Processors/DocumentTaskGroups.h"
#include "Processors/ProcessorModules.h"

using namespace Quillet;

extern "C" __attribute__((visibility("default"))) const ProcessorModules::Table* quillet_module()
{
    static const ProcessorModules::Table table{
        .documentRun = &DocumentTaskGroups::runText,
    };
    return &table;
}
