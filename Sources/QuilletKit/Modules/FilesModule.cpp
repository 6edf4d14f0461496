#include "Processors/ProcessorModules.h"

using namespace Quillet;

extern "C" __attribute__((visibility("default"))) const ProcessorModules::Table* quillet_module()
{
    static const ProcessorModules::Table table{
        .filesRun = &FileProcessor::run,
    };
    return &table;
}
